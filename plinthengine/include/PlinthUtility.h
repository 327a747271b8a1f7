// PUtility: an engine module's start-up object. Modules link themselves into
// one process-wide list ordered by priority; engine start-up initialises them
// in list order and shut-down terminates them in the same order.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth
{

class PUtility
{
public:
    // Links the module into the list (registerUtility). The name is not copied.
    PUtility(const char* name, int32_t priority = 255);
    PUtility(const PUtility&) = delete;
    PUtility& operator=(const PUtility&) = delete;
    // Unlinks the module.
    virtual ~PUtility();

    virtual PResult initialize() { return PE_NO_ERROR; }
    virtual PResult terminate() { return PE_NO_ERROR; }

    const char* getName() const { return m_name; }
    int32_t getPriority() const { return m_priority; }
    PUtility* getNext() const { return m_next; }

    // Inserts the module before the first module whose priority is greater than
    // or equal to its own: among equal priorities the newest comes first.
    static void registerUtility(PUtility* utility);
    // Unlinks the module; one that is not in the list is left alone.
    static void unregisterUtility(PUtility* utility);
    // The head of the list, null while no module is registered.
    static PUtility* GetFirst();

private:
    PUtility* m_next = nullptr;
    const char* m_name;
    int32_t m_priority;
};

}  // namespace Plinth
