// The shared state with the game movie: the link and its member check, the
// frame's exchange (players, awards, tile variations, snapshots, the tile-change
// queue, camera, commands), hostile values from the movie, and the native save
// functions with their completions.
#include "src/flash/flash_shared_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/world/world_tile_map.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"
#include "tests/src/flash/flash_test_movie.h"
#include "tests/src/savesystem/savesystem_test_support.h"

namespace
{

using namespace FlashTest;
using PlinthTest::PrintCapture;
using Vectormath::Scalar::Aos::Vector3;

// SetUp stores the external interface object under this movie path, and every test reads and
// writes that object through set and get.
constexpr const char* kInterface = "_root.g_game.m_state.m_externalInterface";

// Records the arguments of each call.
class RecordingFunction : public Scaleform::GFx::FunctionHandler
{
public:
    // Copies each of the params.ArgCount arguments into a new vector and appends it, so
    // calls.size() counts the calls and calls[i] holds the i-th call's arguments in order.
    void Call(const Params& params) override
    {
        std::vector<Value> args;
        for (unsigned i = 0; i < params.ArgCount; ++i)
        {
            args.push_back(params.pArgs[i]);
        }
        calls.push_back(args);
    }
    // The tests read calls[k][0] as the single argument a save completion passes back, a bool for
    // success.
    std::vector<std::vector<Value>> calls;
};

// Counts the calls of set(row, tile, zone) on a column.
class ColumnSet : public Scaleform::GFx::FunctionHandler
{
public:
    // Ignores its arguments and only counts, so any call on any column adds one.
    void Call(const Params&) override { ++count; }
    // SetUp makes one handler and gives it to every column's set function, so this total adds up
    // over all columns and must be zeroed by hand before a frame is measured.
    int count = 0;
};

// Pushes the elements in the given order into a new movie array; an empty list gives an empty
// array, which is how the queue arrays and m_switchTileVariations start.
Value array(Movie& movie, std::initializer_list<Value> elements)
{
    Value result;
    movie.CreateArray(&result);
    for (const Value& element : elements)
    {
        result.PushBack(element);
    }
    return result;
}

// The game movie's external interface with every member the game needs, its
// queue empty, two players at (100, 200) and (300, 400).
class SharedStateTest : public ::testing::Test
{
protected:
    // Also run again for each row of the hostile-values test, so it replaces the map with a
    // freshly reset one and puts a new interface object at kInterface. Cells that nothing writes
    // keep the tile type reset gives them, which the tests compare as 254.
    void SetUp() override
    {
        map = std::make_unique<world::TileMap>();
        map->reset();
        Movie& movie = *script.movie;
        defineClass(movie, "com.orevault.ExternalInterface");
        Value prototype;
        movie.GetVariable(&prototype, "com.orevault.ExternalInterface.prototype");
        movie.CreateObject(&object, "com.orevault.ExternalInterface");
        movie.SetVariable(kInterface, object);
        set("m_queueSize", N(0));
        set("m_queueTileCount", N(0));
        set("m_queueHasBeenRead", B(false));
        // An empty object is enough for m_input here; no test reads anything from it.
        Value input;
        movie.CreateObject(&input);
        set("m_input", input);
        set("m_bindControls", B(false));
        set("m_cameraOriginX", N(10));
        set("m_cameraOriginY", N(20));
        set("m_gameStart", Value::Null());
        set("m_saveSystemBusy", B(false));
        // One column object per world::kTileMapColumns, each with a set member backed by the
        // shared counting handler, so a snapshot restore can be measured by how often set is
        // called.
        Value tilemap;
        movie.CreateArray(&tilemap);
        // Adopt takes over the new handler so columnSet owns it for the fixture's life.
        columnSet = Ptr<ColumnSet>::Adopt(new ColumnSet());
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            Value column;
            movie.CreateObject(&column);
            Value set;
            movie.CreateFunction(&set, columnSet.GetPtr());
            column.SetMember("set", set);
            tilemap.PushBack(column);
        }
        set("m_tilemap", tilemap);
        set("m_tilemapSnapshot", N(0));
        set("m_isMiniMapVisible", B(true));
        set("m_miniMapUpgradeLevel", N(2.7));
        set("m_giveAward", array(movie, {N(0), N(0), N(0), N(0)}));
        set("m_switchTileVariations", array(movie, {}));
        set("m_command", Value::Null());
        set("m_playerPositions",
            array(movie, {N(100), N(200), N(300), N(400), N(0), N(0), N(0), N(0)}));
        set("m_playerColors", array(movie, {N(0xFF0000), N(0x00FF00), N(0), N(0)}));
        set("m_playerActive", array(movie, {N(1), N(1), N(0), N(0)}));
        // The queue's rectangle arrays and its tile array start empty to match m_queueSize 0.
        for (const char* name : {"m_queueTopLeftX", "m_queueTopLeftY", "m_queueWidth",
                                 "m_queueHeight", "m_queueCompressedTileID"})
        {
            set(name, array(movie, {}));
        }
    }

