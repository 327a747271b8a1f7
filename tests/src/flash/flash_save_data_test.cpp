/*
 * Checks the four save-data classes (character, preferences, quest and world) once they are linked
 * into a scripted movie. Each instance carries a native serialization record. Its setters convert
 * script numbers to integers keeping the low bits, its bit-set and array members check indices,
 * and class functions on the class object report array sizes. Instances built from native records
 * carry copies, and the records round-trip byte for byte through the payload encoders and
 * decoders. Roster arrays, the column-by-column TileMapTransfer, refused hostile calls and the
 * number conversion table are tested as well.
 */
#include "src/flash/flash_save_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "src/flash/flash_native_class.h"
#include "src/world/world_tile_map.h"
#include "support/PrintCapture.h"
#include "tests/src/flash/flash_test_movie.h"

namespace
{

using namespace FlashTest;
using namespace flash::extensions;
using PlinthTest::PrintCapture;

// Script paths of the four classes, used both to construct instances and to reach class functions.
constexpr const char* kCharacter = "com.orevault.savedata.CharacterSaveData";
constexpr const char* kPreferences = "com.orevault.savedata.PreferencesSaveData";
constexpr const char* kQuest = "com.orevault.savedata.QuestSaveData";
constexpr const char* kWorld = "com.orevault.savedata.WorldSaveData";

class FlashSaveDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Linking needs a movie, so a missing one stops the test before any class is linked.
        ASSERT_TRUE(script.movie);
        linkCharacterSaveData(*script.movie);
        linkPreferencesSaveData(*script.movie);
        linkQuestSaveData(*script.movie);
        linkWorldSaveData(*script.movie);
    }
    // Constructs through the linked script constructor, which attaches a fresh record.
    Value make(Movie& movie, const char* path)
    {
        Value instance;
        movie.CreateObject(&instance, path);
        return instance;
    }
    // P.name() on the class itself.
    double classFunction(const char* path, const char* name)
    {
        Value result;
        script.movie->Invoke((std::string(path) + "." + name).c_str(), &result, nullptr, 0);
        return number(result);
    }

    ScriptedMovie script;
};

TEST_F(FlashSaveDataTest, ClassFunctionsAnswerTheirSizes)
{
    struct Case
    {
        const char* path;
        const char* name;
        double size;
    };
    const Case cases[] = {
        {kCharacter, "MaxCargoTypes", 32}, {kCharacter, "MaxItemTypes", 32},
        {kCharacter, "MaxSpecials", 32},   {kQuest, "MaxMinerals", 128},
        {kWorld, "MaxAwards", 32},         {kWorld, "MaxCharacters", 32},
        {kWorld, "MaxFlags", 32},          {kWorld, "MaxPlayers", 4},
        {kWorld, "MaxQuests", 128},        {kWorld, "MaxShops", 32},
        {kWorld, "MaxSpecials", 32},
    };
    // Each size the class reports is checked against the expected count.
    for (const Case& c : cases)
    {
        EXPECT_EQ(classFunction(c.path, c.name), c.size) << c.path << "." << c.name;
    }
    // Class functions live on the class, not on its instances.
    script.run([&](Movie& movie)
               { EXPECT_TRUE(call(make(movie, kCharacter), "MaxCargoTypes").IsUndefined()); });
}

