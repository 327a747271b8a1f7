/*
 * Exposes four native save-data classes to the movie: character, preferences, quest and world
 * progress. Each table pairs a method name with a handler that reads or writes one field of the
 * backing record, mostly through the shared accessor templates. The macro defines a methods
 * handler and a constructor handler for each class, and each link function registers the class
 * path with them and with the names drawn from the table. The create functions build movie
 * instances and copy a record into them, and the character-array pair moves a whole roster across.
 * TileMapTransfer sends a tile map to a movie array one column per step.
 */
#include "src/flash/flash_save_data.h"

#include "src/flash/flash_native_accessors.h"
#include "src/world/world_tile_map.h"

namespace flash
{
namespace extensions
{

using namespace accessors;
using serialization::Character;
using serialization::Preferences;
using serialization::Quest;
using serialization::WorldProgress;

namespace
{

constexpr const char* kCharacterPath = "com.orevault.savedata.CharacterSaveData";
constexpr const char* kPreferencesPath = "com.orevault.savedata.PreferencesSaveData";
constexpr const char* kQuestPath = "com.orevault.savedata.QuestSaveData";
constexpr const char* kWorldPath = "com.orevault.savedata.WorldSaveData";

// clang-format off
constexpr NativeMethod<Character> kCharacterMethods[] = {
    {"MaxCargoTypes", classConstant<Character, serialization::MaxCargoTypes>},  // 0
    {"MaxItemTypes", classConstant<Character, serialization::MaxItemTypes>},    // 1
    {"MaxSpecials", classConstant<Character, serialization::MaxSpecials>},      // 2
    {"locked", getFlag<&Character::locked>},                                    // 3
    {"setLocked", setFlag<&Character::locked>},                                 // 4
    {"playTime", getInteger<&Character::playTime>},                             // 5
    {"setPlayTime", setInteger<&Character::playTime>},                          // 6
    {"hullLevel", getInteger<&Character::hullLevel>},                           // 7
    {"setHullLevel", setInteger<&Character::hullLevel>},                        // 8
    {"fuelTankLevel", getInteger<&Character::fuelTankLevel>},                   // 9
    {"setFuelTankLevel", setInteger<&Character::fuelTankLevel>},                // 10
    {"cargoBayLevel", getInteger<&Character::cargoBayLevel>},                   // 11
    {"setCargoBayLevel", setInteger<&Character::cargoBayLevel>},                // 12
    {"smelterLevel", getInteger<&Character::smelterLevel>},                     // 13
    {"setSmelterLevel", setInteger<&Character::smelterLevel>},                  // 14
    {"drillSpeedLevel", getInteger<&Character::drillSpeedLevel>},               // 15
    {"setDrillSpeedLevel", setInteger<&Character::drillSpeedLevel>},            // 16
    {"treadSpeedLevel", getInteger<&Character::treadSpeedLevel>},               // 17
    {"setTreadSpeedLevel", setInteger<&Character::treadSpeedLevel>},            // 18
    {"rotorSpeedLevel", getInteger<&Character::rotorSpeedLevel>},               // 19
    {"setRotorSpeedLevel", setInteger<&Character::rotorSpeedLevel>},            // 20
    {"money", getInteger<&Character::money>},                                   // 21
    {"setMoney", setInteger<&Character::money>},                                // 22
    {"specialOwned", getBit<&Character::specialOwned>},                         // 23
    {"setSpecialOwned", setBit<&Character::specialOwned>},                      // 24
    {"specialEquipped", getBit<&Character::specialEquipped>},                   // 25
    {"setSpecialEquipped", setBit<&Character::specialEquipped>},                // 26
    {"cargoQuantity", getElement<&Character::cargoQuantity>},                   // 27
    {"setCargoQuantity", setElement<&Character::cargoQuantity>},                // 28
    {"itemQuantity", getElement<&Character::itemQuantity>},                     // 29
    {"setItemQuantity", setElement<&Character::itemQuantity>},                  // 30
};
// clang-format on
static_assert(std::size(kCharacterMethods) == 31);

// The screen values are kept as 255 times the movie's fraction, in steps of
// 1/255; a negative fraction wraps to a large value, as the integer field would.
template <float Preferences::*Field>
void getScreenValue(Preferences* record, const NativeCall& call)
{
    // The stored value is divided by 255: a stored 255 reads as 1.0, and a stored 51 as 0.2.
    call.setResult(FlashValue(static_cast<double>(record->*Field / 255.0f)));
}
template <float Preferences::*Field>
void setScreenValue(Preferences* record, const NativeCall& call)
{
    double value = 0.0;
    // With no argument, or a first argument that is not a number, the call does nothing and the
    // field keeps its value.
    if (call.argCount() < 1 || !call.number(0, &value))
    {
        return;
    }
    record->*Field = static_cast<float>(numberToUint32(value * 255.0));
}

// clang-format off
constexpr NativeMethod<Preferences> kPreferencesMethods[] = {
    {"masterVolume", getInteger<&Preferences::masterVolume>},        // 0
    {"setMasterVolume", setInteger<&Preferences::masterVolume>},     // 1
    {"musicVolume", getInteger<&Preferences::musicVolume>},          // 2
    {"setMusicVolume", setInteger<&Preferences::musicVolume>},       // 3
    {"soundVolume", getInteger<&Preferences::soundVolume>},          // 4
    {"setSoundVolume", setInteger<&Preferences::soundVolume>},       // 5
    {"voiceVolume", getInteger<&Preferences::voiceVolume>},          // 6
    {"setVoiceVolume", setInteger<&Preferences::voiceVolume>},       // 7
    {"screenWidth", getScreenValue<&Preferences::screenWidth>},      // 8
    {"setScreenWidth", setScreenValue<&Preferences::screenWidth>},   // 9
    {"screenHeight", getScreenValue<&Preferences::screenHeight>},    // 10
    {"setScreenHeight", setScreenValue<&Preferences::screenHeight>}, // 11
};
// clang-format on
static_assert(std::size(kPreferencesMethods) == 12);

// clang-format off
constexpr NativeMethod<Quest> kQuestMethods[] = {
    {"MaxMinerals", classConstant<Quest, serialization::MaxMinerals>},  // 0
    {"active", getFlag<&Quest::active>},                                // 1
    {"setActive", setFlag<&Quest::active>},                             // 2
    {"complete", getFlag<&Quest::complete>},                            // 3
    {"setComplete", setFlag<&Quest::complete>},                         // 4
    {"lastTransmission", getInteger<&Quest::lastTransmission>},         // 5
    {"setLastTransmission", setInteger<&Quest::lastTransmission>},      // 6
    {"mineralCollected", getBit<&Quest::mineralCollected>},             // 7
    {"setMineralCollected", setBit<&Quest::mineralCollected>},          // 8
};
// clang-format on
static_assert(std::size(kQuestMethods) == 9);

// The one member that looks at its argument's kind: a character that is no
// number stores 0.
void setLastPlayerCharacter(WorldProgress* record, const NativeCall& call)
{
    uint32_t player = 0;
    // An index that the call rejects against MaxPlayers, or a missing second argument, leaves the
    // record unchanged.
    if (call.argCount() < 2 || !call.index(0, serialization::MaxPlayers, &player))
    {
        return;
    }
    const FlashValue& character = call.arg(1);
    record->lastPlayerCharacter[player] =
        character.IsNumber() ? numberToInt32(character.GetNumber()) : 0;
}

// A copy of quest i as a new QuestSaveData; changing it leaves the world alone.
void getQuest(WorldProgress* record, const NativeCall& call)
{
    uint32_t index = 0;
    if (call.argCount() < 1 || !call.index(0, serialization::MaxQuests, &index))
    {
        return;
    }
    // The returned instance holds its own copy of the quest record.
    call.setResult(createQuestSaveData(record->quest[index], *call.params.pMovie));
}

void setQuest(WorldProgress* record, const NativeCall& call)
{
    uint32_t index = 0;
    if (call.argCount() < 2 || !call.index(0, serialization::MaxQuests, &index))
    {
        return;
    }
    // The argument has to carry a QuestSaveData record; any other value is reported and the quest
    // is left as it was.
    const Quest* quest = getUserDataRecord<QuestSaveData>(call.arg(1));
    if (quest == nullptr)
    {
        call.report("argument 1 is not a QuestSaveData.");
        return;
    }
    // The record is copied by value, so later changes to the argument do not reach the world.
    record->quest[index] = *quest;
}

// clang-format off
constexpr NativeMethod<WorldProgress> kWorldMethods[] = {
    {"MaxAwards", classConstant<WorldProgress, serialization::MaxAwards>},               // 0
    {"MaxCharacters", classConstant<WorldProgress, serialization::MaxCharacters>},       // 1
    {"MaxFlags", classConstant<WorldProgress, serialization::MaxFlags>},                 // 2
    {"MaxPlayers", classConstant<WorldProgress, serialization::MaxPlayers>},             // 3
    {"MaxQuests", classConstant<WorldProgress, serialization::MaxQuests>},               // 4
    {"MaxShops", classConstant<WorldProgress, serialization::MaxShops>},                 // 5
    {"MaxSpecials", classConstant<WorldProgress, serialization::MaxSpecials>},           // 6
    {"gameType", getInteger<&WorldProgress::gameType>},                                  // 7
    {"setGameType", setInteger<&WorldProgress::gameType>},                               // 8
    {"difficulty", getInteger<&WorldProgress::difficulty>},                              // 9
    {"setDifficulty", setInteger<&WorldProgress::difficulty>},                           // 10
    {"percentCompleted", getInteger<&WorldProgress::percentCompleted>},                  // 11
    {"setPercentCompleted", setInteger<&WorldProgress::percentCompleted>},               // 12
    {"playTime", getInteger<&WorldProgress::playTime>},                                  // 13
    {"setPlayTime", setInteger<&WorldProgress::playTime>},                               // 14
    {"depth", getInteger<&WorldProgress::depth>},                                        // 15
    {"setDepth", setInteger<&WorldProgress::depth>},                                     // 16
    {"numMineralsCollected", getInteger<&WorldProgress::numMineralsCollected>},          // 17
    {"setNumMineralsCollected", setInteger<&WorldProgress::numMineralsCollected>},       // 18
    {"numMineralsTotal", getInteger<&WorldProgress::numMineralsTotal>},                  // 19
    {"setNumMineralsTotal", setInteger<&WorldProgress::numMineralsTotal>},               // 20
    {"bestMineralFound", getInteger<&WorldProgress::bestMineralFound>},                  // 21
    {"setBestMineralFound", setInteger<&WorldProgress::bestMineralFound>},               // 22
    {"moneyEarned", getInteger<&WorldProgress::moneyEarned>},                            // 23
    {"setMoneyEarned", setInteger<&WorldProgress::moneyEarned>},                         // 24
    {"lastTransmission", getInteger<&WorldProgress::lastTransmission>},                  // 25
    {"setLastTransmission", setInteger<&WorldProgress::lastTransmission>},               // 26
    {"lastFacility", getInteger<&WorldProgress::lastFacility>},                          // 27
    {"setLastFacility", setInteger<&WorldProgress::lastFacility>},                       // 28
    {"radarLevel", getInteger<&WorldProgress::radarLevel>},                              // 29
    {"setRadarLevel", setInteger<&WorldProgress::radarLevel>},                           // 30
    {"drillLevel", getInteger<&WorldProgress::drillLevel>},                              // 31
    {"setDrillLevel", setInteger<&WorldProgress::drillLevel>},                           // 32
    {"flag", getBit<&WorldProgress::flag>},                                              // 33
    {"setFlag", setBit<&WorldProgress::flag>},                                           // 34
    {"lastPlayerCharacter", getElement<&WorldProgress::lastPlayerCharacter>},            // 35
    {"setLastPlayerCharacter", setLastPlayerCharacter},                                  // 36
    {"characterPermaDead", getBit<&WorldProgress::characterPermaDead>},                  // 37
    {"setCharacterPermaDead", setBit<&WorldProgress::characterPermaDead>},               // 38
    {"awardTriggered", getBit<&WorldProgress::awardTriggered>},                          // 39
    {"setAwardTriggered", setBit<&WorldProgress::awardTriggered>},                       // 40
    {"shopSpecialQuantity", getElement2<&WorldProgress::shopSpecialQuantity>},           // 41
    {"setShopSpecialQuantity", setElement2<&WorldProgress::shopSpecialQuantity>},        // 42
    {"quest", getQuest},                                                                 // 43
    {"setQuest", setQuest},                                                              // 44
};
// clang-format on
static_assert(std::size(kWorldMethods) == 45);

// Each name list is built at compile time from its table, in table order, and is handed to
// linkNativeClass together with its length.
constexpr auto kCharacterNames = methodNames(kCharacterMethods);
constexpr auto kPreferencesNames = methodNames(kPreferencesMethods);
constexpr auto kQuestNames = methodNames(kQuestMethods);
constexpr auto kWorldNames = methodNames(kWorldMethods);

}  // namespace

// The third argument matches the number of classConstant entries that open each table: 3, 0, 1 and
// 7. The link functions pass the same numbers, so a new constant means updating the table head,
// this call and the link call together.
#define OREVAULT_SAVE_DATA_HANDLERS(Class, Table, ClassFunctions)                          \
    class Class##Methods final : public NativeMethodsHandler<Class, Table, ClassFunctions> \
    {                                                                                      \
    public:                                                                                \
        Class##Methods() : NativeMethodsHandler(#Class "Methods") {}                       \
    };                                                                                     \
    class Class##Constructor final : public NativeConstructorHandler<Class>                \
    {                                                                                      \
    public:                                                                                \
        Class##Constructor() : NativeConstructorHandler(#Class "Constructor") {}           \
    };
OREVAULT_SAVE_DATA_HANDLERS(CharacterSaveData, kCharacterMethods, 3)
OREVAULT_SAVE_DATA_HANDLERS(PreferencesSaveData, kPreferencesMethods, 0)
OREVAULT_SAVE_DATA_HANDLERS(QuestSaveData, kQuestMethods, 1)
OREVAULT_SAVE_DATA_HANDLERS(WorldSaveData, kWorldMethods, 7)
#undef OREVAULT_SAVE_DATA_HANDLERS

namespace
{

template <class Data, class Record>
FlashValue createInstance(const char* classPath, const Record& record, Movie& movie)
{
    FlashValue instance;
    // The object is created by class path. When it carries no record of type Data, it is returned
    // without the copy.
    movie.CreateObject(&instance, classPath);
    if (Record* copy = getUserDataRecord<Data>(instance))
    {
        *copy = record;
    }
    return instance;
}

}  // namespace

void linkCharacterSaveData(Movie& movie)
{
    // The trailing 3 matches the macro argument for this class.
    linkNativeClass(movie, kCharacterPath, staticHandler<CharacterSaveDataConstructor>(),
                    staticHandler<CharacterSaveDataMethods>(), kCharacterNames.names,
                    std::size(kCharacterNames.names), 3);
}
void linkPreferencesSaveData(Movie& movie)
{
    linkNativeClass(movie, kPreferencesPath, staticHandler<PreferencesSaveDataConstructor>(),
                    staticHandler<PreferencesSaveDataMethods>(), kPreferencesNames.names,
                    std::size(kPreferencesNames.names), 0);
}
void linkQuestSaveData(Movie& movie)
{
    linkNativeClass(movie, kQuestPath, staticHandler<QuestSaveDataConstructor>(),
                    staticHandler<QuestSaveDataMethods>(), kQuestNames.names,
                    std::size(kQuestNames.names), 1);
}
void linkWorldSaveData(Movie& movie)
{
    linkNativeClass(movie, kWorldPath, staticHandler<WorldSaveDataConstructor>(),
                    staticHandler<WorldSaveDataMethods>(), kWorldNames.names,
                    std::size(kWorldNames.names), 7);
}

FlashValue createCharacterSaveData(const Character& record, Movie& movie)
{
    return createInstance<CharacterSaveData>(kCharacterPath, record, movie);
}
FlashValue createPreferencesSaveData(const Preferences& record, Movie& movie)
{
    return createInstance<PreferencesSaveData>(kPreferencesPath, record, movie);
}
FlashValue createQuestSaveData(const Quest& record, Movie& movie)
{
    return createInstance<QuestSaveData>(kQuestPath, record, movie);
}
FlashValue createWorldSaveData(const WorldProgress& record, Movie& movie)
{
    return createInstance<WorldSaveData>(kWorldPath, record, movie);
}

FlashValue createCharacterArray(const CharacterRoster& roster, Movie& movie)
{
    FlashValue array;
    movie.CreateArray(&array);
    // The array always has MaxCharacters elements. With a roster count of 2, elements 2 and above
    // are default characters.
    array.SetArraySize(serialization::MaxCharacters);
    const uint32_t count = roster.getCount();
    for (uint32_t i = 0; i < serialization::MaxCharacters; ++i)
    {
        // A roster that is not set up yet sends empty characters.
        const Character record = i < count ? roster[i] : Character{};
        array.SetElement(i, createCharacterSaveData(record, movie));
    }
    return array;
}

uint32_t readCharacterArray(CharacterRoster& roster, const FlashValue& array)
{
    const uint32_t size = array.GetArraySize();
    // Only the smaller count is copied. For an array of 5 and a roster of 3, the surplus is
    // reported and 3 are read; roster entries past a shorter array keep their old values.
    const uint32_t count = size < roster.getCount() ? size : roster.getCount();
    if (size > roster.getCount())
    {
        reportMisuse("readCharacterArray", "Call",
                     "the array holds %u characters; the roster keeps the first %u.", size,
                     roster.getCount());
    }
    uint32_t copied = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        FlashValue element;
        array.GetElement(i, &element);
        const Character* record = getUserDataRecord<CharacterSaveData>(element);
        // An element without a CharacterSaveData record is reported and skipped, so the return
        // value counts only the copies that succeeded: one bad element out of 3 returns 2.
        if (record == nullptr)
        {
            reportMisuse("readCharacterArray", "Call", "element %u is not a CharacterSaveData.", i);
            continue;
        }
        roster[i] = *record;
        ++copied;
    }
    return copied;
}

}  // namespace extensions