    void set(const char* name, const Value& value) { object.SetMember(name, value); }
    Value get(const char* name)
    {
        Value value;
        object.GetMember(name, &value);
        return value;
    }
    // Writes a queue of one rectangle: rectangle holds x, y, width and height, each wrapped in a
    // one-element array, so it needs at least four values. tiles holds a tile type and a zone per
    // cell, and m_queueTileCount is the count of those numbers, not of cells. The read flag is
    // cleared so update sees a new queue, and size may be overridden to test refused counts.
    void setQueue(std::vector<double> rectangle, std::vector<double> tiles, double size = 1)
    {
        Movie& movie = *script.movie;
        const char* names[] = {"m_queueTopLeftX", "m_queueTopLeftY", "m_queueWidth",
                               "m_queueHeight"};
        for (int i = 0; i < 4; ++i)
        {
            set(names[i], array(movie, {N(rectangle[i])}));
        }
        Value tileArray = array(movie, {});
        for (double tile : tiles)
        {
            tileArray.PushBack(N(tile));
        }
        set("m_queueCompressedTileID", tileArray);
        set("m_queueSize", N(size));
        set("m_queueTileCount", N(double(tiles.size())));
        set("m_queueHasBeenRead", B(false));
    }
    // One frame of the exchange: the camera is written through the pointer and awards are
    // accumulated into the fixture's array.
    void update() { state.update(&camera, *map, awards); }

    ScriptedMovie script;
    Value object;
    Ptr<ColumnSet> columnSet;
    std::unique_ptr<world::TileMap> map;
    FlashSharedState state;
    // Reset to (5, 6) before each hostile row, so a finite result after those frames shows update
    // wrote a finite value or left it alone.
    Vector3 camera{0.0f, 0.0f, 0.0f};
    // Four counters, one per award, that update adds the movie's awards to.
    uint32_t awards[4] = {};
};

TEST_F(SharedStateTest, LinkChecksEveryMemberTheGameNeeds)
{
    // A null movie is refused with PE_NULL_POINTER and leaves the state unlinked.
    EXPECT_EQ(state.link(nullptr, map.get()), Plinth::PE_NULL_POINTER);
    EXPECT_FALSE(state.isLinked());

    // A successful link attaches SharedStateASUserData to the object and puts beginSave on the
    // class prototype; unlink takes the user data off again.
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(state.isLinked());
    EXPECT_NE(flash::getUserData<flash::SharedStateASUserData>(object), nullptr);
    Value beginSave;
    script.movie->GetVariable(&beginSave, "com.orevault.ExternalInterface.prototype.beginSave");
    EXPECT_TRUE(beginSave.IsFunction());
    state.unlink();
    EXPECT_EQ(flash::getUserData<flash::SharedStateASUserData>(object), nullptr);

    const char* members[] = {
        "m_queueSize",           "m_queueTileCount", "m_queueHasBeenRead",     "m_input",
        "m_bindControls",        "m_cameraOriginX",  "m_cameraOriginY",        "m_gameStart",
        "m_saveSystemBusy",      "m_tilemap",        "m_tilemapSnapshot",      "m_isMiniMapVisible",
        "m_miniMapUpgradeLevel", "m_giveAward",      "m_switchTileVariations", "m_command",
    };
    // Each member in turn is made undefined while the others keep their values, so each failure
    // belongs to exactly that member; kept restores it before the next one.
    for (const char* name : members)
    {
        const Value kept = get(name);
        set(name, Value());
        PrintCapture capture;
        EXPECT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_RESOURCE_UNAVAILABLE)
            << name;
        EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR,
                                     "FlashSharedState: Failed to link all necessary variables to "
                                     "Scaleform file."))
            << name;
        // The link stays: the caller decides.
        EXPECT_TRUE(state.isLinked());
        // Unlinks each time, because a failed link still leaves the state linked.
        state.unlink();
        set(name, kept);
    }
    set("m_switchTileVariations", N(1));
    // A member that exists but has the wrong kind, a number where an array is needed, fails the
    // link as well.
    EXPECT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_RESOURCE_UNAVAILABLE);
}

