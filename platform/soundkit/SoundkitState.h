// The kit's process-wide state and the objects behind the public handles.
// One lock guards all of it; every public call holds it from entry to return.
#pragma once

#include <SDL2/SDL_audio.h>

#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "fmod_event.hpp"
#include "soundkit_testing.h"

namespace Soundkit
{

enum class Kind
{
    System,
    SoundGroup,
    Sound,
    EventSystem,
    EventProject,
};

// Memory through the callbacks of FMOD_Memory_Initialize, else the C heap.
void* Allocate(size_t size, const char* source);
void* Reallocate(void* block, size_t oldSize, size_t newSize, const char* source);
void Free(void* block, const char* source);

// Registers a live handle; Find answers only live handles of the right kind.
void AddLive(const void* handle, Kind kind);
void RemoveLive(const void* handle);
bool IsLive(const void* handle, Kind kind);

// Makes an object on kit memory and registers its handle; null without memory.
template <class Impl, class... Arguments>
Impl* Create(Arguments&&... arguments)
{
    void* block = Allocate(sizeof(Impl), Impl::kSource);
    if (block == nullptr)
    {
        return nullptr;
    }
    Impl* object = new (block) Impl(std::forward<Arguments>(arguments)...);
    AddLive(static_cast<typename Impl::Public*>(object), Impl::kKind);
    return object;
}

template <class Impl>
void Destroy(Impl* object)
{
    RemoveLive(static_cast<typename Impl::Public*>(object));
    object->~Impl();
    Free(object, Impl::kSource);
}

template <class Impl>
Impl* Find(const typename Impl::Public* handle)
{
    if (!IsLive(handle, Impl::kKind))
    {
        return nullptr;
    }
    return static_cast<Impl*>(const_cast<typename Impl::Public*>(handle));
}

// Holds the kit's lock (recursive: a call may take it again inside).
class KitLock
{
public:
    KitLock();
    ~KitLock();
    KitLock(const KitLock&) = delete;
    KitLock& operator=(const KitLock&) = delete;
};

class CallEntry;

// The live object behind handle, after the call's entry: the entry's injected
// failure, FMOD_ERR_INVALID_HANDLE for a dead handle, else FMOD_OK.
template <class Impl>
FMOD_RESULT FindLive(const CallEntry& entry, const typename Impl::Public* handle, Impl*& object);

// Entry of every public call: takes the kit's lock, writes the call to the
// journal (while tests keep one) and answers an injected failure. The call then goes on only while
// result() is FMOD_OK.
class CallEntry
{
public:
    explicit CallEntry(const char* call);
    // With the call's arguments, formatted for the journal.
    CallEntry(const char* call, const char* format, ...) __attribute__((format(printf, 3, 4)));
    CallEntry(const CallEntry&) = delete;
    CallEntry& operator=(const CallEntry&) = delete;

    FMOD_RESULT result() const { return m_result; }

private:
    void begin(const char* call, const char* arguments);

    KitLock m_lock;
    FMOD_RESULT m_result = FMOD_OK;
};

template <class Impl>
FMOD_RESULT FindLive(const CallEntry& entry, const typename Impl::Public* handle, Impl*& object)
{
    object = nullptr;
    if (entry.result() != FMOD_OK)
    {
        return entry.result();
    }
    object = Find<Impl>(handle);
    return object != nullptr ? FMOD_OK : FMOD_ERR_INVALID_HANDLE;
}

using Testing::Driver;

// The drivers tests put in place of the machine's, when they did.
const std::vector<Testing::Driver>* GetDriverOverride();
unsigned int GetVersion();

class SoundGroupImpl;

class SoundImpl : public FMOD::Sound
{
public:
    using Public = FMOD::Sound;
    static constexpr Kind kKind = Kind::Sound;
    static constexpr const char* kSource = "Sound";

    SoundImpl(SoundGroupImpl* group, uint32_t number) : m_group(group), m_number(number) {}

    SoundGroupImpl* m_group;
    // Its place among its system's sounds, in the order made.
    uint32_t m_number;
};

class SoundGroupImpl : public FMOD::SoundGroup
{
public:
    using Public = FMOD::SoundGroup;
    static constexpr Kind kKind = Kind::SoundGroup;
    static constexpr const char* kSource = "SoundGroup";

    ~SoundGroupImpl();

    // Appends the sound; false without memory.
    bool add(SoundImpl* sound);
    void remove(SoundImpl* sound);
    // Releases every sound, newest first.
    void releaseAll();

    SoundImpl** m_sounds = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    uint32_t m_soundsMade = 0;
};

class SystemImpl : public FMOD::System
{
public:
    using Public = FMOD::System;
    static constexpr Kind kKind = Kind::System;
    static constexpr const char* kSource = "System";

    ~SystemImpl();

    // Lists the machine's output drivers once (SDL's devices, or the tests').
    const std::vector<Driver>& drivers();
    // Opens the output: SDL's default device, or the silent output.
    FMOD_RESULT openOutput();
    void closeOutput();
    bool startAudio();

    SoundGroupImpl* m_master = nullptr;
    bool m_initialized = false;
    FMOD_OUTPUTTYPE m_outputType = FMOD_OUTPUTTYPE_AUTODETECT;
    FMOD_SPEAKERMODE m_speakerMode = FMOD_SPEAKERMODE_STEREO;
    unsigned int m_dspBufferLength = 1024;
    int m_dspBufferCount = 4;
    int m_sampleRate = 48000;
    FMOD_SOUND_FORMAT m_format = FMOD_SOUND_FORMAT_PCM16;
    int m_outputChannels = 2;
    int m_maxInputChannels = 6;
    FMOD_DSP_RESAMPLER m_resampler = FMOD_DSP_RESAMPLER_LINEAR;
    int m_maxChannels = 0;
    FMOD_INITFLAGS m_initFlags = FMOD_INIT_NORMAL;

    std::vector<Driver> m_drivers;
    bool m_driversListed = false;
    // SDL's audio subsystem started for this system.
    bool m_audioStarted = false;
    SDL_AudioDeviceID m_device = 0;
    // The byte value of silence in the device's format.
    uint8_t m_silence = 0;
    Testing::Output m_output = Testing::Output::None;
};

class EventProjectImpl;

class EventSystemImpl : public FMOD::EventSystem
{
public:
    using Public = FMOD::EventSystem;
    static constexpr Kind kKind = Kind::EventSystem;
    static constexpr const char* kSource = "EventSystem";

    ~EventSystemImpl();

    void removeProject(EventProjectImpl* project);

    SystemImpl* m_system = nullptr;
    bool m_initialized = false;
    std::string m_mediaPath;
    FMOD_VECTOR m_listenerPosition = {0.0f, 0.0f, 0.0f};
    FMOD_VECTOR m_listenerVelocity = {0.0f, 0.0f, 0.0f};
    FMOD_VECTOR m_listenerForward = {0.0f, 0.0f, 1.0f};
    FMOD_VECTOR m_listenerUp = {0.0f, 1.0f, 0.0f};
    std::vector<EventProjectImpl*> m_projects;
};

class EventProjectImpl : public FMOD::EventProject
{
public:
    using Public = FMOD::EventProject;
    static constexpr Kind kKind = Kind::EventProject;
    static constexpr const char* kSource = "EventProject";

    explicit EventProjectImpl(EventSystemImpl* owner) : m_owner(owner) {}

    EventSystemImpl* m_owner;
};

// Makes a system with its master group; null without memory.
SystemImpl* CreateSystem();

}  // namespace Soundkit
