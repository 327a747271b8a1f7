#include "content/movies/title_movie.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <Scaleform/GFx/Loader.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OS/PlinthFileSystem.h"
#include "content/builder/content_font.h"
#include "content/movies/movie_file.h"
#include "content/movies/movie_font.h"
#include "framework/PlinthInputMapper.h"
#include "platform/flashkit/FlashkitTestSupport.h"
#include "src/game/game_state.h"
#include "src/game/game_title.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_system.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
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
        movie = Ptr<Movie>::Adopt(kit.load(url));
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
    std::string url = movies::kTitleMovieUrl;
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
    EXPECT_TRUE(traced("Title: ready, the stored worlds were not listed"));
    EXPECT_FALSE(traced("no stored world"));

    press(76);  // L
    EXPECT_FALSE(title.finished);
    EXPECT_TRUE(traced("Title: no world to continue: the stored worlds were not listed"));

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

// The title as its player sees it: the movie's latest drawing on Mesa's
// software renderer, in the sample font, which the test writes beside the
// movie's file.
class TitleMovieScreenTest : public TitleMovieTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid()) << gl.error();
        content::WriteFontAtlas(content::FontAtlas(), fonts.path(), movies::kFontFileName);
        std::string error;
        font = movies::readBitmapFont(fonts.file(movies::kFontFileName), &error);
        ASSERT_TRUE(font) << error;
        TitleMovieTest::SetUp();
        url = fonts.file("title.swf");
        Scaleform::GFx::RegisterMovieProgram(url, &movies::makeTitleMovieProgram);
        kit.opener->files[url] = movies::makeMovieFile({});
    }
    void TearDown() override
    {
        savesystem::win32::setThreadStartFilter(nullptr);
        TitleMovieTest::TearDown();
        Scaleform::GFx::UnregisterMovieProgram(url);
    }

    // The lines of text in the warning colour, top to bottom, each read as
    // one of the title's warnings, or "unreadable" with where it stands.
    std::vector<std::string> warnings()
    {
        movie->Capture();
        Scaleform::GFx::MovieDisplayHandle display = movie->GetDisplayHandle();
        EXPECT_TRUE(display.NextCapture());
        const Scaleform::Render::Capture& capture = display.GetDisplayedCapture();
        if (!capture.Draw)
        {
            ADD_FAILURE() << "the title draws nothing";
            return {};
        }
        Scaleform::Render::Viewport viewport;
        viewport.BufferWidth = viewport.Width = kWidth;
        viewport.BufferHeight = viewport.Height = kHeight;
        glClear(GL_COLOR_BUFFER_BIT);
        capture.Draw({0, kWidth, kHeight, viewport});
        std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        Mask lit(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = &rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4];
                lit.set(x, y, (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == kWarning);
            }
        }
        // A line is a band of rows with lit pixels.
        std::vector<std::string> lines;
        for (int top = 0; top < kHeight; ++top)
        {
            if (!lit.rowLit(top))
            {
                continue;
            }
            int bottom = top;
            while (bottom < kHeight && lit.rowLit(bottom))
            {
                ++bottom;
            }
            const Mask line = lit.crop(0, top, kWidth, bottom - top).trimmed();
            std::string read = "unreadable line at row " + std::to_string(top);
            for (const char* text : {"WORLDS NOT LISTED", "NEW WORLD NOT STORED"})
            {
                if (line == written(text))
                {
                    read = text;
                }
            }
            lines.push_back(read);
            top = bottom;
        }
        return lines;
    }

    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    static constexpr uint32_t kWarning = 0xFF5A3C;
    static constexpr unsigned kScale = 4;

    // Lit pixels of a rectangle.
    struct Mask
    {
        Mask(int w, int h) : width(w), height(h), bits(size_t(w) * size_t(h), false) {}
        void set(int x, int y, bool on) { bits[size_t(y) * size_t(width) + size_t(x)] = on; }
        bool at(int x, int y) const { return bits[size_t(y) * size_t(width) + size_t(x)]; }
        bool rowLit(int y) const
        {
            for (int x = 0; x < width; ++x)
            {
                if (at(x, y))
                {
                    return true;
                }
            }
            return false;
        }
        Mask crop(int left, int top, int w, int h) const
        {
            Mask part(w, h);
            for (int y = 0; y < h; ++y)
            {
                for (int x = 0; x < w; ++x)
                {
                    part.set(x, y, at(left + x, top + y));
                }
            }
            return part;
        }
        // Cut to the smallest rectangle that holds every lit pixel.
        Mask trimmed() const
        {
            int left = width, right = -1, top = height, bottom = -1;
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    if (at(x, y))
                    {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
                }
            }
            return right < 0 ? Mask(0, 0) : crop(left, top, right - left + 1, bottom - top + 1);
        }
        bool operator==(const Mask&) const = default;

        int width;
        int height;
        std::vector<bool> bits;
    };

    // The pixels the sample font lights for text at the title's text scale.
    Mask written(const std::string& text) const
    {
        Mask mask(int(text.size() * font->cellWidth * kScale), int(font->cellHeight * kScale));
        for (size_t i = 0; i < text.size(); ++i)
        {
            for (const movies::GlyphRectangle& r :
                 font->glyphs[unsigned(text[i]) - movies::kFontFirstCharacter])
            {
                for (unsigned y = r.y * kScale; y < (r.y + r.height) * kScale; ++y)
                {
                    for (unsigned x = r.x * kScale; x < (r.x + r.width) * kScale; ++x)
                    {
                        mask.set(int(i * font->cellWidth * kScale + x), int(y), true);
                    }
                }
            }
        }
        return mask.trimmed();
    }

    PlinthTest::GLTestContext gl{kWidth, kHeight};
    PlinthTest::TempFolder fonts;
    std::shared_ptr<const movies::BitmapFont> font;
};

