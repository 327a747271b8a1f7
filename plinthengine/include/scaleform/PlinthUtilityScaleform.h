// The "Scaleform" engine module: starts the Flash kit's memory system on the
// engine's allocator at engine start-up and ends it at shut-down. Every other
// kit object lives inside that span.
#pragma once

#include <Scaleform/Kernel.h>

#include "PlinthUtility.h"

namespace Plinth::PScaleform
{

class PUtilityScaleform : public PUtility
{
public:
    // "Scaleform", priority 255.
    PUtilityScaleform();
    ~PUtilityScaleform() override;

    // Creates the kit's system object on the engine's kit allocator. 0.
    PResult initialize() override;
    // Shuts the kit's system down and frees it. 0.
    PResult terminate() override;

    // Null outside initialize ... terminate.
    Scaleform::System* getSystem() const { return m_system; }

    // The root heap the kit's system starts with: 16 KB pages, 256 KB threshold.
    static Scaleform::MemoryHeap::HeapDesc GetRootHeapDesc();

private:
    Scaleform::System* m_system = nullptr;
};

// Links the module into the engine's module list (once; later calls return
// the same module).
PUtilityScaleform& RegisterScaleformModule();

}  // namespace Plinth::PScaleform
