// Our stand-in for the sound system's event layer: the event system that owns
// a low-level system, and its event projects.
#pragma once

#include "fmod.hpp"

typedef unsigned int FMOD_EVENT_INITFLAGS;
#define FMOD_EVENT_INIT_NORMAL 0x00000000

namespace FMOD
{

class EventProject;

class EventSystem
{
public:
    // Opens the output of the low-level system (see System) with maxchannels
    // voices (0 to 4,093). With the default output and no device:
    // FMOD_ERR_OUTPUT_INIT; a device that cannot be opened in the asked format:
    // FMOD_ERR_OUTPUT_CREATEBUFFER.
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata,
                     FMOD_EVENT_INITFLAGS eventflags = FMOD_EVENT_INIT_NORMAL);
    FMOD_RESULT getSystemObject(System** system);
    // The folder banks are loaded from; null clears it.
    FMOD_RESULT setMediaPath(const char* path);
    // Listener 0 only; a null vector leaves that attribute unchanged. After
    // init.
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pos,
                                        const FMOD_VECTOR* vel, const FMOD_VECTOR* forward,
                                        const FMOD_VECTOR* up);
    // Drops a preloaded sound bank by file name. After init.
    FMOD_RESULT unloadFSB(const char* filename, int streaminstance);
    // Releases every project, every sound, the low-level system and the event
    // system itself.
    FMOD_RESULT release();

    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

protected:
    // Made and destroyed by the kit only.
    EventSystem() = default;
    ~EventSystem() = default;
};

class EventProject
{
public:
    FMOD_RESULT release();

    EventProject(const EventProject&) = delete;
    EventProject& operator=(const EventProject&) = delete;

protected:
    // Made and destroyed by the kit only.
    EventProject() = default;
    ~EventProject() = default;
};

}  // namespace FMOD

// Makes an event system with its low-level system, not yet initialised.
FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventsystem);
