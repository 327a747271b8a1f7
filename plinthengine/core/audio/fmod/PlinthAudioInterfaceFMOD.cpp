/*
 * Starts and stops the FMOD event system the audio code shares. initialize routes the kit's memory
 * through the caller's callbacks by way of fixed adapter functions, keeps the media path, then
 * runs mainInit. mainInit creates the event system, refuses old kits, and chooses either no output
 * or driver 0's speaker mode and formats. It then initializes, retrying in stereo if needed, sets
 * the media path and resets the listener. terminate releases every sound in the master group, then
 * the event system. The callbacks and the output thread's room live in file-level globals.
 */
#include "audio/PlinthAudioInterfaceFMOD.h"

#include <fmod_errors.h>
#include <fmod_event.hpp>

#include <cstring>
#include <string>

#include "OS/PlinthTaskLimits.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"

namespace Plinth::PAudio
{

namespace
{

constexpr const char* kUnit = "core\\audio\\fmod\\PlinthAudioInterfaceFMOD";
constexpr const char* kInitialize = "Plinth::PAudio::PAudioInterfaceFMOD::initialize";
constexpr const char* kMainInit = "Plinth::PAudio::PAudioInterfaceFMOD::mainInit";
constexpr const char* kTerminate = "Plinth::PAudio::PAudioInterfaceFMOD::terminate";

// The output thread's room, taken once and held for the run.
PTaskRoom g_outputRoom;

// The oldest kit the engine runs on.
constexpr unsigned int kRequiredVersion = 0x44420;
// The maximum channel count handed to the event system's init.
constexpr int kChannelCount = 64;
constexpr FMOD_INITFLAGS kInitFlags = FMOD_INIT_3D_RIGHTHANDED | FMOD_INIT_OCCLUSION_LOWPASS |
                                      FMOD_INIT_HRTF_LOWPASS | FMOD_INIT_VOL0_BECOMES_VIRTUAL;
// Pins the combined flag value so that a change to the kit's flag constants fails to compile.
static_assert(kInitFlags == 0x9A);
// Emulated drivers need a longer mix buffer: 10 buffers of 1,024 samples.
constexpr unsigned int kEmulatedBufferLength = 1024;
constexpr int kEmulatedBufferCount = 10;
// Size of the buffer that receives driver 0's name.
constexpr int kDriverNameSize = 256;
// Drivers of this maker get a 48 kHz floating-point mix.
constexpr const char* kFloatFormatDriver = "SigmaTel";
constexpr int kFloatFormatRate = 48000;

// The callbacks the kit's adapters call. Replaced only when the kit accepted
// the new ones, so that every block the kit holds goes back to the callbacks
// that made it.
PAudioMemoryCallbacks g_memoryCallbacks;

// Each adapter forwards its arguments unchanged to the stored callback.
void* F_CALLBACK AllocateAdapter(unsigned int size, FMOD_MEMORY_TYPE type, const char* source)
{
    return g_memoryCallbacks.m_allocate(size, type, source);
}

void* F_CALLBACK ReallocateAdapter(void* block, unsigned int size, FMOD_MEMORY_TYPE type,
                                   const char* source)
{
    return g_memoryCallbacks.m_reallocate(block, size, type, source);
}

void F_CALLBACK FreeAdapter(void* block, FMOD_MEMORY_TYPE type, const char* source)
{
    g_memoryCallbacks.m_free(block, type, source);
}

// Reports a failed start-up step: "FMOD(R) Error <code> (<kit's text>) <step>".
PResult ReportStartupFailure(FMOD_RESULT result, const char* step)
{
    // Always returns PE_UNKNOWN_ERROR, so each start-up step returns its result directly.
    PLINTH_REPORT_ERROR(kUnit, kMainInit, "FMOD(R) Error %d (%s) %s", int(result),
                        FMOD_ErrorString(result), step);
    return PE_UNKNOWN_ERROR;
}

}  // namespace

PAudioInterfaceFMOD::~PAudioInterfaceFMOD()
{
    // Returns at once if mainInit never created an event system.
    terminate();
}

PResult PAudioInterfaceFMOD::initialize(const PAudioMemoryCallbacks& callbacks,
                                        const char* mediaPath)
{
    PLINTH_ASSERT_MAIN_THREAD();
    // A missing callback is passed as null, not as an adapter that would call through a null
    // pointer.
    const FMOD_RESULT result = FMOD_Memory_Initialize(
        nullptr, 0, callbacks.m_allocate != nullptr ? AllocateAdapter : nullptr,
        callbacks.m_reallocate != nullptr ? ReallocateAdapter : nullptr,
        callbacks.m_free != nullptr ? FreeAdapter : nullptr, FMOD_MEMORY_ALL);
    if (result != FMOD_OK)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitialize, "FMOD(R) Error %d calling Memory_Initialize()",
                            int(result));
        return PE_UNKNOWN_ERROR;
    }
    g_memoryCallbacks = callbacks;

    // A failure here leaves the kit's memory set-up in place.
    if (m_mediaPath.set(mediaPath) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitialize, "Insufficient memory for the media path \"%s\"",
                            mediaPath);
        return PE_OUT_OF_MEMORY;
    }
    return mainInit();
}