void TileMapTransfer::start(const FlashValue& array, const world::TileMap& map)
{
    m_array = array;
    // Only a pointer to the map is kept, so the map has to outlive the transfer until it stops.
    m_map = &map;
    m_nextColumn = 0;
    if (!m_array.IsArray())
    {
        // The game would wait for ever on a transfer that cannot send.
        reportMisuse("TileMapTransfer", "start", "'m_tilemap' is not an array; nothing is sent.");
        stop();
        return;
    }
    // The first column is sent at once; later columns go out one per step call.
    step();
}

void TileMapTransfer::step()
{
    // kDone serves both as the column count and as the finished marker, so a step after stop does
    // nothing.
    if (m_nextColumn >= kDone || !m_array.IsArray() || m_map == nullptr)
    {
        return;
    }
    const uint32_t x = m_nextColumn;
    FlashValue column;
    m_array.GetElement(x, &column);
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        const world::TileMapCell& cell = m_map->at(x, y);
        const FlashValue args[] = {FlashValue(static_cast<double>(y)),
                                   FlashValue(static_cast<double>(cell.tileType)),
                                   FlashValue(static_cast<double>(cell.zone))};
        // Each row y calls the column's "set" with y, the tile type and the zone, all as numbers.
        column.Invoke("set", nullptr, args, 3);
    }
    m_nextColumn = x + 1;
    if (m_nextColumn == kDone)
    {
        // Stopping after the last column releases the array and the map pointer.
        stop();
    }
}

void TileMapTransfer::stop()
{
    // Setting the array to undefined drops the transfer's reference to the movie's array.
    m_array.SetUndefined();
    m_map = nullptr;
    m_nextColumn = kDone;
}

}  // namespace flash