// The save system cannot start the listing's worker (a thread the system
// refused after the start). The folder itself lists: the title says the
// worlds were not listed, never why, and offers none to continue; the save
// system's line names the operation that did not run; no box is shown.
TEST_F(TitleMovieScreenTest, AListingWhoseWorkerIsRefusedSaysTheWorldsWereNotListed)
{
    open();
    press(78);  // N: world 0 is stored
    ASSERT_TRUE(savetest::exists(root.world(0, "map")));
    state.worldSlot = game::kUnsavedWorldSlot;

    savetest::MessageRecorder boxes;
    PlinthTest::PrintCapture print;
    savesystem::win32::setThreadStartFilter([](const char* thread)
                                            { return std::string(thread) != "ListWorldSaveData"; });
    kit.log->lines.clear();
    open();
    EXPECT_TRUE(traced("Title: ready, the stored worlds were not listed"));
    EXPECT_EQ(warnings(), std::vector<std::string>{"WORLDS NOT LISTED"});
    press(76);  // L
    savesystem::win32::setThreadStartFilter(nullptr);
    EXPECT_FALSE(title.finished);
    EXPECT_TRUE(traced("Title: no world to continue: the stored worlds were not listed"));
    EXPECT_TRUE(print.contains(Plinth::PRINT_ERROR,
                               "savesystem::win32::ListWorldSaveData: the operation could not "
                               "run: its worker thread \"ListWorldSaveData\" could not be "
                               "started. No save file was read or written.\n"));
    EXPECT_TRUE(boxes.boxes().empty());

    // With its thread, the same folder lists.
    kit.log->lines.clear();
    open();
    EXPECT_TRUE(traced("Title: ready, stored worlds listed"));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// The new world's save cannot start its worker: the title says on screen
// that the world was not stored, and stays; nothing is written. Once the
// save can run, N stores the world and starts it.
TEST_F(TitleMovieScreenTest, ANewWorldWhoseSaveWorkerIsRefusedIsSaidNotStoredOnScreen)
{
    open();
    EXPECT_EQ(warnings(), std::vector<std::string>{});

    savetest::MessageRecorder boxes;
    PlinthTest::PrintCapture print;
    savesystem::win32::setThreadStartFilter(
        [](const char* thread) { return std::string(thread) != "CreateWorldSaveData"; });
    press(78);  // N
    savesystem::win32::setThreadStartFilter(nullptr);
    EXPECT_FALSE(title.finished);
    EXPECT_TRUE(traced("Title: the new world could not be stored"));
    EXPECT_EQ(warnings(), std::vector<std::string>{"NEW WORLD NOT STORED"});
    EXPECT_TRUE(print.contains(Plinth::PRINT_ERROR,
                               "savesystem::win32::CreateWorldSaveData: the operation could not "
                               "run: its worker thread \"CreateWorldSaveData\""));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(state.worldSlot, game::kUnsavedWorldSlot);
    EXPECT_FALSE(savetest::exists(root.world(0)));
    ASSERT_NE(savesystem::win32::getSaveSystem(), nullptr);
    EXPECT_TRUE(savesystem::win32::getSaveSystem()->isIdle());

    press(78);  // N again, with the worker
    ASSERT_TRUE(title.finished);
    EXPECT_EQ(state.worldSlot, 0);
    EXPECT_TRUE(savetest::exists(root.world(0, "map")));
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

}  // namespace
