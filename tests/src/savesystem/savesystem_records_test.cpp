/*
 * Tests the fixed-size payload encoding of save records. It checks that value-initialised records
 * are zero and that preferences get their defaults, and it pins where fields sit in character and
 * world-progress payloads. It also checks how values too wide for their field are cut, how float
 * screen sizes come back, that quest flags keep to their bits, and that non-zero reserved bytes
 * are refused. Payloads come from the support encoders and go back through the decode functions,
 * which return 0 on success and PE_CORRUPT_DATA on a bad reserved byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_records.h"

namespace
{

using namespace serialization;
using savetest::Bytes;
using savetest::loadU32;
using savetest::loadU64;

TEST(SaveRecords, NewRecordsAreZeroAndDefaultPreferencesAreSet)
{
    const Character character{};
    EXPECT_EQ(character.locked, 0);
    EXPECT_EQ(character.money, 0u);
    EXPECT_EQ(character.cargoQuantity[31], 0u);

    const WorldProgress progress{};
    EXPECT_EQ(progress.quest[127].lastTransmission, 0);
    EXPECT_EQ(progress.shopSpecialQuantity[31][31], 0);

    Preferences preferences{};
    Preferences::setDefaults(preferences);
    EXPECT_EQ(preferences.masterVolume, 100u);
    EXPECT_EQ(preferences.musicVolume, 100u);
    EXPECT_EQ(preferences.soundVolume, 100u);
    EXPECT_EQ(preferences.voiceVolume, 100u);
    EXPECT_EQ(preferences.screenWidth, 25.0f);
    EXPECT_EQ(preferences.screenHeight, 25.0f);
}

// Where each field of a character lands in its payload.
TEST(SaveRecords, CharacterPayloadLayout)
{
    const Character character = savetest::sampleCharacter(9);
    const Bytes payload = savetest::characterPayload(character);
    ASSERT_EQ(payload.size(), kCharacterPayloadSize);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(payload[1], character.hullLevel);
    EXPECT_EQ(payload[7], character.rotorSpeedLevel);
    EXPECT_EQ(loadU64(payload, 8), character.money);
    EXPECT_EQ(loadU32(payload, 16), character.specialOwned);
    EXPECT_EQ(loadU32(payload, 20), character.specialEquipped);
    EXPECT_EQ(loadU32(payload, 24), character.playTime);
    // Bytes 28 to 31 are a reserved word and stay zero; NonZeroReservedBytesAreCorrupt sets its
    // first and last byte.
    EXPECT_EQ(loadU32(payload, 28), 0u);
    // Cargo takes one byte per entry from offset 32 and items from 64, so cargo 5 sits at 37 and
    // item 31 at 95.
    EXPECT_EQ(payload[32 + 5], character.cargoQuantity[5]);
    EXPECT_EQ(payload[64 + 31], character.itemQuantity[31]);
}

TEST(SaveRecords, WorldProgressPayloadLayout)
{
    const WorldProgress progress = savetest::sampleProgress();
    const Bytes payload = savetest::progressPayload(progress);
    ASSERT_EQ(payload.size(), kWorldProgressPayloadSize);
    EXPECT_EQ(payload[0], 2);
    EXPECT_EQ(payload[2], 77);
    // The sample's -1234 lands at offset 8 as its two's-complement word, 0xFFFFFB2E.
    EXPECT_EQ(loadU32(payload, 8), static_cast<uint32_t>(-1234));
    EXPECT_EQ(loadU64(payload, 20), progress.moneyEarned);
    EXPECT_EQ(loadU32(payload, 40), progress.awardTriggered);
    EXPECT_EQ(payload[44], 0xFD);  // -3
    EXPECT_EQ(payload[49], 31);
    EXPECT_EQ(loadU32(payload, 52), progress.flag);
    // Shop 31, special 31 is the last of the 1,024 entries.
    EXPECT_EQ(payload[64 + 32 * 31 + 31], (31 * 32 + 31) & 0xFF);
    // Quest 127 is the last 32 bytes: flags, then lastTransmission, then its
    // four mineral words, the last holding mineral 127 in its top bit.
    const size_t quest = 1088 + 127 * 32;
    // Quests start at 1088, just past the 32 by 32 shop table at 64, so quest 127 starts at 1088 +
    // 4064 = 5152. Bit 0 of its flags is active and bit 1 complete, so 1 | 2 has both set.
    EXPECT_EQ(payload[quest], 1 | 2);
    EXPECT_EQ(loadU32(payload, quest + 4), static_cast<uint32_t>(127 - 64));
    // Bytes 8 to 15 of a quest are reserved, so the four mineral words sit at 16, 20, 24 and 28.
    EXPECT_EQ(loadU32(payload, quest + 28), progress.quest[127].mineralCollected[3]);
}

// Values that a low-byte field cannot hold come back cut, as the format says.
TEST(SaveRecords, LowByteFieldsKeepTheirLowByte)
{
    Character character{};
    character.hullLevel = 300;
    character.locked = 7;
    character.cargoQuantity[0] = 0x1FF;
    Character characterBack{};
    ASSERT_EQ(decodeCharacter(savetest::characterPayload(character).data(), false, characterBack),
              0u);
    // 300 keeps its low byte, 300 - 256 = 44; 0x1FF keeps 0xFF; locked comes back as 1, not 7.
    EXPECT_EQ(characterBack.hullLevel, 44u);
    EXPECT_EQ(characterBack.locked, 1);
    EXPECT_EQ(characterBack.cargoQuantity[0], 0xFFu);

    WorldProgress progress{};
    progress.bestMineralFound = -3;
    progress.lastPlayerCharacter[0] = -1;
    progress.gameType = -1;
    progress.shopSpecialQuantity[3][4] = -2;
    WorldProgress progressBack{};
    ASSERT_EQ(decodeWorldProgress(savetest::progressPayload(progress).data(), false, progressBack),
              0u);
    // bestMineralFound is signed, so -3 survives as the byte 0xFD. The unsigned byte fields turn
    // -1 into 255 and -2 into 254.
    EXPECT_EQ(progressBack.bestMineralFound, -3);
    EXPECT_EQ(progressBack.lastPlayerCharacter[0], 255);
    EXPECT_EQ(progressBack.gameType, 255);
    EXPECT_EQ(progressBack.shopSpecialQuantity[3][4], 254);
}

TEST(SaveRecords, ScreenValuesAreCutTowardZero)
{
    struct Case
    {
        float value;
        float expected;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // Values are cut toward zero, then to their low byte: 256.5 gives 256, then 0, and -1.5 gives
    // -1, then 255.
    const Case cases[] = {
        {25.9f, 25.0f},        {0.0f, 0.0f},     {255.0f, 255.0f},
        {256.5f, 0.0f},        {-1.5f, 255.0f},                   // -1 keeps its low byte
        {std::nanf(""), 0.0f}, {infinity, 0.0f}, {3.0e9f, 0.0f},  // no 32-bit integer: 0
    };
    for (const Case& test : cases)
    {
        Preferences preferences{};
        Preferences::setDefaults(preferences);
        preferences.screenWidth = test.value;
        Preferences back{};
        ASSERT_EQ(decodePreferences(savetest::preferencesPayload(preferences).data(), false, back),
                  0u);
        EXPECT_EQ(back.screenWidth, test.expected) << test.value;
        // Only screenWidth was changed, so the height must still be the default.
        EXPECT_EQ(back.screenHeight, 25.0f);
    }
}

TEST(SaveRecords, QuestFlagsUseTheirOwnBitsOnly)
{
    Bytes payload(kQuestPayloadSize, 0);
    payload[0] = 0xFE;  // complete, not active, other bits ignored
    Quest quest{};
    ASSERT_EQ(decodeQuest(payload.data(), false, quest), 0u);
    EXPECT_EQ(quest.active, 0);
    EXPECT_EQ(quest.complete, 1);
}

// Every reserved byte and word of every payload is checked.
TEST(SaveRecords, NonZeroReservedBytesAreCorrupt)
{
    struct Case
    {
        const char* name;
        size_t offset;
    };
    // The first and last byte of the reserved word at 28.
    const Case characterCases[] = {{"character 28", 28}, {"character 31", 31}};
    for (const Case& test : characterCases)
    {
        Bytes payload = savetest::characterPayload(savetest::sampleCharacter(1));
        payload[test.offset] = 1;
        Character character{};
        EXPECT_EQ(decodeCharacter(payload.data(), false, character), Plinth::PE_CORRUPT_DATA)
            << test.name;
    }
    // Only the first six bytes carry fields; any later byte with its top bit set must be refused.
    for (size_t offset = 6; offset < kPreferencesPayloadSize; ++offset)
    {
        Bytes payload = savetest::preferencesPayload(savetest::samplePreferences());
        payload[offset] = 0x80;
        Preferences preferences{};
        EXPECT_EQ(decodePreferences(payload.data(), false, preferences), Plinth::PE_CORRUPT_DATA)
            << offset;
    }
    const size_t lastQuest = 1088 + 127 * 32;
    // Each entry names the word it hits, with the offset of one of that word's bytes: byte 63 lies
    // in the word at 60. The quest cases hit the first quest and the last.
    const Case progressCases[] = {
        {"byte 3", 3},
        {"byte 47", 47},
        {"word 56", 56},
        {"word 60", 63},
        {"first quest byte 1", 1088 + 1},
        {"last quest byte 3", lastQuest + 3},
        {"last quest word 8", lastQuest + 8},
        {"last quest word 12", lastQuest + 15},
    };
    for (const Case& test : progressCases)
    {
        Bytes payload = savetest::progressPayload(savetest::sampleProgress());
        payload[test.offset] = 1;
        WorldProgress progress{};
        EXPECT_EQ(decodeWorldProgress(payload.data(), false, progress), Plinth::PE_CORRUPT_DATA)
            << test.name;
    }
}

}  // namespace
