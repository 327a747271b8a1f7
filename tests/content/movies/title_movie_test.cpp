#include "content/movies/title_movie.h"

#include <gtest/gtest.h>

#include <Scaleform/GFx/Loader.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OS/PlinthFileSystem.h"
#include "content/movies/movie_file.h"
#include "framework/PlinthInputMapper.h"
#include "platform/flashkit/FlashkitTestSupport.h"
#include "src/game/game_state.h"
#include "src/game/game_title.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_save_system.h"
#include "tests/src/savesystem/savesystem_test_support.h"

namespace
{

using Scaleform::Ptr;
using Scaleform::GFx::Event;
using Scaleform::GFx::KeyEvent;
using Scaleform::GFx::Movie;
using Value = Scaleform::GFx::Value;

TEST(MovieFile, TheHeaderGivesTheStageFrameRateAndFrameCount)
{
    FlashkitTest::Kit kit;
    kit.opener->files["movie.swf"] = movies::makeMovieFile({1280, 720, 30, 7});
    Scaleform::GFx::MovieDef* definition = kit.loader->CreateMovie("movie.swf");
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->GetWidth(), 1280.0f);
    EXPECT_EQ(definition->GetHeight(), 720.0f);
    EXPECT_EQ(definition->GetFrameRate(), 30.0f);
    EXPECT_EQ(definition->GetFrameCount(), 7u);
    definition->Release();
}

