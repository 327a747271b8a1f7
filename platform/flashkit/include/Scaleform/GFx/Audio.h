// Movie sound: the kit's sound renderer on an FMOD system and the loader state
// that hands it to the movies. The kit plays no movie sound itself; the
// renderer keeps the sound system updated while it runs.
#pragma once

#include <Scaleform/GFx/Loader.h>
#include <Scaleform/Kernel.h>

#include <atomic>
#include <thread>

namespace FMOD
{
class System;
}

namespace Scaleform::Sound
{

class SoundRenderer : public RefCountBase
{
};

class SoundRendererFMOD : public SoundRenderer
{
public:
    // A new renderer (one reference), or null when the kit's heap is exhausted.
    static SoundRendererFMOD* CreateSoundRenderer();

    // Takes the sound system. With callFMODUpdate the renderer calls its
    // update, from a thread of its own when threaded. False for a null system,
    // a renderer already initialised, or an update thread that cannot be
    // started (a low `ulimit -u`, no memory); the renderer then stays as it
    // was.
    bool Initialize(FMOD::System* system, bool callFMODUpdate = true, bool threaded = true);
    // Stops the update thread and lets the system go; nothing when not
    // initialised.
    void Finalize();

    FMOD::System* GetSystem() const { return m_system; }
    bool IsUpdateThreadRunning() const { return m_thread.joinable(); }

protected:
    ~SoundRendererFMOD() override;

private:
    SoundRendererFMOD() = default;

    FMOD::System* m_system = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// For tests: while refused, no renderer's update thread can be started, as
// under a low `ulimit -u`.
void RefuseUpdateThreadsForTests(bool refused);

}  // namespace Scaleform::Sound

namespace Scaleform::GFx
{

// The loader state of movie sound.
class Audio : public State
{
public:
    enum SyncTypeFlags
    {
        NoSync = 0,
        VideoMaster = 1,
        AudioMaster = 2,
    };

    Audio(Sound::SoundRenderer* renderer, float maxTimeDifference = 0.1f,
          unsigned checkFrameInterval = 15, SyncTypeFlags syncType = AudioMaster)
        : State(State_Audio),
          m_renderer(renderer),
          m_maxTimeDifference(maxTimeDifference),
          m_checkFrameInterval(checkFrameInterval),
          m_syncType(syncType)
    {
    }

    Sound::SoundRenderer* GetRenderer() const { return m_renderer.GetPtr(); }
    float GetMaxTimeDifference() const { return m_maxTimeDifference; }
    unsigned GetCheckFrameInterval() const { return m_checkFrameInterval; }
    SyncTypeFlags GetSyncType() const { return m_syncType; }

private:
    Ptr<Sound::SoundRenderer> m_renderer;
    float m_maxTimeDifference;
    unsigned m_checkFrameInterval;
    SyncTypeFlags m_syncType;
};

}  // namespace Scaleform::GFx
