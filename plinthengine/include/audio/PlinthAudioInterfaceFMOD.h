// The engine's audio interface: owns the one process-wide event system of the
// sound kit (start-up with its version check and output fallbacks, shut-down
// releasing every sound), and routes the kit's memory to the caller's
// callbacks. Stands on the sound kit and the engine's error report. Main thread
// only.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "PlinthString.h"

namespace FMOD
{
class EventSystem;
}

namespace Plinth::PAudio
{

// Memory callbacks for the sound kit; any of them may be null (all null: the
// kit keeps its own memory). memoryType is the kit's memory type bits, source
// the kit's text naming the allocation.
struct PAudioMemoryCallbacks
{
    void* (*m_allocate)(uint32_t size, uint32_t memoryType, const char* source) = nullptr;
    void* (*m_reallocate)(void* block, uint32_t size, uint32_t memoryType,
                          const char* source) = nullptr;
    void (*m_free)(void* block, uint32_t memoryType, const char* source) = nullptr;
};

class PAudioInterfaceFMOD
{
public:
    PAudioInterfaceFMOD() = default;
    PAudioInterfaceFMOD(const PAudioInterfaceFMOD&) = delete;
    PAudioInterfaceFMOD& operator=(const PAudioInterfaceFMOD&) = delete;
    // Terminates (nothing once the event system is gone); the media path's
    // text goes with the string.
    ~PAudioInterfaceFMOD();

    // The one instance, built on first use and destroyed at exit.
    static PAudioInterfaceFMOD& getInstance();

    // The threads initialize has the sound system start: its output's, which
    // plays on a thread of the audio driver's. Later than the start, which
    // does without it: where no room is left for it of what the start left
    // for later tasks (OS/PlinthTaskLimits.h), the output is silent, as
    // without a device, and a warning names the limit.
    static constexpr uint32_t kThreadsStarted = 1;

    // Routes the kit's memory to the callbacks, keeps the media path (null:
    // none) and starts the event system. PE_UNKNOWN_ERROR on every kit failure and on a kit
    // older than the one required, each reported; an event system made before
    // a later step failed stays for terminate to release.
    PResult initialize(const PAudioMemoryCallbacks& callbacks, const char* mediaPath);
    // Releases every sound of the master group, newest first (a failing sound
    // is reported and the rest go on), then the event system. 0 at once
    // without one; PE_UNKNOWN_ERROR when the event system could not be released, which is
    // then kept.
    PResult terminate();

    // Null before initialize and after a successful terminate.
    FMOD::EventSystem* getEventSystem() const { return m_eventSystem; }
    const PString& getMediaPath() const { return m_mediaPath; }

private:
    PResult mainInit();

    FMOD::EventSystem* m_eventSystem = nullptr;
    PString m_mediaPath;
};

// The face of the audio interface that the game starts and stops.
class PAudioInterface : public PAudioInterfaceFMOD
{
public:
    static PAudioInterface& getInstance()
    {
        static PAudioInterface s_instance;
        return s_instance;
    }
};

inline PAudioInterfaceFMOD& PAudioInterfaceFMOD::getInstance()
{
    return PAudioInterface::getInstance();
}

}  // namespace Plinth::PAudio
