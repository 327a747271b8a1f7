// Class layouts as a platform lays them out: the size of a pointer and the size
// and alignment of a class. The process-wide instance answers for the running
// program; a reader of files written elsewhere may answer for their platform.
#pragma once

#include <cstdint>

namespace Plinth
{

class PClassDescriptor;

class PClassLayoutInterface
{
public:
    virtual ~PClassLayoutInterface() = default;

    virtual uint32_t getPointerSize() const;
    virtual uint32_t getClassSize(const PClassDescriptor* descriptor) const;
    virtual uint32_t getClassAlignment(const PClassDescriptor* descriptor) const;

    // The running program's layout, built on first use.
    static PClassLayoutInterface* getInstance();
};

}  // namespace Plinth