// The title movie played the way the application plays it, without a
// window: its first frame, the title state's initialize, then frames with
// the title's completions run in between.
class TitleMovieTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GameCharacters::initialize(), 0);
        movies::registerTitleMovie();
        kit.opener->files[movies::kTitleMovieUrl] = movies::makeMovieFile({});
    }
    void TearDown() override
    {
        title.shutdown();
        movie.Clear();
        Scaleform::GFx::UnregisterMovieProgram(movies::kTitleMovieUrl);
        GameCharacters::shutdown();
    }

    void open()
    {
        title.shutdown();
        movie = Ptr<Movie>::Adopt(kit.load(movies::kTitleMovieUrl));
        ASSERT_TRUE(movie);
        movie->Advance(0.0f, 1);
        ASSERT_EQ(title.initialize(movie.GetPtr(), &state, mapper, false, false),
                  Plinth::PE_NO_ERROR);
        settle();
    }
    // Frames until the title has no operation out; fails after ten seconds.
    void settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the title never settled";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            title.runCompletedCallbacks();
            movie->Advance(1.0f / 60.0f, 1);
        } while (title.getPendingCount() != 0);
    }
    void press(unsigned keyCode)
    {
        movie->HandleEvent(KeyEvent(Event::KeyDown, keyCode));
        movie->HandleEvent(KeyEvent(Event::KeyUp, keyCode));
        movie->Advance(1.0f / 60.0f, 1);
        settle();
    }
    bool traced(const std::string& text) const
    {
        for (const FlashkitTest::LogLine& line : kit.log->lines)
        {
            if (line.text.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    savetest::SaveRoot root;
    FlashkitTest::Kit kit;
    Ptr<Movie> movie;
    Plinth::PFramework::PInputMapper mapper;
    game::GameState state;
    game::GameTitle title;
};

TEST_F(TitleMovieTest, NStartsANewWorldThatIsStoredThenLContinuesIt)
{
    open();
    EXPECT_TRUE(traced("Title: ready, no stored world"));
    EXPECT_TRUE(savetest::exists(root.common("normal_characters")));

    press(78);  // N
    ASSERT_TRUE(title.finished);
    EXPECT_EQ(title.command, game::GameTitle::kCommandStartGame);
    EXPECT_EQ(state.worldSlot, 0);
    EXPECT_EQ(state.playerCharacters[0], 0);
    EXPECT_EQ(state.playerCharacters[1], -1);
    EXPECT_TRUE(savetest::exists(root.world(0, "map")));
    auto generated = std::make_unique<world::TileMap>(state.tileMap);

    // The game ran elsewhere; back at a new title the world is continued.
    state.tileMap.reset();
    state.worldSlot = game::kUnsavedWorldSlot;
    open();
    EXPECT_TRUE(traced("Title: ready, stored worlds listed"));
    press(76);  // L
    ASSERT_TRUE(title.finished);
    EXPECT_EQ(title.command, game::GameTitle::kCommandStartGame);
    EXPECT_EQ(state.worldSlot, 0);
    for (uint32_t cell = 0; cell < world::kTileMapCellCount; ++cell)
    {
        ASSERT_EQ(state.tileMap.cells[cell].tileType, generated->cells[cell].tileType) << cell;
    }
}

TEST_F(TitleMovieTest, LWithoutAStoredWorldDoesNothingAndEscapeAsksToQuit)
{
    open();
    press(76);  // L
    EXPECT_FALSE(title.finished);
    EXPECT_TRUE(traced("Title: no stored world to continue"));

    press(27);  // Escape
    Value command;
    title.getController().GetMember("m_command", &command);
    ASSERT_TRUE(command.IsArray());
    Value first;
    command.GetElement(0, &first);
    EXPECT_EQ(first.ToNumber(), 1.0);
}

// The save folder's listing fails (a read error): the title says so, never
// that no world is stored, and continues none. A new world's start lists the
// worlds again to number it, which fails too: nothing is stored over the
// stored world, and the title says so and stays.
TEST_F(TitleMovieTest, AListingThatFailsIsSaidAndNoWorldIsStoredOverAStoredOne)
{
    open();
    press(78);  // N: world 0 is stored
    ASSERT_TRUE(savetest::exists(root.world(0, "map")));
    state.worldSlot = game::kUnsavedWorldSlot;

    Plinth::SetFileFaultHook(
        [](Plinth::PFileStep step, const char* path)
        {
            const bool root = std::string(path) == savesystem::win32::getSaveRootPath();
            return step == Plinth::PFileStep::ListFolder && root ? EIO : 0;
        });
    kit.log->lines.clear();
    open();
    EXPECT_TRUE(traced("Title: ready, the stored worlds could not be listed"));
    EXPECT_FALSE(traced("no stored world"));

    press(76);  // L
    EXPECT_FALSE(title.finished);
    EXPECT_TRUE(traced("Title: no world to continue: the stored worlds could not be listed"));

    press(78);  // N
    Plinth::SetFileFaultHook(nullptr);
    EXPECT_FALSE(title.finished);
    EXPECT_TRUE(traced("Title: the new world could not be stored"));
    EXPECT_EQ(state.worldSlot, game::kUnsavedWorldSlot);
    EXPECT_TRUE(savetest::exists(root.world(0, "map")));
    EXPECT_FALSE(savetest::exists(root.world(1)));
}

TEST_F(TitleMovieTest, PadButtonStartStartsANewWorldAndAJoinsNoOne)
{
    open();
    Value pad;
    Value number(0.0);
    ASSERT_TRUE(movie->Invoke("com.quillfen.input.GamePad.forNumber", &pad, &number, 1));
    Value buttons;
    ASSERT_TRUE(pad.GetMember("m_buttons", &buttons));
    ASSERT_EQ(buttons.GetArraySize(), 16u);
    // A is each player's join button, read through the players' input.
    buttons.SetElement(1, Value(true));
    movie->Advance(1.0f / 60.0f, 1);
    settle();
    EXPECT_FALSE(title.finished);
    buttons.SetElement(9, Value(true));  // Start
    movie->Advance(1.0f / 60.0f, 1);
    settle();
    EXPECT_TRUE(title.finished);
    EXPECT_EQ(title.command, game::GameTitle::kCommandStartGame);
}

// Players join and leave through their vehicle inputs, which the game fills
// from each player's controls: a confirm press ("contextActivate") joins with
// the lowest free roster slot or leaves, a cancel press ("contextCancel")
// leaves. The world then starts with the joined players' slots.
TEST_F(TitleMovieTest, PlayersJoinWithTheLowestFreeRosterSlotAndLeave)
{
    struct Press
    {
        unsigned player;
        bool cancel;
    };
    struct Case
    {
        const char* name;
        std::vector<Press> presses;
        std::array<int32_t, 4> characters;
    };
    // clang-format off
    const Case cases[] = {
        {"nobody joined: player 1 alone",        {},                                       {0, -1, -1, -1}},
        {"in the order they join",               {{2, false}, {0, false}},                 {1, -1, 0, -1}},
        {"a slot freed by cancel is taken again", {{1, false}, {3, false}, {1, true}, {2, false}},
                                                                                           {-1, -1, 0, 1}},
        {"confirm again leaves",                 {{0, false}, {0, false}},                 {0, -1, -1, -1}},
        {"cancel without joining does nothing",  {{3, true}, {1, false}},                  {-1, 0, -1, -1}},
        {"all four",                             {{3, false}, {2, false}, {1, false}, {0, false}},
                                                                                           {3, 2, 1, 0}},
    };
    // clang-format on
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        open();
        Value input;
        ASSERT_TRUE(title.getController().GetMember("m_input", &input));
        Value playerInputs;
        ASSERT_TRUE(input.GetMember("playerInputs", &playerInputs));
        for (const Press& press : test.presses)
        {
            Value player;
            ASSERT_TRUE(playerInputs.GetElement(press.player, &player));
            const char* member = press.cancel ? "contextCancel" : "contextActivate";
            player.SetMember(member, Value(true));
            movie->Advance(1.0f / 60.0f, 1);
            player.SetMember(member, Value(false));
            // The movie took the press in.
            Value committed;
            ASSERT_TRUE(input.GetMember("didCommit", &committed));
            EXPECT_TRUE(committed.IsBool() && committed.GetBool());
            input.SetMember("didCommit", Value(false));
        }
        press(78);  // N
        ASSERT_TRUE(title.finished);
        for (unsigned n = 0; n < 4; ++n)
        {
            EXPECT_EQ(state.playerCharacters[n], test.characters[n]) << "player " << n + 1;
        }
    }
}

}  // namespace