TEST_F(SharedStateTest, UpdateReadsPlayersCameraAwardsAndVariations)
{
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    set("m_giveAward", array(*script.movie, {N(4), N(0), N(1), N(0)}));
    // Awards add up: the existing 2 plus the movie's 4 gives 6, and the movie's array is zeroed
    // after reading so the same award is not given twice.
    awards[0] = 2;
    Value entry;
    script.movie->CreateObject(&entry);
    // The test expects this entry to give the cell holding tile 91 the sprite of
    // questTileVariation(91, 1), so the fractional variation 1.9 counts as 1. The number 5 after
    // it is no object and is passed over, and the array is emptied afterwards.
    entry.SetMember("tileID", N(91 + 256));
    entry.SetMember("variationID", N(1.9));
    set("m_switchTileVariations", array(*script.movie, {entry, N(5)}));
    // The cell gets both setTile and an explicit tileType so it holds tile 91 before the switch.
    map->at(3, 400).setTile(91, 1);
    map->at(3, 400).tileType = 91;
    update();

    EXPECT_EQ(awards[0], 6u);
    EXPECT_EQ(awards[1], 0u);
    EXPECT_EQ(awards[2], 1u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        Value element;
        get("m_giveAward").GetElement(i, &element);
        EXPECT_EQ(number(element), 0.0);
    }
    EXPECT_EQ(get("m_switchTileVariations").GetArraySize(), 0u);
    const world::TileVariation expected = world::questTileVariation(91, 1);
    EXPECT_EQ(map->at(3, 400).spriteId, expected.spriteId);

    // The camera takes the movie's origin with y negated: (10, 20) becomes (10, -20); player
    // positions flip the same way, (300, 400) to (300, -400).
    EXPECT_EQ(camera.getX(), 10.0f);
    EXPECT_EQ(camera.getY(), -20.0f);
    EXPECT_TRUE(state.isPlayerActive(1));
    EXPECT_FALSE(state.isPlayerActive(2));
    int32_t color = 0;
    const Vector3 position = state.getPlayerPosition(1, &color);
    EXPECT_EQ(position.getX(), 300.0f);
    EXPECT_EQ(position.getY(), -400.0f);
    EXPECT_EQ(color, 0x00FF00);
    EXPECT_TRUE(state.isMiniMapVisible());
    // Level 2.7 comes back as 2, so the fraction is dropped.
    EXPECT_EQ(state.getMiniMapUpgradeLevel(), 2);
}

TEST_F(SharedStateTest, CommandsAreTakenOrLeftAlone)
{
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    set("m_command", array(*script.movie, {N(2)}));
    update();
    EXPECT_FALSE(state.hasCommand);
    EXPECT_TRUE(get("m_command").IsArray());

    PrintCapture capture;
    set("m_command", array(*script.movie, {N(3), B(true), B(false)}));
    update();
    EXPECT_TRUE(state.hasCommand);
    EXPECT_EQ(state.command, FlashSharedState::kCommandMainMenu);
    EXPECT_TRUE(state.playCredits);
    EXPECT_FALSE(state.skipWarnings);
    EXPECT_TRUE(get("m_command").IsNull());
    EXPECT_TRUE(capture.contains(Plinth::PRINT_TRACE,
                                 "FlashSharedState::mainMenuCommand: playCredits=yes "
                                 "skipWarnings=no\n"));

    set("m_command", array(*script.movie, {N(1)}));
    update();
    EXPECT_EQ(state.command, FlashSharedState::kCommandQuit);
    // A new link starts without a command.
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    EXPECT_FALSE(state.hasCommand);
}

