// The sound renderer: keeps its FMOD system updated while it runs.
#include <Scaleform/GFx/Audio.h>

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>

#include <fmod.hpp>

namespace Scaleform::Sound
{

namespace
{
// How often the renderer's thread updates the sound system.
constexpr std::chrono::milliseconds kUpdateInterval{10};

std::atomic<bool> g_updateThreadsRefused{false};
}  // namespace

void RefuseUpdateThreadsForTests(bool refused)
{
    g_updateThreadsRefused.store(refused);
}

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
    if (callFMODUpdate && threaded)
    {
        // A thread that cannot be started (a low `ulimit -u`, no memory)
        // leaves the renderer as it was: its user goes on without movie
        // sound.
        if (g_updateThreadsRefused.load())
        {
            return false;
        }
        m_stop.store(false);
        try
        {
            m_thread = std::thread(
                [this, system]
                {
                    while (!m_stop.load())
                    {
                        system->update();
                        std::this_thread::sleep_for(kUpdateInterval);
                    }
                });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    m_system = system;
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