PResult PAudioInterfaceFMOD::mainInit()
{
    // After creation succeeds, any later failure in mainInit leaves m_eventSystem set, so
    // terminate still releases it.
    FMOD_RESULT result = FMOD_EventSystem_Create(&m_eventSystem);
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "calling EventSystem_Create()");
    }
    FMOD::System* system = nullptr;
    result = m_eventSystem->getSystemObject(&system);
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "getting system object");
    }
    unsigned int version = 0;
    result = system->getVersion(&version);
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "getting system version");
    }
    // Versions compare as plain numbers, and anything below kRequiredVersion is refused before any
    // output is chosen.
    if (version < kRequiredVersion)
    {
        PLINTH_REPORT_ERROR(kUnit, kMainInit,
                            "You are using an old version of FMOD(R) (0x%08x). This program "
                            "requires 0x%08x",
                            version, kRequiredVersion);
        return PE_UNKNOWN_ERROR;
    }
    int driverCount = 0;
    result = system->getNumDrivers(&driverCount);
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "getting number of drivers");
    }

    std::string cause;
    // The room is taken only if none is held yet, so a second start-up does not take another. If
    // it cannot be taken, the driver count is forced to zero, which sends the set-up down the
    // no-sound path with a warning giving the cause.
    if (driverCount > 0 && g_outputRoom.tasks() == 0 && !g_outputRoom.take(kThreadsStarted, &cause))
    {
        Print(PRINT_WARNING, "The sound plays on no device: its thread is done without (%s).\n",
              cause.c_str());
        driverCount = 0;
    }
    if (driverCount <= 0)
    {
        // Also used when the kit reports no drivers at all.
        result = system->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        if (result != FMOD_OK)
        {
            return ReportStartupFailure(result, "setting output to no sound");
        }
    }
    else
    {
        FMOD_CAPS caps = FMOD_CAPS_NONE;
        FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
        // Only driver 0 is queried. Its reported speaker mode becomes the system's, and stereo is
        // kept if the kit leaves it unset.
        result = system->getDriverCaps(0, &caps, nullptr, &speakerMode);
        if (result != FMOD_OK)
        {
            return ReportStartupFailure(result, "getting driver capabilities");
        }
        result = system->setSpeakerMode(speakerMode);
        if (result != FMOD_OK)
        {
            return ReportStartupFailure(result, "setting speaker mode");
        }
        // Only emulated hardware gets the longer mix buffer.
        if ((caps & FMOD_CAPS_HARDWARE_EMULATED) != 0)
        {
            result = system->setDSPBufferSize(kEmulatedBufferLength, kEmulatedBufferCount);
            if (result != FMOD_OK)
            {
                return ReportStartupFailure(result,
                                            "setting DSP buffer size for hardware emulation");
            }
        }
        // Zero-filled so the substring search below always meets a terminator.
        char name[kDriverNameSize] = {};
        result = system->getDriverInfo(0, name, kDriverNameSize, nullptr);
        if (result != FMOD_OK)
        {
            return ReportStartupFailure(result, "getting driver information");
        }
        // The maker's name may appear anywhere in the driver name.
        if (std::strstr(name, kFloatFormatDriver) != nullptr)
        {
            result = system->setSoftwareFormat(kFloatFormatRate, FMOD_SOUND_FORMAT_PCMFLOAT, 0, 0,
                                               FMOD_DSP_RESAMPLER_LINEAR);
            if (result != FMOD_OK)
            {
                return ReportStartupFailure(result, "setting software format");
            }
        }
    }

    result = m_eventSystem->init(kChannelCount, kInitFlags, nullptr, FMOD_EVENT_INIT_NORMAL);
    // An output that cannot make its buffer in the driver's speaker mode gets
    // one more try in stereo.
    if (result == FMOD_ERR_OUTPUT_CREATEBUFFER)
    {
        // Only this one error code triggers the stereo retry; any other failure goes straight to
        // the report below.
        result = system->setSpeakerMode(FMOD_SPEAKERMODE_STEREO);
        if (result != FMOD_OK)
        {
            return ReportStartupFailure(result, "setting speaker mode to stereo output");
        }
        result = m_eventSystem->init(kChannelCount, kInitFlags, nullptr, FMOD_EVENT_INIT_NORMAL);
    }
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "initializing event system");
    }

    // The path stored by initialize; mainInit must not run before it.
    result = m_eventSystem->setMediaPath(m_mediaPath.c_str());
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "setting media directory");
    }

    // Listener 0 sits at the origin, not moving, facing +z with +y up.
    const FMOD_VECTOR origin = {0.0f, 0.0f, 0.0f};
    const FMOD_VECTOR atRest = {0.0f, 0.0f, 0.0f};
    const FMOD_VECTOR forward = {0.0f, 0.0f, 1.0f};
    const FMOD_VECTOR up = {0.0f, 1.0f, 0.0f};
    result = m_eventSystem->set3DListenerAttributes(0, &origin, &atRest, &forward, &up);
    if (result != FMOD_OK)
    {
        return ReportStartupFailure(result, "resetting listener position");
    }
    return PE_NO_ERROR;
}

