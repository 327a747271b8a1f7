// The Flash kit's sound output: a kit sound renderer on the sound system of
// the engine's audio interface, and the kit audio state over it that the
// shared components install in their loader. Main thread.
#pragma once

#include <Scaleform/GFx/Audio.h>
#include <Scaleform/Kernel.h>

#include "PlinthResult.h"

namespace Plinth::PScaleform
{

class PScaleformAudioFmod
{
public:
    PScaleformAudioFmod() = default;
    PScaleformAudioFmod(const PScaleformAudioFmod&) = delete;
    PScaleformAudioFmod& operator=(const PScaleformAudioFmod&) = delete;
    ~PScaleformAudioFmod() { terminate(); }

    // The threads initialize starts: the sound renderer's, which keeps the
    // sound system updated. Later than the start, which does without it: it
    // starts only on room left for it of what the start left for later
    // tasks (OS/PlinthTaskLimits.h).
    static constexpr uint32_t kThreadsStarted = 1;

    // After the audio interface's initialize. PE_OUT_OF_MEMORY when the sound renderer or
    // the audio state cannot be made, PE_UNKNOWN_ERROR when the renderer refuses the sound
    // system or no room is left for its thread of what the start left for
    // later tasks (each reported, the latter naming the limit); the bridge
    // then stays empty and movies play silent.
    PResult initialize();
    // Before the audio interface's terminate; nothing when empty.
    void terminate();

    Scaleform::Sound::SoundRendererFMOD* getSoundRenderer() const
    {
        return m_soundRenderer.GetPtr();
    }
    Scaleform::GFx::Audio* getAudioState() const { return m_audio.GetPtr(); }

private:
    Scaleform::Ptr<Scaleform::Sound::SoundRendererFMOD> m_soundRenderer;
    Scaleform::Ptr<Scaleform::GFx::Audio> m_audio;
};

}  // namespace Plinth::PScaleform
