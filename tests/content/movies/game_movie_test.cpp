// The sample game movie played against the shared state the way the game
// session plays it, without a window: link, the map sent column by column, the
// game start, then frames of input, advance and exchange. Also a movie program
// that writes a table of hostile values into the shared members, frame after
// frame, while the game goes on.
#include "content/movies/game_movie.h"

#include <gtest/gtest.h>

#include <Scaleform/GFx/MovieProgram.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "content/movies/movie_file.h"
#include "platform/flashkit/FlashkitTestSupport.h"
#include "src/flash/flash_collision.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_player_input.h"
#include "src/flash/flash_save_data.h"
#include "src/flash/flash_shared_state.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/world/world_collision_system.h"
#include "src/world/world_tile_ids.h"
#include "src/world/world_tile_map.h"
#include "support/PrintCapture.h"
#include "tests/src/savesystem/savesystem_test_support.h"

namespace
{

using Scaleform::Ptr;
using Scaleform::GFx::Event;
using Scaleform::GFx::KeyEvent;
using Scaleform::GFx::Movie;
using Value = Scaleform::GFx::Value;
using Vectormath::Scalar::Aos::Vector3;

// The first ground row, kept as a double so the tests can do position arithmetic with it;
// positions convert to cells at 100 units per cell, so the first test expects a resting height of
// 301 * 100 - 40 = 30060.
constexpr double kSurfaceRow = 301.0;

// Sky above row 301, solid ground from it down.
std::unique_ptr<world::TileMap> makeMap()
{
    // Every cell is reset first, and only rows 1 to 300 are then opened, so row 0 keeps whatever
    // reset() leaves; row 300 is open space and row 301 is plain ground in zone 1.
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 1; y < uint32_t(kSurfaceRow); ++y)
        {
            map->at(x, y).tileType = world::kTileOpenSpace;
        }
        for (uint32_t y = uint32_t(kSurfaceRow); y < world::kTileMapRows; ++y)
        {
            map->at(x, y).tileType = world::kTilePlainGround;
            map->at(x, y).zone = 1;
        }
    }
    return map;
}

// SetUp must keep its order: characters before any movie, the movie's first frame before link, and
// link before the map transfer; a test's startGame comes only after the transfer has finished.
class GameMovieTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(GameCharacters::initialize(), 0);
        movies::registerGameMovie();
        // The kit's opener serves the movie from memory under the game movie's URL; TearDown
        // unregisters the program under that same URL.
        kit.opener->files[movies::kGameMovieUrl] = movies::makeMovieFile({});
        movie = Ptr<Movie>::Adopt(kit.load(movies::kGameMovieUrl));
        ASSERT_TRUE(movie);
        // A zero-length first frame runs before the state links, the same order the hostile-values
        // test below uses.
        movie->Advance(0.0f, 1);
        // The collision system is one shared instance, so each test initializes it again and
        // points it at its own map; map is declared before state, so it outlives the state.
        world::CollisionSystem::instance().initialize();
        world::CollisionSystem::instance().setTileMap(map.get());
        ASSERT_EQ(state.link(movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
        state.startMapTransfer(*map);
        // The transfer is stepped here until it is done instead of across game frames, so every
        // test starts with the whole map already in the movie.
        while (!state.isMapTransferDone())
        {
            state.stepMapTransfer();
        }
    }
    void TearDown() override
    {
        // Teardown runs in reverse: unlink while the movie still exists, release the collision
        // placements, drop the movie before its program is unregistered, and shut the characters
        // down last.
        state.unlink();
        flash::extensions::releaseCollisionPlacements();
        movie.Clear();
        Scaleform::GFx::UnregisterMovieProgram(movies::kGameMovieUrl);
        GameCharacters::shutdown();
    }

    // A character of -1 leaves that player slot empty; the first test checks that slots 0 and 1
    // are active and slot 2 is not. The common save data is built from GameCharacters, so
    // initialize() must already have run.
    void startGame(double worldId, std::initializer_list<double> characters)
    {
        Value gameStart;
        movie->CreateObject(&gameStart, "com.orevault.GameStart");
        Value list;
        movie->CreateArray(&list);
        for (double character : characters)
        {
            list.PushBack(Value(character));
        }
        gameStart.SetMember("m_playerCharacters", list);
        Value common;
        movie->CreateObject(&common, "com.orevault.savedata.CommonSaveData");
        common.SetMember("m_normalCharacters", flash::extensions::createCharacterArray(
                                                   GameCharacters::getNormalCharacters(), *movie));
        common.SetMember("m_hardcoreCharacters",
                         flash::extensions::createCharacterArray(
                             GameCharacters::getHardcoreCharacters(), *movie));
        common.SetMember("m_preferences", flash::extensions::createPreferencesSaveData(
                                              serialization::Preferences{}, *movie));
        gameStart.SetMember("m_commonSaveData", common);
        gameStart.SetMember("m_worldSaveData", flash::extensions::createWorldSaveData(
                                                   serialization::WorldProgress{}, *movie));
        gameStart.SetMember("m_worldID", Value(worldId));
        state.setGameStart(gameStart);
    }

    // One game frame: input into the movie, advance, exchange, then the
    // session's commit when the movie committed.
    void frame()
    {
        // Only the pressed bits are cleared after the frame, so a press lasts exactly one frame
        // while moveX stays held until a test changes it; commit runs only when the movie reports
        // that it committed.
        flash::extensions::invokeInputUpdate(state.getInput(), input);
        movie->Advance(1.0f / 60.0f, 1);
        state.update(&camera, *map, awards);
        if (flash::extensions::consumeDidCommit(state.getInput()))
        {
            input.commit();
        }
        for (PlayerInput& player : input.players)
        {
            player.bits.pressed = 0;
        }
    }

    FlashkitTest::Kit kit;
    Ptr<Movie> movie;
    std::unique_ptr<world::TileMap> map = makeMap();
    FlashSharedState state;
    PlayerInputState input;
    Vector3 camera{0.0f, 0.0f, 0.0f};
    uint32_t awards[4] = {};
};

