// The title's frames through the real movie player: a movie file on disk, the
// Flash system and player, and a program whose frames the test scripts.
#include <gtest/gtest.h>

#include <Scaleform/GFx/MovieProgram.h>

#include <functional>
#include <memory>
#include <string>

#include "content/movies/movie_file.h"
#include "framework/PlinthInputMapper.h"
#include "scaleform/PlinthUtilityScaleform.h"
#include "src/flash/flash_player.h"
#include "src/flash/flash_system.h"
#include "src/game/game_state.h"
#include "src/game/game_title.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "support/GLTestContext.h"
#include "support/TempFolder.h"

namespace
{

using Scaleform::GFx::Movie;
using Value = Scaleform::GFx::Value;

// Frame 0 makes the controller; later frames run the test's script and count.
class Program : public Scaleform::GFx::MovieProgram
{
public:
    // Holds pointers to the fixture's script and frame counter, not copies, so a script set by
    // sendCommand after the movie is loaded takes effect on the program's next frame, and the
    // count the test reads is the fixture's own.
    explicit Program(std::function<void(Movie&)>* script, int* frames)
        : m_script(script), m_frames(frames)
    {
    }
    void Frame(Movie& movie, unsigned frameNumber) override
    {
        // Frame 0 only builds the controller object with a null m_command and is not counted;
        // frames counts frame 1 onward.
        if (frameNumber == 0)
        {
            Value controller;
            movie.CreateObject(&controller);
            // Null means no command is waiting; the tests read a null here after an update as the
            // title having taken and cleared the command.
            controller.SetMember("m_command", Value::Null());
            movie.SetVariable("controller", controller);
            return;
        }
        // Counted whether or not a script is set; the quit test compares this count before and
        // after a finished title's updates.
        ++*m_frames;
        if (*m_script)
        {
            (*m_script)(movie);
        }
    }

private:
    std::function<void(Movie&)>* m_script;
    int* m_frames;
};

class TitleFrameTest : public ::testing::Test
{
protected:
    // Order matters here. The movie file is written and its program registered for that path
    // before loadMovie. The player's first advance runs before title.initialize, which is handed
    // the loaded movie.
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid()) << gl.error();
        ASSERT_EQ(GameCharacters::initialize(), 0);
        ASSERT_EQ(Plinth::PScaleform::RegisterScaleformModule().initialize(), Plinth::PE_NO_ERROR);
        path = (folder.path() / "title.swf").string();
        std::string error;
        ASSERT_TRUE(movies::writeMovieFile(path, {}, &error)) << error;
        Scaleform::GFx::RegisterMovieProgram(
            path, [this] { return std::make_unique<Program>(&script, &frames); });
        ASSERT_EQ(system.initialize(), Plinth::PE_NO_ERROR);
        ASSERT_EQ(player.initialize(system), Plinth::PE_NO_ERROR);
        ASSERT_EQ(player.setViewport(0, 0, 1920, 1080, 1920, 1080), Plinth::PE_NO_ERROR);
        ASSERT_EQ(player.loadMovie(path.c_str()), Plinth::PE_NO_ERROR);
        ASSERT_EQ(player.advance(0.0f), Plinth::PE_NO_ERROR);
        ASSERT_EQ(title.initialize(player.getMovie(), &state, mapper, false, false),
                  Plinth::PE_NO_ERROR);
    }
    // Undoes SetUp in reverse: the title before the player, the player before the Flash system,
    // and the module and characters last.
    void TearDown() override
    {
        title.shutdown();
        player.release();
        system.terminate();
        Scaleform::GFx::UnregisterMovieProgram(path);
        Plinth::PScaleform::RegisterScaleformModule().terminate();
        GameCharacters::shutdown();
    }
    void frame() { ASSERT_EQ(title.update(1.0f / 60.0f, player, true), Plinth::PE_NO_ERROR); }
    void sendCommand(std::function<void(Movie&, Value&)> make)
    {
        // The script stays set after it runs, so the same command is written again on every
        // counted frame until another sendCommand replaces it.
        script = [make](Movie& movie)
        {
            Value command;
            make(movie, command);
            movie.SetVariable("controller.m_command", command);
        };
    }
    Value readCommand()
    {
        Value command;
        player.getMovie()->GetVariable(&command, "controller.m_command");
        return command;
    }

    // The kit's renderer starts on a current GL context.
    PlinthTest::GLTestContext gl;
    PlinthTest::TempFolder folder;
    std::string path;
    std::function<void(Movie&)> script;
    int frames = 0;
    FlashSystem system;
    FlashPlayer player;
    Plinth::PFramework::PInputMapper mapper;
    game::GameState state;
    game::GameTitle title;
};

// Command [1] finishes the title with the quit command and a countdown of 3, which then falls 2,
// 1, 0 and stays at 0.
TEST_F(TitleFrameTest, CommandOneEndsTheTitleThreeFramesLaterAndTheMovieStops)
{
    sendCommand(
        [](Movie& movie, Value& command)
        {
            movie.CreateArray(&command);
            command.PushBack(Value(1.0));
        });
    frame();
    EXPECT_TRUE(readCommand().IsNull()) << "a command is taken once";
    ASSERT_TRUE(title.finished);
    EXPECT_EQ(title.command, game::GameTitle::kCommandQuit);
    EXPECT_EQ(title.countdown, 3);
    // Taken after the request's frame, so that only the four later updates are measured.
    const int framesAtRequest = frames;
    for (int expected : {2, 1, 0, 0})
    {
        frame();
        EXPECT_EQ(title.countdown, expected);
    }
    EXPECT_EQ(frames, framesAtRequest) << "a finished title advances nothing";
}

TEST_F(TitleFrameTest, OtherCommandsAreIgnoredAndCleared)
{
    // Each makes a command other than an array holding the number 1: the number 2 in an array, a
    // bare number, a string, an empty array and a plain object. Each is cleared, and none finishes
    // the title.
    const std::function<void(Movie&, Value&)> hostile[] = {
        [](Movie& movie, Value& command)
        {
            movie.CreateArray(&command);
            command.PushBack(Value(2.0));
        },
        [](Movie&, Value& command) { command = Value(1.0); },
        [](Movie&, Value& command) { command = Value("1"); },
        [](Movie& movie, Value& command) { movie.CreateArray(&command); },
        [](Movie& movie, Value& command) { movie.CreateObject(&command); },
    };
    for (const auto& make : hostile)
    {
        sendCommand(make);
        frame();
        EXPECT_FALSE(title.finished);
        EXPECT_TRUE(readCommand().IsNull());
    }
    EXPECT_EQ(title.command, game::GameTitle::kCommandRunning);
}

}  // namespace