TEST_F(FlashSaveDataTest, SettersConvertNumbersToIntegersAndKeepTheLowBits)
{
    struct Case
    {
        const char* setter;
        const char* getter;
        double given;
        double readBack;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Worked cases for the 32-bit fields: 3.99 truncates to 3 and -0.5 to 0; -1 keeps its low 32
    // bits, all ones, giving 4294967295; 2^32 + 1 keeps 1. NaN, the infinities and 1e300 read back
    // 0, because numberToInteger maps them to INT64_MIN, whose low 32 bits are zero. For the
    // 64-bit money field, -1 becomes 2^64 − 1, which as a double rounds to 2^64, the same value
    // the literal 18446744073709551615.0 holds.
    const Case cases[] = {
        // unsigned 32-bit
        {"setHullLevel", "hullLevel", 3.99, 3},
        {"setHullLevel", "hullLevel", -0.5, 0},
        {"setHullLevel", "hullLevel", -1, 4294967295.0},
        {"setHullLevel", "hullLevel", 4294967297.0, 1},
        {"setHullLevel", "hullLevel", std::nan(""), 0},
        {"setHullLevel", "hullLevel", inf, 0},
        {"setHullLevel", "hullLevel", -inf, 0},
        {"setHullLevel", "hullLevel", 1e300, 0},
        {"setPlayTime", "playTime", 123456, 123456},
        // unsigned 64-bit: exact up to 2^53
        {"setMoney", "money", 9007199254740992.0, 9007199254740992.0},
        {"setMoney", "money", -1, 18446744073709551615.0},
    };
    script.run(
        [&](Movie& movie)
        {
            for (const Case& c : cases)
            {
                // A fresh character for each case, so no earlier setter affects the read-back.
                const Value character = make(movie, kCharacter);
                callVoid(character, c.setter, {N(c.given)});
                EXPECT_EQ(number(call(character, c.getter)), c.readBack)
                    << c.setter << " " << c.given;
            }
            const Value world = make(movie, kWorld);
            callVoid(world, "setDepth", {N(-1502)});
            EXPECT_EQ(number(call(world, "depth")), -1502);
            // 4294967295 keeps its low 32 bits, all ones, which a signed 32-bit field reads as -1.
            callVoid(world, "setGameType", {N(4294967295.0)});
            EXPECT_EQ(number(call(world, "gameType")), -1)
                << "signed fields keep the sign of the low bits";
        });
}

// Setters and getters that are missing an argument return undefined and change nothing, and unlike
// wrong-kind calls they print nothing.
TEST_F(FlashSaveDataTest, CallsWithTooFewArgumentsOrNoResultDoNothingSilently)
{
    PrintCapture prints;
    script.run(
        [&](Movie& movie)
        {
            const Value character = make(movie, kCharacter);
            callVoid(character, "setHullLevel", {N(7)});
            // A setter with no value neither writes nor returns anything, so the 7 set above
            // remains.
            EXPECT_TRUE(call(character, "setHullLevel").IsUndefined());
            EXPECT_EQ(number(call(character, "hullLevel")), 7);
            // With only the index given, the bit stays clear.
            callVoid(character, "setSpecialOwned", {N(3)});
            EXPECT_FALSE(call(character, "specialOwned", {N(3)}).GetBool());
            callVoid(character, "setCargoQuantity", {N(3)});
            EXPECT_EQ(number(call(character, "cargoQuantity", {N(3)})), 0);
            EXPECT_TRUE(call(character, "cargoQuantity").IsUndefined());
            const Value world = make(movie, kWorld);
            // Two of the three arguments, shop 1 and special 2 with no quantity, so nothing is
            // written.
            callVoid(world, "setShopSpecialQuantity", {N(1), N(2)});
            EXPECT_EQ(number(call(world, "shopSpecialQuantity", {N(1), N(2)})), 0);
        });
    EXPECT_EQ(prints.all(), "");
}

// The specials form one 32-bit word and wrap their index. The 128 minerals span four words, and an
// index picks word index / 32, bit index % 32.
TEST_F(FlashSaveDataTest, BitSetsWrapInOneWordAndSpanWordsInMany)
{
    script.run(
        [&](Movie& movie)
        {
            const Value character = make(movie, kCharacter);
            callVoid(character, "setSpecialOwned", {N(1), B(true)});
            EXPECT_TRUE(call(character, "specialOwned", {N(33)}).GetBool()) << "33 is bit 1";
            // Index arguments keep the low 32 bits of their integer.
            callVoid(character, "setCargoQuantity", {N(4294967296.0 + 3), N(8)});
            // 2^32 + 3 keeps its low 32 bits, 3, which is inside the cargo range.
            EXPECT_EQ(number(call(character, "cargoQuantity", {N(3)})), 8);
            // Clearing bit 33 clears bit 1, the same bit.
            callVoid(character, "setSpecialOwned", {N(33), B(false)});
            EXPECT_FALSE(call(character, "specialOwned", {N(1)}).GetBool());

            const Value quest = make(movie, kQuest);
            // Bit 70 is word 2, bit 6 (70 = 2·32 + 6); bit 6 of word 0 stays clear, as the next
            // check shows.
            callVoid(quest, "setMineralCollected", {N(70), B(true)});
            EXPECT_TRUE(call(quest, "mineralCollected", {N(70)}).GetBool());
            EXPECT_FALSE(call(quest, "mineralCollected", {N(6)}).GetBool());
            const serialization::Quest* record = getUserDataRecord<QuestSaveData>(quest);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->mineralCollected[2], 1u << 6);
        });
}