TEST_F(SharedStateTest, TheQueueIsAppliedOnceInItsCellOrder)
{
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    // Size 0 is never read, whatever the flag says.
    setQueue({5, 300, 2, 3}, {1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1}, 0);
    update();
    EXPECT_EQ(map->at(5, 300).tileType, 254);
    EXPECT_FALSE(get("m_queueHasBeenRead").GetBool());

    // A width of 2 and a height of 3 give six cells, filled column by column with y advancing
    // first: (5, 300) to (5, 302), then (6, 300) to (6, 302). Each pair is the tile type and then
    // the zone, so (5, 302) gets type 12 in zone 2.
    setQueue({5, 300, 2, 3}, {10, 1, 11, 1, 12, 2, 13, 1, 14, 1, 15, 3});
    update();
    EXPECT_EQ(map->at(5, 300).tileType, 10);
    EXPECT_EQ(map->at(5, 301).tileType, 11);
    EXPECT_EQ(map->at(5, 302).tileType, 12);
    EXPECT_EQ(map->at(5, 302).zone, 2);
    EXPECT_EQ(map->at(6, 300).tileType, 13);
    EXPECT_EQ(map->at(6, 302).tileType, 15);
    EXPECT_TRUE(get("m_queueHasBeenRead").GetBool());

    // Not applied again.
    map->at(5, 300).tileType = 7;
    update();
    EXPECT_EQ(map->at(5, 300).tileType, 7);
}

TEST_F(SharedStateTest, SnapshotRequestsSaveOrRestoreTheMap)
{
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    // 1: the snapshot is saved and a pending queue applied in the same frame.
    map->at(8, 500).tileType = 20;
    set("m_tilemapSnapshot", N(1));
    setQueue({9, 500, 1, 1}, {30, 2});
    update();
    EXPECT_EQ(number(get("m_tilemapSnapshot")), 0.0);
    EXPECT_EQ(map->snapshot[world::TileMap::index(8, 500)].tileType, 20);
    EXPECT_EQ(map->at(9, 500).tileType, 30);

    // 2: restored, the transfer restarted, the queue left for the next frame.
    map->at(8, 500).tileType = 21;
    set("m_tilemapSnapshot", N(2));
    setQueue({9, 501, 1, 1}, {31, 2});
    columnSet->count = 0;
    update();
    EXPECT_EQ(map->at(8, 500).tileType, 20);
    EXPECT_EQ(columnSet->count, int(world::kTileMapRows));
    EXPECT_FALSE(state.isMapTransferDone());
    // The queue set with the restore is held back and only applied on the following update.
    EXPECT_EQ(map->at(9, 501).tileType, 254);
    update();
    EXPECT_EQ(map->at(9, 501).tileType, 31);
}

