/*
 * Builds the kit's audio on FMOD and publishes it for the movies. initialize fetches the FMOD
 * system from the engine's event system, then creates and starts the kit's FMOD sound renderer. It
 * builds the audio state over that renderer and hands it to PScaleformMovieBase::SetAudio, where
 * shared components read it the next time they are created. Every failing step calls terminate
 * first, so partial state is released before the error is returned. terminate unpublishes the
 * state, then releases in reverse order.
 */
#include "scaleform/PlinthScaleformAudio.h"

#include <fmod.hpp>
#include <fmod_event.hpp>

#include <string>

#include "OS/PlinthTaskLimits.h"
#include "PlinthError.h"
#include "audio/PlinthAudioInterfaceFMOD.h"
#include "scaleform/PlinthScaleformMovie.h"

namespace Plinth::PScaleform
{

namespace
{

constexpr const char* kUnit = "Scaleform\\PlinthScaleformAudio";
constexpr const char* kInitFunction = "Plinth::PScaleform::PScaleformAudioFmod::initialize";

// The sound renderer's thread's room, taken once and held for the run.
PTaskRoom g_rendererRoom;

}  // namespace

PResult PScaleformAudioFmod::initialize()
{
    FMOD::System* system = nullptr;
    // With no event system, the FMOD system pointer stays null and is passed to Initialize as
    // null.
    if (FMOD::EventSystem* eventSystem = PAudio::PAudioInterface::getInstance().getEventSystem())
    {
        eventSystem->getSystemObject(&system);
    }

    m_soundRenderer = Scaleform::Ptr<Scaleform::Sound::SoundRendererFMOD>::Adopt(
        Scaleform::Sound::SoundRendererFMOD::CreateSoundRenderer());
    if (!m_soundRenderer)
    {
        terminate();
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate the sound renderer");
        return PE_OUT_OF_MEMORY;
    }
    std::string cause;
    // The room is taken only while it holds no tasks. An initialize after terminate finds the room
    // already taken and does not take it again.
    if (g_rendererRoom.tasks() == 0 && !g_rendererRoom.take(kThreadsStarted, &cause))
    {
        terminate();
        PLINTH_REPORT_ERROR(
            kUnit, kInitFunction,
            "Error! Can not initialize sound system. No sound will be playing.\n\t%s",
            cause.c_str());
        return PE_UNKNOWN_ERROR;
    }
    if (!m_soundRenderer->Initialize(system, true, true))
    {
        terminate();
        PLINTH_REPORT_ERROR(kUnit, kInitFunction,
                            "Error! Can not initialize sound system. No sound will be playing.");
        return PE_UNKNOWN_ERROR;
    }
    m_audio = Scaleform::Ptr<Scaleform::GFx::Audio>::Adopt(new Scaleform::GFx::Audio(
        m_soundRenderer.GetPtr(), 0.1f, 15, Scaleform::GFx::Audio::AudioMaster));
    if (!m_audio)
    {
        terminate();
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate the audio state");
        return PE_OUT_OF_MEMORY;
    }
    // Only shared components created after this point attach the state to their loader.
    PScaleformMovieBase::SetAudio(m_audio.GetPtr());
    return PE_NO_ERROR;
}

void PScaleformAudioFmod::terminate()
{
    // Unpublished first, so shared components created later cannot pick up an audio state that is
    // being released.
    PScaleformMovieBase::SetAudio(nullptr);
    m_audio.Clear();
    if (m_soundRenderer)
    {
        // The renderer is finalised before its last reference here is dropped.
        m_soundRenderer->Finalize();
    }
    m_soundRenderer.Clear();
}

}  // namespace Plinth::PScaleform
