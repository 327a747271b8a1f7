// The whole game frame on Mesa llvmpipe: the game application runs in the
// build folder on the sample content, headless, exactly as the game binary
// runs it (engine, window, GL context, render thread), goes from the title to
// a new world and drives the first player's vehicle right and up. Each timed
// frame is the framework's frame step (input, the game movie's advance, the
// shared state, the world's layers and the radar, recording, flip and submit)
// and the render thread's playback of it, up to the swap and a glFinish. The
// baseline in the same run is the world-drawing benchmark's: the least a frame
// of the game's shape costs on the same context, a plain GL clear of a
// 1920 x 1080 target and its blit into the window, played on the render
// thread.
#include <benchmark/benchmark.h>
#include <glog/logging.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Engine/PlinthEngine.h"
#include "bench/support/BenchBaseline.h"
#include "bench/support/BenchPlainFrame.h"
#include "content/movies/sample_movies.h"
#include "framework/PlinthFrameworkWindow.h"
#include "framework/PlinthInputKeys.h"
#include "src/flash/flash_player_input.h"
#include "src/game/game_application.h"
#include "src/game/game_platform_culture.h"
#include "src/game/game_render_pass.h"
#include "src/savesystem/savesystem_save_system.h"

namespace
{

namespace fs = std::filesystem;
using Plinth::PE_NO_ERROR;
using Plinth::PFramework::kFirstKeyId;

constexpr uint32_t kWindowWidth = 1920;
constexpr uint32_t kWindowHeight = 1080;
// Frames the game may take to reach a drawn, playing world: the title's
// start, the new world and its save, the game movie and the map's columns.
constexpr int kFramesToPlay = 600;
// Frames played after the game state is entered: the map is sent one
// column a frame and the vehicle is placed after it.
constexpr int kFramesToSettle = 60;

class GameRun
{
public:
    GameRun()
    {
        // Headless, with saves in a folder of the run's own and the game's
        // working folder beside its content.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_home = fs::temp_directory_path() / ("orevault_game_bench_" + std::to_string(getpid()));
        fs::create_directories(m_home);
        setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
        if (chdir(OREVAULT_BUILD_FOLDER) != 0)
        {
            return;
        }
        FLAGS_minloglevel = google::GLOG_FATAL;
        google::InitGoogleLogging("orevault_game_bench");

        // As the game's entry point builds and registers them.
        m_application = std::make_unique<game::GameApplication>();
        PlayerInputState::instance();
        platform::windows::registerPlatformUtility();
        savesystem::win32::registerSaveSystem();
        movies::registerSampleMovies();
        game::registerScenePassTypes();

        m_application->prePlinthInit();
        Plinth::PFramework::PWindowSettings& settings = m_application->getWindowSettings();
        settings.m_width = kWindowWidth;
        settings.m_height = kWindowHeight;
        settings.m_fullScreen = false;
        settings.m_verticalSync = false;
        m_window = std::make_unique<Plinth::PFramework::PWindow>(&settings);
        char name[] = "orevault_game_bench";
        char* arguments[] = {name, nullptr};
        if (m_window->initialize(arguments, 1) != PE_NO_ERROR)
        {
            return;
        }
        m_started = true;
        m_application->setTimestep(1.0f / 60.0f);
        m_playing = reachPlay();
        if (m_playing)
        {
            m_plain.create();
        }
    }

    ~GameRun()
    {
        if (m_started)
        {
            m_plain.release();
            // The framework's own close: the exit check posts the close
            // message, which runs the application's exit and ends the pump.
            m_application->setExitRequested(true);
            m_application->setExitAllowed(true);
            Plinth::PFramework::RunMessagePump(*m_window);
        }
        m_window.reset();
        if (m_started)
        {
            Plinth::TerminateEngine();
        }
        m_application.reset();
        google::ShutdownGoogleLogging();
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

    bool isPlaying() const { return m_playing; }

    // One whole frame of the game, played to the swap and drawn.
    bool frame()
    {
        if (m_application->stepFrame() != PE_NO_ERROR ||
            m_application->getRenderer().flushAndSyncRenderThread() != PE_NO_ERROR)
        {
            return false;
        }
        m_plain.finish();
        return true;
    }

    void plainFrame() { m_plain.clearAndBlit(); }

private:
    // The key that types the character, held or let go on keyboard 0, as a
    // script's key commands do.
    void setKey(char character, bool down)
    {
        const int32_t keyId = Plinth::PFramework::CharacterToKeyId(uint32_t(character));
        Plinth::PFramework::PInputDeviceKeyboard* keyboard =
            m_application->getInputMapper()->m_keyboards[0];
        if (keyboard != nullptr && keyId != 0)
        {
            keyboard->m_logicalState[keyId - kFirstKeyId] = down ? 1 : 0;
        }
    }

    // The title, then N for a new world (pressed again until the title takes
    // it: the title lists the worlds first), then the world sent and the
    // vehicle placed, with D and Space held from then on.
    bool reachPlay()
    {
        for (int count = 0; count < kFramesToPlay; ++count)
        {
            const game::GameApplication::State state = m_application->getState();
            if (state == game::GameApplication::kStateTitle)
            {
                setKey('n', count % 4 < 2);
            }
            if (state == game::GameApplication::kStateGame)
            {
                setKey('n', false);
                setKey('d', true);
                setKey(' ', true);
                for (int settle = 0; settle < kFramesToSettle; ++settle)
                {
                    if (!frame())
                    {
                        return false;
                    }
                }
                return true;
            }
            if (!frame())
            {
                return false;
            }
        }
        return false;
    }

    fs::path m_home;
    std::unique_ptr<game::GameApplication> m_application;
    std::unique_ptr<Plinth::PFramework::PWindow> m_window;
    PlinthBench::PlainFrame m_plain;
    bool m_started = false;
    bool m_playing = false;
};

void BM_GameFrame(benchmark::State& state)
{
    // One game for the process: the framework drives one application.
    static GameRun run;
    if (!run.isPlaying())
    {
        state.SkipWithError("the game did not reach a played world on the sample content");
        return;
    }
    bool failed = false;
    PlinthBench::RunBesideBaseline(
        state, [&] { run.plainFrame(); }, [&] { failed = !run.frame() || failed; });
    if (failed)
    {
        state.SkipWithError("a game frame failed");
    }
}
BENCHMARK(BM_GameFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