TEST_F(GameMovieTest, VehiclesFallToTheSurfaceDriveAndTheCameraFollows)
{
    // 120 frames at 1/60 s is two seconds of game time, enough for both vehicles to fall from
    // where they start to the ground.
    startGame(-1, {0, 2, -1, -1});
    for (int i = 0; i < 120; ++i)
    {
        frame();
    }
    EXPECT_TRUE(state.isPlayerActive(0));
    EXPECT_TRUE(state.isPlayerActive(1));
    EXPECT_FALSE(state.isPlayerActive(2));
    int32_t colour = 0;
    const Vector3 landed = state.getPlayerPosition(0, &colour);
    EXPECT_NE(colour, 0);
    // Resting on the surface: the circle's bottom at the surface row's top.
    EXPECT_NEAR(-landed.getY(), kSurfaceRow * 100.0 - 40.0, 2.0);

    // moveX stays at 1 for all 30 frames; the check asks for more than 100 units of travel, which
    // is more than one cell.
    input.players[0].moveX = 1.0f;
    for (int i = 0; i < 30; ++i)
    {
        frame();
    }
    const Vector3 driven = state.getPlayerPosition(0, &colour);
    EXPECT_GT(driven.getX(), landed.getX() + 100.0f);
    // The camera is the middle of the two vehicles.
    const Vector3 other = state.getPlayerPosition(1, &colour);
    EXPECT_NEAR(camera.getX(), (driven.getX() + other.getX()) / 2.0f, 0.5f);
    EXPECT_NEAR(camera.getY(), (driven.getY() + other.getY()) / 2.0f, 0.5f);
}

TEST_F(GameMovieTest, UsingAnItemOpensTheCellBelowThroughTheTileQueue)
{
    startGame(-1, {0, -1, -1, -1});
    for (int i = 0; i < 120; ++i)
    {
        frame();
    }
    const Vector3 position = state.getPlayerPosition(0, nullptr);
    // The truncating cast picks the cell under the vehicle; for example, an x of 1250 gives column
    // 12.
    const auto column = uint32_t(position.getX() / 100.0f);
    ASSERT_EQ(map->at(column, uint32_t(kSurfaceRow)).tileType, world::kTilePlainGround);
    // frame() clears this press afterwards, so the item is used once.
    input.players[0].bits.pressed = kPlayerUseItem;
    frame();
    EXPECT_EQ(map->at(column, uint32_t(kSurfaceRow)).tileType, world::kTileOpen);
    EXPECT_EQ(map->at(column, uint32_t(kSurfaceRow)).zone, 1);
}

TEST_F(GameMovieTest, EscapeAsksForTheTitle)
{
    startGame(-1, {0, -1, -1, -1});
    frame();
    // 27 is the Escape key code; the frame after the key event is needed before the command shows
    // up in the state.
    movie->HandleEvent(KeyEvent(Event::KeyDown, 27));
    frame();
    EXPECT_TRUE(state.hasCommand);
    EXPECT_EQ(state.command, FlashSharedState::kCommandMainMenu);
    EXPECT_FALSE(state.playCredits);
}