// Values the movie may hold that the game must survive: each row's frame
// changes no cell it should not and the next frame still runs.
TEST_F(SharedStateTest, HostileValuesFromTheMovieAreCheckedAndTheGameGoesOn)
{
    // One hostile case: a label for failure messages and an arrangement applied after linking.
    struct Row
    {
        const char* what;
        std::function<void()> arrange;
    };
    Movie& movie = *script.movie;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Row> rows = {
        // The queue's counts.
        {"33 rectangles",
         [&] {
             setQueue({1, 1, 1, 1}, {1, 1}, 33);
         }},
        {"a negative rectangle count",
         [&] {
             setQueue({1, 1, 1, 1}, {1, 1}, -1);
         }},
        {"a rectangle count of 2^32 + 1",
         [&] {
             // 2^32 + 1 would become 1 if it were cut to 32 bits, a count that looks valid; the
             // row checks it is not taken that way.
             setQueue({1, 1, 1, 1}, {1, 1}, 4294967297.0);
         }},
        {"a negative tile count",
         [&]
         {
             setQueue({1, 1, 1, 1}, {1, 1});
             set("m_queueTileCount", N(-4));
         }},
        {"a tile count past the buffer",
         [&]
         {
             setQueue({1, 1, 1, 1}, {1, 1});
             set("m_queueTileCount", N(228306));
         }},
        {"a tile count past the array",
         [&]
         {
             setQueue({1, 1, 1, 1}, {1, 1});
             set("m_queueTileCount", N(5000));
         }},
        // The queue's rectangles.
        {"a negative corner",
         [&] {
             setQueue({-3, -2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1});
         }},
        {"a corner outside the grid",
         [&] {
             setQueue({40, 2000, 1, 1}, {1, 1});
         }},
        {"a huge width",
         [&] {
             setQueue({1, 1, 2147483647, 1}, {1, 1});
         }},
        {"a negative height",
         [&] {
             setQueue({1, 1, 1, -1}, {1, 1});
         }},
        {"a rectangle without its tiles",
         [&] {
             // A 10 by 10 rectangle needs 100 type-and-zone pairs, but only two are given.
             setQueue({1, 1, 10, 10}, {1, 1, 1, 1});
         }},
        {"NaN and infinite corners",
         [&] {
             setQueue({nan, inf, 1, 1}, {1, 1});
         }},
        {"queue arrays that are no arrays",
         [&]
         {
             setQueue({1, 1, 1, 1}, {1, 1});
             set("m_queueTopLeftX", N(3));
             set("m_queueCompressedTileID", Value("tiles"));
         }},
        // The camera.
        {"a NaN camera", [&] { set("m_cameraOriginX", N(nan)); }},
        {"an infinite camera", [&] { set("m_cameraOriginY", N(-inf)); }},
        {"a camera beyond a float", [&] { set("m_cameraOriginX", N(1e300)); }},
        {"a camera of text", [&] { set("m_cameraOriginX", Value("left")); }},
        // Players, awards, variations and commands.
        {"player positions past a float",
         [&] {
             set("m_playerPositions", array(movie, {N(1e300), N(nan), N(inf)}));
         }},
        {"player arrays that are no arrays", [&] { set("m_playerActive", N(1)); }},
        {"awards that are no array", [&] { set("m_giveAward", Value("all")); }},
        {"a short award array", [&] { set("m_giveAward", array(movie, {N(1)})); }},
        {"variation switches that are no objects",
         [&] {
             set("m_switchTileVariations", array(movie, {N(1), Value::Null(), Value("x")}));
         }},
        {"a command of text", [&] { set("m_command", Value("quit")); }},
        {"an empty command array", [&] { set("m_command", array(movie, {})); }},
        {"a snapshot request of NaN", [&] { set("m_tilemapSnapshot", N(nan)); }},
    };
    for (const Row& row : rows)
    {
        // Each row starts from a fresh fixture and a new link, so one row's changes cannot hide or
        // cause another row's result.
        SetUp();
        PrintCapture capture;
        ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR) << row.what;
        // A full copy of the map, so the check below compares against the map as linked, not as
        // after the first frame.
        const world::TileMap before = *map;
        row.arrange();
        camera = Vector3(5.0f, 6.0f, 0.0f);
        // Two frames: the first meets the hostile values and the second shows the exchange still
        // runs after them, for example after a refused queue has been marked read.
        update();
        update();
        EXPECT_TRUE(std::isfinite(camera.getX()) && std::isfinite(camera.getY())) << row.what;
        int32_t color = 0;
        const Vector3 position = state.getPlayerPosition(0, &color);
        EXPECT_TRUE(std::isfinite(position.getX()) && std::isfinite(position.getY())) << row.what;
        // Cells outside the rows' rectangles inside the grid stay as they were.
        EXPECT_EQ(map->at(20, 1000).tileType, before.at(20, 1000).tileType) << row.what;
        EXPECT_FALSE(state.hasCommand) << row.what;
        state.unlink();
    }

    // Player indices outside 0 ... 3 are no players.
    for (int32_t player : {-1, 4, 100, std::numeric_limits<int32_t>::min()})
    {
        // Color starts at 7 so the check proves getPlayerPosition overwrote it with 0.
        int32_t color = 7;
        const Vector3 position = state.getPlayerPosition(player, &color);
        EXPECT_EQ(position.getX(), 0.0f);
        EXPECT_EQ(color, 0);
        EXPECT_FALSE(state.isPlayerActive(player));
    }
}