// Members whose conversion or copy rules differ from those of the plain integer setters.
TEST_F(FlashSaveDataTest, MembersWithTheirOwnRules)
{
    script.run(
        [&](Movie& movie)
        {
            const Value world = make(movie, kWorld);
            callVoid(world, "setLastPlayerCharacter", {N(2), N(17)});
            EXPECT_EQ(number(call(world, "lastPlayerCharacter", {N(2)})), 17);
            // A non-number value is not refused here: it stores 0.
            callVoid(world, "setLastPlayerCharacter", {N(2), Value("seven")});
            EXPECT_EQ(number(call(world, "lastPlayerCharacter", {N(2)})), 0);

            const Value preferences = make(movie, kPreferences);
            // Screen sizes are stored as value × 255, truncated: 0.5 gives 127.5, kept as 127, and
            // the getter divides by 255 again.
            callVoid(preferences, "setScreenWidth", {N(0.5)});
            EXPECT_EQ(getUserDataRecord<PreferencesSaveData>(preferences)->screenWidth, 127.0f);
            EXPECT_EQ(number(call(preferences, "screenWidth")), double(127.0f / 255.0f));
            // -1 × 255 = -255 keeps its low 32 bits as 2^32 − 255 = 4294967041, which is stored as
            // a float.
            callVoid(preferences, "setScreenHeight", {N(-1)});
            EXPECT_EQ(getUserDataRecord<PreferencesSaveData>(preferences)->screenHeight,
                      float(4294967041u));

            // A quest made by the movie's constructor starts with lastTransmission at -1.
            EXPECT_EQ(number(call(make(movie, kQuest), "lastTransmission")), -1);

            // quest(i) is a copy; setQuest copies back.
            const Value copy = call(world, "quest", {N(5)});
            callVoid(copy, "setActive", {B(true)});
            EXPECT_FALSE(getUserDataRecord<WorldSaveData>(world)->quest[5].active);
            callVoid(world, "setQuest", {N(5), copy});
            EXPECT_TRUE(call(call(world, "quest", {N(5)}), "active").GetBool());
            EXPECT_EQ(getUserDataRecord<WorldSaveData>(world)->quest[5].lastTransmission, 0)
                << "a world's quests start zeroed; only a quest made by a movie hears -1";
        });
}

