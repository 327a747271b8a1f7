// The whole game, headless: the game binary runs in the build folder (beside
// the sample content) under SDL's offscreen and dummy drivers with an
// application script that goes from the title to a new world, drives it with
// a replayed input log, saves, returns to the title, continues the saved world
// and quits from the title. The run's printed steps must come in order and
// the run must end cleanly with the world's files readable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/savesystem/win32/savesystem_operations.h"
#include "src/savesystem/win32/savesystem_save_system.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"

namespace
{

namespace fs = std::filesystem;

constexpr const char* kBuildFolder = OREVAULT_BUILD_FOLDER;
constexpr const char kEscape[] = "\x1b";

struct GameRun
{
    int status = -1;  // the exit code, or -1 when the game did not exit by itself
    std::string output;
};

// Runs the game built in the build folder, in the working folder given, with
// the arguments and the environment's additions; kills it after the time
// limit.
GameRun runGame(const fs::path& workingFolder, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const fs::path& outputPath,
                std::chrono::seconds limit)
{
    GameRun run;
    const std::string program = (fs::path(kBuildFolder) / "orevault").string();
    const pid_t child = fork();
    if (child == 0)
    {
        if (chdir(workingFolder.c_str()) != 0)
        {
            _exit(126);
        }
        for (const std::string& assignment : environment)
        {
            putenv(const_cast<char*>(assignment.c_str()));
        }
        const int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, 1);
        dup2(output, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments)
        {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream file(outputPath);
    std::stringstream text;
    text << file.rdbuf();
    run.output = text.str();
    return run;
}

// The positions of the texts in output, each searched after the one before;
// the first one missing is named.
::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& texts)
{
    size_t from = 0;
    for (const std::string& text : texts)
    {
        const size_t at = output.find(text, from);
        if (at == std::string::npos)
        {
            return ::testing::AssertionFailure() << "missing, or out of order: \"" << text << "\"";
        }
        from = at + text.size();
    }
    return ::testing::AssertionSuccess();
}

size_t countOf(const std::string& output, const std::string& text)
{
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
    {
        ++count;
    }
    return count;
}

class GameEndToEnd : public ::testing::Test
{
protected:
    // The game plays in a copy of the build folder's content, so that runs
    // never disturb one another.
    void SetUp() override
    {
        // The effect clusters are the last part of the sample content to come.
        if (!fs::exists(fs::path(kBuildFolder) / "assets/GL/shaders/viewport.cgfx.plinth"))
        {
            GTEST_SKIP() << "the sample content has no effect clusters yet";
        }
        fs::copy(fs::path(kBuildFolder) / "assets", content() / "assets",
                 fs::copy_options::recursive);
    }
    fs::path content() const { return folder.path() / "game"; }
    std::vector<std::string> environment() const
    {
        return {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                "XDG_CONFIG_HOME=" + (folder.path() / "config").string(),
                "XDG_DATA_HOME=" + (folder.path() / "data").string(),
                // Mesa's and SDL's own allocations at exit are not the game's.
                "ASAN_OPTIONS=detect_leaks=0"};
    }
    fs::path write(const std::string& name, const std::string& text) const
    {
        const fs::path path = folder.path() / name;
        std::ofstream file(path, std::ios::binary);
        file << text;
        return path;
    }
    // A key held for two frames, then released for two.
    static std::string press(const std::string& key)
    {
        return "KeyDown(" + key + ")\nFrames(2)\nKeyUp(" + key + ")\nFrames(2)\n";
    }

    PlinthTest::TempFolder folder;
};

TEST_F(GameEndToEnd, TitleNewWorldDriveSaveTitleContinueAndQuit)
{
    // Player 1 drives right and flies (D and Space held) for the whole log;
    // its records lie before the frame it is loaded at, so they apply at once.
    const fs::path drive = write("drive.log",
                                 "0:Timestep:0.016660\n"
                                 "1:KB:0:3:1\n"     // D down
                                 "1:KB:0:52:1\n");  // Space down
    std::string script;
    script += "Frames(12)\n";   // the loading screen, then the title on the third frame
    script += press("n");       // a new world, stored, then the game movie
    script += "Frames(120)\n";  // the world is sent one column a frame
    script += "InputSource(" + drive.string() + ")\n";
    script += "Frames(600)\n";
    script += "KeyUp(d)\nKeyUp( )\nFrames(2)\n";
    script += press("e");  // save
    script += "Frames(90)\n";
    script += press(kEscape);  // back to the title
    script += "Frames(120)\n";
    script += press("l");  // continue the newest world
    script += "Frames(150)\n";
    script += press(kEscape);  // back to the title again
    script += "Frames(120)\n";
    script += press(kEscape);  // quit from the title
    script += "Frames(30)\n";
    const fs::path scriptPath = write("script.txt", script);

    const GameRun run = runGame(content(), {"-script=" + scriptPath.string()}, environment(),
                                folder.path() / "output.txt", std::chrono::seconds(900));
    SCOPED_TRACE(run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0));
    ASSERT_EQ(run.status, 0);

    const std::string title = "Loading flash movie : moviepath=assets/swf/title.swf";
    const std::string game = "Loading flash movie : moviepath=assets/swf/orevault1080p_60fps.swf";
    EXPECT_TRUE(inOrder(run.output, {title, "GENERATING MARS\n", "DONE - generate in ", game,
                                     "SENDING MARS TO ACTIONSCRIPT\n", "DONE - send in ", title,
                                     game, "SENDING MARS TO ACTIONSCRIPT\n", title}));
    // The second game continued the stored world: nothing was generated again.
    EXPECT_EQ(countOf(run.output, "GENERATING MARS\n"), 1u);

    // The world's files are there and read back.
    PlinthTest::ScopedVariable dataHome("XDG_DATA_HOME", (folder.path() / "data").c_str());
    ASSERT_EQ(savesystem::win32::registerSaveSystem().initialize(), Plinth::PE_NO_ERROR);
    savesystem::win32::WorldSaveData world;
    EXPECT_EQ(savesystem::win32::performReadWorld(0, world), 0);
    EXPECT_TRUE(world.tileMap.valid);
    EXPECT_TRUE(world.progress.valid);
}

// Every content file the game loads, each missing in turn: the run ends with
// the file's name in the message and a nonzero exit, never a crash.
TEST_F(GameEndToEnd, EachMissingContentFileEndsTheRunWithItsName)
{
    // The start-up's files, the title's, then the game's (after a new world).
    const char* const files[] = {
        "assets/GL/shaders/sprite.cgfx.plinth",
        "assets/GL/shaders/viewport.cgfx.plinth",
        "assets/GL/loading/loading.cgfx.plinth",
        "assets/GL/loading/loading.ags.plinth",
        "assets/swf/title.swf",
        "assets/swf/orevault1080p_60fps.swf",
        "assets/GL/tiles/tile.ags.plinth",
        "assets/GL/radar/radar.ags.plinth",
    };
    const fs::path scriptPath = write("script.txt", "Frames(10)\n" + press("n") + "Frames(30)\n");
    for (const char* name : files)
    {
        SCOPED_TRACE(name);
        const fs::path file = content() / name;
        const fs::path aside = file.string() + ".aside";
        ASSERT_TRUE(fs::exists(file));
        fs::rename(file, aside);
        const GameRun run = runGame(content(), {"-script=" + scriptPath.string()}, environment(),
                                    folder.path() / "output.txt", std::chrono::seconds(300));
        fs::rename(aside, file);
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.status, -1) << "the game did not end by itself";
        EXPECT_NE(run.output.find(name), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
    }
}

}  // namespace