TEST_F(SharedStateTest, ARefusedQueueIsReportedOnceAndTakenAsRead)
{
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    PrintCapture capture;
    // 33 rectangles are refused; after two frames the queue is still marked read, and cell (1, 1)
    // keeps its reset type 254.
    setQueue({1, 1, 1, 1}, {9, 1}, 33);
    update();
    update();
    EXPECT_TRUE(get("m_queueHasBeenRead").GetBool());
    EXPECT_EQ(map->at(1, 1).tileType, 254);
    // find equal to rfind means readTileQueue appears at most once among the warnings, so the
    // second frame does not report the same queue again.
    EXPECT_EQ(capture.text(Plinth::PRINT_WARNING).find("readTileQueue"),
              capture.text(Plinth::PRINT_WARNING).rfind("readTileQueue"));
}

TEST_F(SharedStateTest, WritePreferencesCallsBackOnTheNextUpdate)
{
    // Registers the save system that the native save functions hand their work to; it must not be
    // idle right after the call and must be idle after the completion runs.
    savesystem::win32::SaveSystem& saveSystem = savesystem::win32::registerSaveSystem();
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    auto callback = Ptr<RecordingFunction>::Adopt(new RecordingFunction());
    Value function;
    script.movie->CreateFunction(&function, callback.GetPtr());
    Value preferences;
    script.movie->CreateObject(&preferences);
    callVoid(object, "writePreferencesSaveData", {preferences, function});
    // The completion does not run inside writePreferencesSaveData; it waits for the next update,
    // which calls it once with true.
    EXPECT_TRUE(callback->calls.empty());
    EXPECT_FALSE(saveSystem.isIdle());
    update();
    ASSERT_EQ(callback->calls.size(), 1u);
    ASSERT_EQ(callback->calls[0].size(), 1u);
    EXPECT_TRUE(callback->calls[0][0].IsBool() && callback->calls[0][0].GetBool());
    EXPECT_TRUE(saveSystem.isIdle());

    // Called on anything but the linked object, the functions do nothing.
    Value stranger;
    // A second instance of the same class shares the prototype's functions but not the user data,
    // so the calls are refused with a warning and the callback count stays at one.
    script.movie->CreateObject(&stranger, "com.orevault.ExternalInterface");
    PrintCapture capture;
    callVoid(stranger, "writePreferencesSaveData", {preferences, function});
    callVoid(stranger, "beginSave", {});
    update();
    EXPECT_EQ(callback->calls.size(), 1u);
    EXPECT_TRUE(saveSystem.isIdle());
    EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, "not the linked external interface"));
}

TEST_F(SharedStateTest, ACompletionPostedBeforeAnUnlinkRunsAtTheNextLinksUpdate)
{
    savesystem::win32::SaveSystem& saveSystem = savesystem::win32::registerSaveSystem();
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    auto callback = Ptr<RecordingFunction>::Adopt(new RecordingFunction());
    Value function;
    script.movie->CreateFunction(&function, callback.GetPtr());
    // An undefined preferences value is enough to post a completion here.
    callVoid(object, "writePreferencesSaveData", {Value(), function});
    // The completion is kept across the unlink and runs at the first update after the next link,
    // which leaves the save system idle.
    state.unlink();
    EXPECT_TRUE(callback->calls.empty());
    EXPECT_FALSE(saveSystem.isIdle());

    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    update();
    EXPECT_EQ(callback->calls.size(), 1u);
    EXPECT_TRUE(saveSystem.isIdle());
}