TEST_F(FlashSaveDataTest, InstancesFromNativeRecordsCarryCopies)
{
    serialization::Character character{};
    character.hullLevel = 4;
    character.money = 1234567;
    script.run(
        [&](Movie& movie)
        {
            // createCharacterSaveData copies the native record into the instance, so setters on
            // the instance leave the caller's record as it was.
            const Value instance = createCharacterSaveData(character, movie);
            EXPECT_EQ(number(call(instance, "hullLevel")), 4);
            EXPECT_EQ(number(call(instance, "money")), 1234567);
            callVoid(instance, "setHullLevel", {N(9)});
        });
    EXPECT_EQ(character.hullLevel, 4u);

    // A movie without the class: an instance without a record.
    ScriptedMovie other;
    Value instance = createCharacterSaveData(character, *other.movie);
    EXPECT_TRUE(instance.IsObject());
    EXPECT_EQ(getUserDataRecord<CharacterSaveData>(instance), nullptr);
}

// Records with every member set through the movie's setters go through the
// save payloads and back into new instances byte for byte.
TEST_F(FlashSaveDataTest, RecordsRoundTripThroughTheSavePayloads)
{
    // Both buffers are sized for the world payload and reused for all three records; the character
    // and preferences checks compare only their own payload size.
    std::vector<uint8_t> first(serialization::kWorldProgressPayloadSize);
    std::vector<uint8_t> second(serialization::kWorldProgressPayloadSize);
    script.run(
        [&](Movie& movie)
        {
            const Value character = make(movie, kCharacter);
            callVoid(character, "setLocked", {B(true)});
            const char* levels[] = {"setHullLevel",      "setFuelTankLevel",   "setCargoBayLevel",
                                    "setSmelterLevel",   "setDrillSpeedLevel", "setTreadSpeedLevel",
                                    "setRotorSpeedLevel"};
            // Levels 1 to 7, one per setter, so each field ends with a distinct value.
            for (int i = 0; i < 7; ++i)
            {
                callVoid(character, levels[i], {N(i + 1)});
            }
            callVoid(character, "setPlayTime", {N(3600)});
            // Above 2^32, so the round trip covers the upper half of the 64-bit money field.
            callVoid(character, "setMoney", {N(98765432101.0)});
            callVoid(character, "setSpecialOwned", {N(31), B(true)});
            callVoid(character, "setSpecialEquipped", {N(4), B(true)});
            // Fills all 32 slots of both arrays, with cargo i·3 and item 255 − i, so item 31 reads
            // 224.
            for (int i = 0; i < 32; ++i)
            {
                callVoid(character, "setCargoQuantity", {N(i), N(i * 3)});
                callVoid(character, "setItemQuantity", {N(i), N(255 - i)});
            }
            serialization::encodeCharacter(*getUserDataRecord<CharacterSaveData>(character),
                                           first.data());
            serialization::Character decoded{};
            // decodeCharacter returns 0 on success; the rebuilt instance is then encoded again for
            // the byte comparison.
            ASSERT_EQ(serialization::decodeCharacter(first.data(), false, decoded), 0);
            const Value again = createCharacterSaveData(decoded, movie);
            serialization::encodeCharacter(*getUserDataRecord<CharacterSaveData>(again),
                                           second.data());
            EXPECT_EQ(
                std::memcmp(first.data(), second.data(), serialization::kCharacterPayloadSize), 0);
            EXPECT_EQ(number(call(again, "money")), 98765432101.0);
            EXPECT_EQ(number(call(again, "itemQuantity", {N(31)})), 224);
            EXPECT_TRUE(call(again, "specialOwned", {N(31)}).GetBool());

            const Value preferences = make(movie, kPreferences);
            callVoid(preferences, "setMasterVolume", {N(80)});
            callVoid(preferences, "setMusicVolume", {N(60)});
            callVoid(preferences, "setSoundVolume", {N(40)});
            callVoid(preferences, "setVoiceVolume", {N(20)});
            // 0.25 and 0.75 store 63 and 191 after the ×255 truncation, so screenHeight reads back
            // 191/255.
            callVoid(preferences, "setScreenWidth", {N(0.25)});
            callVoid(preferences, "setScreenHeight", {N(0.75)});
            serialization::encodePreferences(*getUserDataRecord<PreferencesSaveData>(preferences),
                                             first.data());
            serialization::Preferences decodedPreferences{};
            ASSERT_EQ(serialization::decodePreferences(first.data(), false, decodedPreferences), 0);
            const Value preferencesAgain = createPreferencesSaveData(decodedPreferences, movie);
            serialization::encodePreferences(
                *getUserDataRecord<PreferencesSaveData>(preferencesAgain), second.data());
            EXPECT_EQ(
                std::memcmp(first.data(), second.data(), serialization::kPreferencesPayloadSize),
                0);
            EXPECT_EQ(number(call(preferencesAgain, "screenHeight")), double(191.0f / 255.0f));

            const Value quest = make(movie, kQuest);
            callVoid(quest, "setActive", {B(true)});
            callVoid(quest, "setLastTransmission", {N(-7)});
            // Bits 127 and 0 are the last and first of the 128 minerals.
            callVoid(quest, "setMineralCollected", {N(127), B(true)});
            callVoid(quest, "setMineralCollected", {N(0), B(true)});

            const Value world = make(movie, kWorld);
            const char* fields[] = {"setGameType",
                                    "setDifficulty",
                                    "setPercentCompleted",
                                    "setPlayTime",
                                    "setDepth",
                                    "setNumMineralsCollected",
                                    "setNumMineralsTotal",
                                    "setBestMineralFound",
                                    "setMoneyEarned",
                                    "setLastTransmission",
                                    "setLastFacility",
                                    "setRadarLevel",
                                    "setDrillLevel"};
            // Values 2 to 14, so each field gets a distinct value.
            for (int i = 0; i < 13; ++i)
            {
                callVoid(world, fields[i], {N(i + 2)});
            }
            callVoid(world, "setFlag", {N(9), B(true)});
            callVoid(world, "setCharacterPermaDead", {N(30), B(true)});
            callVoid(world, "setAwardTriggered", {N(0), B(true)});
            for (int player = 0; player < 4; ++player)
            {
                callVoid(world, "setLastPlayerCharacter", {N(player), N(player * 7)});
            }
            // Shop s gets quantity s + 1 at special 31 − s, so shop 3 holds 4 at special 28.
            for (int shop = 0; shop < 32; ++shop)
            {
                callVoid(world, "setShopSpecialQuantity", {N(shop), N(31 - shop), N(shop + 1)});
            }
            // Slots 127 and 0 are the last and first quests; setQuest copies the quest record into
            // each.
            callVoid(world, "setQuest", {N(127), quest});
            callVoid(world, "setQuest", {N(0), quest});
            serialization::encodeWorldProgress(*getUserDataRecord<WorldSaveData>(world),
                                               first.data());
            auto decodedWorld = std::make_unique<serialization::WorldProgress>();
            ASSERT_EQ(serialization::decodeWorldProgress(first.data(), false, *decodedWorld), 0);
            const Value worldAgain = createWorldSaveData(*decodedWorld, movie);
            serialization::encodeWorldProgress(*getUserDataRecord<WorldSaveData>(worldAgain),
                                               second.data());
            // Compares the whole buffers, since both world encodings are written into them.
            EXPECT_EQ(first, second);
            EXPECT_EQ(number(call(worldAgain, "shopSpecialQuantity", {N(3), N(28)})), 4);
            const Value questAgain = call(worldAgain, "quest", {N(127)});
            EXPECT_EQ(number(call(questAgain, "lastTransmission")), -7);
            EXPECT_TRUE(call(questAgain, "mineralCollected", {N(127)}).GetBool());
        });
}