PResult PAudioInterfaceFMOD::terminate()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // A second terminate, or one after a failed create, returns success at once.
    if (m_eventSystem == nullptr)
    {
        return PE_NO_ERROR;
    }
    FMOD::System* system = nullptr;
    FMOD_RESULT result = m_eventSystem->getSystemObject(&system);
    if (result != FMOD_OK)
    {
        PLINTH_REPORT_ERROR(kUnit, kTerminate, "FMOD(R) Error %d getting system object()",
                            int(result));
        return PE_UNKNOWN_ERROR;
    }
    FMOD::SoundGroup* masterGroup = nullptr;
    result = system->getMasterSoundGroup(&masterGroup);
    if (result != FMOD_OK)
    {
        PLINTH_REPORT_ERROR(kUnit, kTerminate, "FMOD(R) Error %d getting master sound group",
                            int(result));
        return PE_UNKNOWN_ERROR;
    }
    int soundCount = 0;
    result = masterGroup->getNumSounds(&soundCount);
    if (result != FMOD_OK)
    {
        PLINTH_REPORT_ERROR(kUnit, kTerminate, "FMOD(R) Error %d get number of sounds",
                            int(result));
        return PE_UNKNOWN_ERROR;
    }
    // Walks from the last index down, so indices still to be visited stay valid if a release
    // shrinks the group.
    for (int index = soundCount - 1; index >= 0; --index)
    {
        FMOD::Sound* sound = nullptr;
        result = masterGroup->getSound(index, &sound);
        if (result != FMOD_OK)
        {
            PLINTH_REPORT_ERROR(kUnit, kTerminate, "FMOD(R) Error %d getting sound[%d]",
                                int(result), index);
            // A sound that cannot be fetched, or fails to release, is logged and skipped; shutdown
            // goes on with the rest.
            continue;
        }
        result = sound->release();
        if (result != FMOD_OK)
        {
            PLINTH_REPORT_ERROR(kUnit, kTerminate, "FMOD(R) Error %d releasing sound[%d]",
                                int(result), index);
        }
    }
    result = m_eventSystem->release();
    if (result != FMOD_OK)
    {
        PLINTH_REPORT_ERROR(kUnit, kTerminate, "FMOD(R) Error %d releasing event system",
                            int(result));
        // On failure m_eventSystem stays set, so terminate can be called again.
        return PE_UNKNOWN_ERROR;
    }
    m_eventSystem = nullptr;
    return PE_NO_ERROR;
}

}  // namespace Plinth::PAudio