TEST_F(SharedStateTest, BeginSaveWritesTheCommonFilesAndTheWorldThenCallsBack)
{
    // SaveRoot provides the directories behind root.common and root.world, and MessageRecorder
    // collects the message boxes a failed save shows.
    savetest::SaveRoot root;
    savetest::MessageRecorder messages;
    // GameCharacters must be initialized for the common files to be written, and is shut down at
    // the end.
    ASSERT_EQ(GameCharacters::initialize(), 0);
    ASSERT_EQ(state.link(script.movie.GetPtr(), map.get()), Plinth::PE_NO_ERROR);
    map->at(4, 700).tileType = 17;
    Movie& movie = *script.movie;
    auto callback = Ptr<RecordingFunction>::Adopt(new RecordingFunction());
    Value function;
    movie.CreateFunction(&function, callback.GetPtr());
    Value common;
    movie.CreateObject(&common);
    common.SetMember("m_preferences", flash::extensions::createPreferencesSaveData(
                                          serialization::Preferences{}, movie));
    const Value worldData =
        flash::extensions::createWorldSaveData(serialization::WorldProgress{}, movie);

    // Saving finishes asynchronously, so this runs update every millisecond until the callback has
    // been called the given number of times, stopped by RunWithTimeLimit if it never happens.
    auto waitForCallback = [&](size_t calls)
    {
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                while (callback->calls.size() < calls)
                {
                    update();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    };
    // The arguments are the world number, the common data holding m_preferences, the world data
    // and the callback. World 3 writes the common normal_characters file and world 3's map with no
    // message box.
    callVoid(object, "beginSave", {N(3), common, worldData, function});
    EXPECT_FALSE(savesystem::win32::getSaveSystem()->isIdle());
    waitForCallback(1);
    ASSERT_EQ(callback->calls[0].size(), 1u);
    EXPECT_TRUE(callback->calls[0][0].GetBool());
    EXPECT_TRUE(savesystem::win32::getSaveSystem()->isIdle());
    EXPECT_TRUE(std::filesystem::exists(root.common("normal_characters")));
    EXPECT_TRUE(std::filesystem::exists(root.world(3, "map")));
    EXPECT_TRUE(messages.boxes().empty());

    // A world number that is no number: world -1, which fails with its message.
    callVoid(object, "beginSave", {Value("three"), common, worldData, function});
    // The save fails, and the callback's false comes with exactly one message box.
    waitForCallback(2);
    EXPECT_FALSE(callback->calls[1][0].GetBool());
    EXPECT_EQ(messages.boxes().size(), 1u);
    EXPECT_TRUE(savesystem::win32::getSaveSystem()->isIdle());

    // Numbers that name no 32-bit world (NaN, as undefined + 1 gives it, an
    // infinity, 2^32 + 3) are world -1 too, never the world their low bits
    // would name: world 3 and world 0 keep their files.
    const auto stored = [&](int32_t world)
    {
        const std::filesystem::path path = root.world(world, "map");
        return std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    };
    const uintmax_t world3 = stored(3);
    const auto written = std::filesystem::last_write_time(root.world(3, "map"));
    size_t calls = 2;
    // 2^32 + 3 has the low bits of world 3 and -2^32 those of world 0, which is why both files are
    // checked: world 0 must not exist and world 3's size and write time must not change.
    for (double world :
         {std::nan(""), std::numeric_limits<double>::infinity(), 4294967296.0 + 3.0, -4294967296.0})
    {
        callVoid(object, "beginSave", {N(world), common, worldData, function});
        waitForCallback(++calls);
        EXPECT_FALSE(callback->calls.back()[0].GetBool()) << world;
    }
    EXPECT_EQ(stored(0), 0u) << "world 0 was written";
    EXPECT_EQ(stored(3), world3);
    EXPECT_EQ(std::filesystem::last_write_time(root.world(3, "map")), written)
        << "world 3 was written over";
    // Pairs with the initialize above.
    GameCharacters::shutdown();
}

}  // namespace