TEST_F(FlashSaveDataTest, RosterArraysCarryThirtyTwoCharactersAndReadBackWhatTheyHold)
{
    // A roster of 32 characters whose hullLevel equals their index.
    CharacterRoster roster;
    ASSERT_EQ(roster.resize(32), 0);
    for (uint32_t i = 0; i < 32; ++i)
    {
        roster[i] = serialization::Character{};
        roster[i].hullLevel = i;
    }
    PrintCapture prints;
    script.run(
        [&](Movie& movie)
        {
            const Value array = createCharacterArray(roster, movie);
            ASSERT_EQ(array.GetArraySize(), 32u);
            Value element;
            array.GetElement(31, &element);
            EXPECT_EQ(number(call(element, "hullLevel")), 31);
            // Changes only the element's own record; roster[31] keeps 31, which the shorter array
            // below copies into slot 0.
            callVoid(element, "setHullLevel", {N(100)});

            // A shorter array changes only its slots; a foreign element is skipped.
            Value shorter;
            movie.CreateArray(&shorter);
            shorter.PushBack(createCharacterSaveData(roster[31], movie));
            Value plain;
            movie.CreateObject(&plain);
            shorter.PushBack(plain);
            // readCharacterArray copies element i into roster slot i and returns how many it
            // copied. The plain object at index 1 is skipped with a warning, and roster[1] keeps
            // 1.
            EXPECT_EQ(readCharacterArray(roster, shorter), 1u);
            EXPECT_EQ(roster[0].hullLevel, 31u);
            EXPECT_EQ(roster[1].hullLevel, 1u);
            EXPECT_TRUE(prints.contains(1, "element 1 is not a CharacterSaveData"));

            // A longer array fills the roster and no more.
            array.SetElement(40, createCharacterSaveData(roster[0], movie));
            EXPECT_EQ(readCharacterArray(roster, array), 32u);
            EXPECT_EQ(roster[31].hullLevel, 100u);
            EXPECT_TRUE(prints.contains(1, "the roster keeps the first 32"));
        });
}

