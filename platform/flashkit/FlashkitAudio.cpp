// The sound renderer: keeps its FMOD system updated while it runs.
#include <Scaleform/GFx/Audio.h>

#include <chrono>

#include <fmod.hpp>

namespace Scaleform::Sound
{

namespace
{
// How often the renderer's thread updates the sound system.
constexpr std::chrono::milliseconds kUpdateInterval{10};
}  // namespace

SoundRendererFMOD* SoundRendererFMOD::CreateSoundRenderer()
{
    return new SoundRendererFMOD();
}

SoundRendererFMOD::~SoundRendererFMOD()
{
    Finalize();
}

bool SoundRendererFMOD::Initialize(FMOD::System* system, bool callFMODUpdate, bool threaded)
{
    if (system == nullptr || m_system != nullptr)
    {
        return false;
    }
    m_system = system;
    if (callFMODUpdate && threaded)
    {
        m_stop.store(false);
        m_thread = std::thread(
            [this]
            {
                while (!m_stop.load())
                {
                    m_system->update();
                    std::this_thread::sleep_for(kUpdateInterval);
                }
            });
    }
    return true;
}

void SoundRendererFMOD::Finalize()
{
    if (m_thread.joinable())
    {
        m_stop.store(true);
        m_thread.join();
    }
    m_system = nullptr;
}

}  // namespace Scaleform::Sound