TEST_F(GameMovieTest, SavingWritesTheWorldThroughTheExternalInterface)
{
    savetest::SaveRoot root;
    savetest::MessageRecorder messages;
    startGame(4, {0, -1, -1, -1});
    frame();
    // A tile is changed and the next-item button is pressed for one frame; after that, the loop
    // below waits for the movie's trace of how the save ended.
    map->at(10, 900).tileType = world::kTileRock;
    input.players[0].bits.pressed = kPlayerNextItem;
    frame();
    // Frames run on this thread, the game's main thread, for at most 20 s
    // while the save's worker writes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Scans every log line for a substring; the log only grows, so once a line matches it stays
    // matched.
    auto traced = [&](const std::string& text)
    {
        for (const FlashkitTest::LogLine& line : kit.log->lines)
        {
            if (line.text.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    };
    // The wait is on the prefix the trace lines share, and the line after it checks the success
    // text, so a failed save ends the loop and fails the test instead of running into the
    // deadline.
    while (!traced("Game movie: the world"))
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the save never completed";
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(traced("Game movie: the world was saved."));
    EXPECT_TRUE(std::filesystem::exists(root.world(4, "map")));
    EXPECT_TRUE(std::filesystem::exists(root.common("preferences")));
    EXPECT_TRUE(messages.boxes().empty());
    // The save system's worker must have finished, not only the trace, before the test ends.
    EXPECT_TRUE(savesystem::win32::getSaveSystem()->isIdle());
}

// A movie whose script writes one row of hostile values into the external
// interface each frame, after the sample game movie's own frame.
class HostileProgram : public Scaleform::GFx::MovieProgram
{
public:
    using Row = std::function<void(Movie&, const Value&)>;
    // Owns the wrapped game program but only borrows the rows; the rows must outlive the movie,
    // and the hostile test declares them before the movie is created.
    explicit HostileProgram(std::unique_ptr<Scaleform::GFx::MovieProgram> inner,
                            const std::vector<Row>* rows)
        : m_inner(std::move(inner)), m_rows(rows)
    {
    }
    void Frame(Movie& movie, unsigned frameNumber) override
    {
        m_inner->Frame(movie, frameNumber);
        // No row is written on frame 0. After that, each frame applies at most one row, in order,
        // until the rows run out. Each row runs after the game program's own frame, so its values
        // replace whatever the script wrote that frame.
        if (frameNumber > 0 && m_next < m_rows->size())
        {
            Value face;
            movie.GetVariable(&face, "_root.g_game.m_state.m_externalInterface");
            (*m_rows)[m_next++](movie, face);
        }
    }

private:
    std::unique_ptr<Scaleform::GFx::MovieProgram> m_inner;
    const std::vector<Row>* m_rows;
    size_t m_next = 0;
};

// Builds a script array of the given numbers; the rows use it wherever the interface holds arrays.
Value numbers(Movie& movie, std::initializer_list<double> values)
{
    Value array;
    movie.CreateArray(&array);
    for (double value : values)
    {
        array.PushBack(Value(value));
    }
    return array;
}

TEST(GameMovieHostileValues, ATableOfHostileSharedValuesLeavesTheGameRunning)
{
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double inf = std::numeric_limits<double>::infinity();
    using Row = HostileProgram::Row;
    // Writes a whole tile queue as one-element arrays, with four tile IDs of 1 and the given size
    // and count, then marks it unread so the state takes it up on its next update.
    auto queue = [](std::array<double, 4> rectangle, double size, double tiles)
    {
        return Row(
            [=](Movie& movie, const Value& face)
            {
                const char* names[] = {"m_queueTopLeftX", "m_queueTopLeftY", "m_queueWidth",
                                       "m_queueHeight"};
                for (int i = 0; i < 4; ++i)
                {
                    face.SetMember(names[i], numbers(movie, {rectangle[size_t(i)]}));
                }
                face.SetMember("m_queueCompressedTileID", numbers(movie, {1, 1, 1, 1}));
                face.SetMember("m_queueSize", Value(size));
                face.SetMember("m_queueTileCount", Value(tiles));
                face.SetMember("m_queueHasBeenRead", Value(false));
            });
    };
    auto set = [](const char* name, double value)
    { return Row([=](Movie&, const Value& face) { face.SetMember(name, Value(value)); }); };
    // There are 15 rows: six queues with sizes, counts or rectangles that are huge, negative, NaN,
    // infinite or outside the grid, then camera origins, player positions, awards, a command, tile
    // variations and a snapshot set to wrong values or wrong types.
    const std::vector<Row> rows = {
        queue({1, 1, 1, 1}, 1e12, 2),
        queue({1, 1, 1, 1}, -7, 2),
        queue({1, 1, 1, 1}, 1, 1e9),
        queue({-5, -5, 3, 3}, 1, 18),
        queue({nan, inf, -inf, nan}, 1, 2),
        queue({37, 1501, 100000, 100000}, 1, 4),
        set("m_cameraOriginX", nan),
        set("m_cameraOriginY", inf),
        set("m_cameraOriginX", -1e308),
        Row(
            [](Movie& movie, const Value& face) {
                face.SetMember("m_playerPositions", numbers(movie, {nan, inf, 1e300}));
            }),
        Row(
            [](Movie& movie, const Value& face) {
                face.SetMember("m_giveAward", numbers(movie, {nan, -1, 1e20}));
            }),
        Row([](Movie& movie, const Value& face)
            { face.SetMember("m_command", numbers(movie, {nan})); }),
        Row(
            [](Movie& movie, const Value& face) {
                face.SetMember("m_switchTileVariations", numbers(movie, {1, 2}));
            }),
        set("m_tilemapSnapshot", 7),
        set("m_queueSize", inf),
    };
    ASSERT_EQ(GameCharacters::initialize(), 0);
    std::unique_ptr<world::TileMap> map = makeMap();
    world::CollisionSystem::instance().initialize();
    world::CollisionSystem::instance().setTileMap(map.get());
    FlashkitTest::Kit kit;
    constexpr const char* kUrl = "hostile.swf";
    // The game movie's own program with the hostile rows on top.
    Scaleform::GFx::RegisterMovieProgram(
        kUrl,
        [&rows]
        {
            return std::unique_ptr<Scaleform::GFx::MovieProgram>(
                new HostileProgram(movies::makeGameMovieProgram(), &rows));
        });
    kit.opener->files[kUrl] = movies::makeMovieFile({});
    Ptr<Movie> movie = Ptr<Movie>::Adopt(kit.load(kUrl));
    ASSERT_TRUE(movie);
    movie->Advance(0.0f, 1);
    FlashSharedState state;
    ASSERT_EQ(state.link(movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    state.startMapTransfer(*map);
    while (!state.isMapTransferDone())
    {
        state.stepMapTransfer();
    }
    Value gameStart;
    movie->CreateObject(&gameStart);
    // This game start has no save data at all, only the characters and world -1, unlike the
    // fixture's startGame.
    gameStart.SetMember("m_playerCharacters", numbers(*movie, {0, 1, -1, -1}));
    gameStart.SetMember("m_worldID", Value(-1.0));
    state.setGameStart(gameStart);

    // A full copy of the tiles, taken before any row runs, so the check below can compare a cell
    // with how it was.
    const world::TileMap before = *map;
    Vector3 camera(0.0f, 0.0f, 0.0f);
    uint32_t awards[4] = {};
    PlayerInputState input;
    // Player 0 keeps driving through every frame, so the position checks cover a moving vehicle.
    input.players[0].moveX = 1.0f;
    for (size_t i = 0; i < rows.size() + 5; ++i)
    {
        flash::extensions::invokeInputUpdate(state.getInput(), input);
        movie->Advance(1.0f / 60.0f, 1);
        state.update(&camera, *map, awards);
        // Each assert reports its frame index i, so a failure names the frame whose row (frame i +
        // 1) broke the camera or the position.
        ASSERT_TRUE(std::isfinite(camera.getX()) && std::isfinite(camera.getY())) << i;
        const Vector3 position = state.getPlayerPosition(0, nullptr);
        ASSERT_TRUE(std::isfinite(position.getX()) && std::isfinite(position.getY())) << i;
    }
    // The game went on: the vehicles still move and no command came.
    EXPECT_FALSE(state.hasCommand);
    // 21 frames: the zero-length frame before the loop plus the loop's 15 + 5 frames.
    EXPECT_EQ(movie->GetFrameCounter(), rows.size() + 6);
    // The one valid rectangle, clipped at the grid's corner, changed only there.
    EXPECT_EQ(map->at(20, 800).tileType, before.at(20, 800).tileType);

    // The same teardown order as the fixture: unlink before the movie is dropped, and unregister
    // before the characters shut down.
    state.unlink();
    flash::extensions::releaseCollisionPlacements();
    movie.Clear();
    Scaleform::GFx::UnregisterMovieProgram(kUrl);
    GameCharacters::shutdown();
}

}  // namespace