// Column objects that record every set(row, tile, zone) they get.
class ColumnSet : public Scaleform::GFx::FunctionHandler
{
public:
    // Counts every call and records the tile and zone only of calls for row 1501, so lastRows gets
    // one pair per column.
    void Call(const Params& params) override
    {
        ++calls;
        if (params.ArgCount == 3 && params.pArgs[0].GetNumber() == 1501)
        {
            lastRows.push_back({params.pArgs[1].GetNumber(), params.pArgs[2].GetNumber()});
        }
    }
    int calls = 0;
    std::vector<std::pair<double, double>> lastRows;
};

TEST_F(FlashSaveDataTest, TileMapGoesToTheMovieOneColumnPerStep)
{
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    // Row 1501 gets tile x + 10 in zone 3 in every column; the other rows stay as reset leaves
    // them.
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        map->at(x, 1501).setTile(static_cast<uint8_t>(x + 10), 3);
    }
    Scaleform::Ptr<ColumnSet> set = Scaleform::Ptr<ColumnSet>::Adopt(new ColumnSet());
    flash::TileMapTransfer transfer;
    EXPECT_TRUE(transfer.isDone()) << "idle when built";
    script.run(
        [&](Movie& movie)
        {
            Value columns;
            movie.CreateArray(&columns);
            // 38 column objects, each with the counting set function.
            for (int x = 0; x < 38; ++x)
            {
                Value column;
                movie.CreateObject(&column);
                flash::setFunction(movie, column, "set", *set);
                columns.PushBack(column);
            }
            transfer.start(columns, *map);
            // One call per row, for rows 0 to 1501, sends the first column before step is ever
            // called.
            EXPECT_EQ(set->calls, 1502) << "the first column goes inside start";
            // 37 more steps send the remaining columns, one each.
            for (int step = 1; step < 38; ++step)
            {
                EXPECT_FALSE(transfer.isDone());
                transfer.step();
            }
            EXPECT_TRUE(transfer.isDone());
            // A step after the transfer has ended sends nothing, so the total below stays 38 ×
            // 1502.
            transfer.step();
        });
    EXPECT_EQ(set->calls, 38 * 1502);
    ASSERT_EQ(set->lastRows.size(), 38u);
    // The last column is x = 37, so its row-1501 tile is 37 + 10 = 47, in zone 3.
    EXPECT_EQ(set->lastRows[37], std::make_pair(47.0, 3.0));

    // No array: reported, and the transfer ends instead of holding the game.
    PrintCapture prints;
    // A target that is not an array ends the transfer at once, with a warning.
    transfer.start(Value(1.0), *map);
    EXPECT_TRUE(transfer.isDone());
    EXPECT_TRUE(prints.contains(1, "'m_tilemap' is not an array"));
}

// Calls a movie could make by mistake or on purpose: each is refused with a
// warning naming the handler and the method, and leaves the record as it was.
TEST_F(FlashSaveDataTest, HostileCallsAreRefusedWithAWarningAndChangeNothing)
{
    struct Case
    {
        const char* method;
        std::vector<Value> args;
        const char* warning;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Every case is called on the same character. The record bytes must match the snapshot after
    // each call, and the result stays undefined. 2^32 + 40 keeps its low 32 bits, 40, which is
    // outside the range. 1e300 is finite but outside the 64-bit integer range, so index arguments
    // refuse it, whereas the value setters convert it to 0.
    const Case cases[] = {
        // wrong kinds
        {"setHullLevel",
         {Value("3")},
         "CharacterSaveDataMethods::setHullLevel: argument 0 is not a number"},
        {"setLocked", {N(1)}, "setLocked: argument 0 is not a boolean"},
        {"setSpecialOwned", {N(1), N(1)}, "argument 1 is not a boolean"},
        {"specialOwned", {Value()}, "argument 0 is not a number"},
        // indices: negative, huge, NaN, infinite
        {"cargoQuantity", {N(-1)}, "cargoQuantity: index -1 is outside 0 to 31"},
        {"setCargoQuantity", {N(32), N(5)}, "index 32 is outside 0 to 31"},
        {"setItemQuantity", {N(4294967296.0 + 40), N(5)}, "is outside 0 to 31"},
        {"setItemQuantity",
         {N(std::nan("")), N(5)},
         "argument 0 is not a finite number in the 64-bit range"},
        {"specialOwned", {N(inf)}, "argument 0 is not a finite number"},
        {"setSpecialOwned", {N(-inf), B(true)}, "argument 0 is not a finite number"},
        {"setItemQuantity", {N(1e300), N(5)}, "argument 0 is not a finite number"},
    };
    script.run(
        [&](Movie& movie)
        {
            const Value character = make(movie, kCharacter);
            const serialization::Character before =
                *getUserDataRecord<CharacterSaveData>(character);
            for (const Case& c : cases)
            {
                PrintCapture prints;
                Value result;
                character.Invoke(c.method, &result, c.args.data(), unsigned(c.args.size()));
                EXPECT_TRUE(result.IsUndefined()) << c.method;
                EXPECT_TRUE(prints.contains(1, c.warning)) << c.method << ": " << prints.all();
                EXPECT_EQ(std::memcmp(&before, getUserDataRecord<CharacterSaveData>(character),
                                      sizeof before),
                          0)
                    << c.method;
            }

            // Indices of the world's arrays and multi-word bit sets.
            const Value world = make(movie, kWorld);
            const Value quest = make(movie, kQuest);
            PrintCapture prints;
            // Shop index 32, special index -1 and player 4 each lie past or below their range, and
            // quest 128 is one past the 128 quests. None of these writes, so the world record
            // matches a zero-filled one.
            callVoid(world, "setShopSpecialQuantity", {N(32), N(0), N(1)});
            callVoid(world, "setShopSpecialQuantity", {N(0), N(-1), N(1)});
            callVoid(world, "setLastPlayerCharacter", {N(4), N(1)});
            EXPECT_TRUE(call(world, "quest", {N(128)}).IsUndefined());
            callVoid(world, "setQuest", {N(0), character});
            // setQuest needs a QuestSaveData, so a character or a number is refused.
            callVoid(world, "setQuest", {N(0), N(5)});
            // Bit 128 is one past the four words; 4294967295 keeps its low 32 bits and is refused,
            // not wrapped.
            callVoid(quest, "setMineralCollected", {N(128), B(true)});
            callVoid(quest, "setMineralCollected", {N(4294967295.0), B(true)});
            const serialization::WorldProgress empty{};
            EXPECT_EQ(std::memcmp(&empty, getUserDataRecord<WorldSaveData>(world), sizeof empty),
                      0);
            for (uint32_t word : getUserDataRecord<QuestSaveData>(quest)->mineralCollected)
            {
                EXPECT_EQ(word, 0u);
            }
            EXPECT_TRUE(prints.contains(1, "argument 1 is not a QuestSaveData"));
            EXPECT_TRUE(prints.contains(1, "bit 128 is outside 0 to 127"));
            EXPECT_TRUE(prints.contains(1, "bit 4294967295 is outside 0 to 127"));

            // Methods on objects that carry no record of their class.
            prints.clear();
            Value method;
            character.GetMember("setHullLevel", &method);
            Value plain;
            movie.CreateObject(&plain);
            const Value args[] = {plain, N(5)};
            // For each 'this' the method is called with no arguments and then with 'this' and 5.
            // None of them carries a character record, so nothing is written or returned.
            for (const Value& self : {plain, quest, Value(), Value(3.0)})
            {
                Value result;
                method.Invoke("call", &result, args, 0);
                const Value withThis[] = {self, N(5)};
                method.Invoke("call", &result, withThis, 2);
                EXPECT_TRUE(result.IsUndefined());
            }
            EXPECT_TRUE(prints.contains(
                1, "CharacterSaveDataMethods::setHullLevel: 'this' carries no record"));
            // The quest passed as 'this' keeps its record untouched: lastTransmission is still the
            // constructor's -1.
            EXPECT_EQ(getUserDataRecord<QuestSaveData>(quest)->lastTransmission, -1);

            // A constructor run again on an instance keeps its record.
            prints.clear();
            Value constructor;
            movie.GetVariable(&constructor, kCharacter);
            // The value 6 set first must survive the second constructor run.
            callVoid(character, "setHullLevel", {N(6)});
            const Value again[] = {character};
            constructor.Invoke("call", nullptr, again, 1);
            EXPECT_EQ(number(call(character, "hullLevel")), 6);
            EXPECT_TRUE(prints.contains(
                1, "CharacterSaveDataConstructor::Call: 'this' already has native data"));
            // And one without an object to attach to.
            const Value none[] = {Value(2.0)};
            // A number as 'this' gives the constructor nothing to attach a record to.
            constructor.Invoke("call", nullptr, none, 1);
            EXPECT_TRUE(
                prints.contains(1, "CharacterSaveDataConstructor::Call: invoked without this"));
        });
}

// Values truncate toward zero, and out-of-range values and NaN map to INT64_MIN. -2^63 is exact,
// 2^63 is just out of range, and 9223372036854774784 = 2^63 − 1024 is the largest double below
// 2^63, so it stays exact. The 32-bit forms keep the low bits: -1 gives 4294967295 unsigned, and
// 2^31 gives INT32_MIN signed.
TEST_F(FlashSaveDataTest, NumberToIntegerFollowsTheConversionTable)
{
    EXPECT_EQ(flash::numberToInteger(-0.999), 0);
    EXPECT_EQ(flash::numberToInteger(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(flash::numberToInteger(9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(flash::numberToInteger(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(flash::numberToInteger(std::nan("")), INT64_MIN);
    EXPECT_EQ(flash::numberToUint32(-1.0), 4294967295u);
    EXPECT_EQ(flash::numberToInt32(2147483648.0), INT32_MIN);
}

}  // namespace
