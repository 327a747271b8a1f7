// The plain records of saved data: one character, the player's preferences,
// one quest and the progress of one world. They are copied whole between the
// rosters, the game state, the save operations and the movies' save-data
// objects; each field is named after the movie member that reads and writes it.
// Each record also reads and writes its payload in the chunked save files
// (layouts below; the container is in savesystem_file_format.h).
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PSerialization
{
class PStreamReader;
class PStreamWriter;
}  // namespace Plinth::PSerialization

namespace serialization
{

using Plinth::PResult;
using Plinth::PSerialization::PStreamReader;
using Plinth::PSerialization::PStreamWriter;

// Bounds of the arrays and masks; the movies read them as class constants.
constexpr uint32_t MaxCargoTypes = 32;
constexpr uint32_t MaxItemTypes = 32;
constexpr uint32_t MaxSpecials = 32;
constexpr uint32_t MaxAwards = 32;
constexpr uint32_t MaxCharacters = 32;
constexpr uint32_t MaxFlags = 32;
constexpr uint32_t MaxPlayers = 4;
constexpr uint32_t MaxQuests = 128;
constexpr uint32_t MaxShops = 32;
constexpr uint32_t MaxMinerals = 128;

// Payload sizes in the save files.
constexpr uint32_t kCharacterPayloadSize = 96;
constexpr uint32_t kPreferencesPayloadSize = 32;
constexpr uint32_t kQuestPayloadSize = 32;
constexpr uint32_t kWorldProgressPayloadSize = 5184;

// Payload encodings. Little-endian as written; a reader told that the file is
// byte-swapped reverses every 2-, 4- and 8-byte field as a whole. A field
// marked "low byte" keeps only its low 8 bits on disk and comes back
// zero-extended (sign-extended where marked). Reserved bytes and words are
// written as 0; a non-zero one read back fails the payload with 6.

// One saved character; 32 of them form a roster.
//
// Character payload, 96 bytes:
//   0  locked (any non-zero byte reads as 1)
//   1  hullLevel, low byte         2  fuelTankLevel, low byte
//   3  cargoBayLevel, low byte     4  smelterLevel, low byte
//   5  drillSpeedLevel, low byte   6  treadSpeedLevel, low byte
//   7  rotorSpeedLevel, low byte
//   8  money (8 bytes)            16  specialOwned     20  specialEquipped
//  24  playTime                   28  4 reserved bytes
//  32  cargoQuantity[0..31], one low byte each
//  64  itemQuantity[0..31], one low byte each
struct Character
{
    uint8_t locked;
    uint32_t playTime;
    uint32_t hullLevel;
    uint32_t fuelTankLevel;
    uint32_t cargoBayLevel;
    uint32_t smelterLevel;
    uint32_t drillSpeedLevel;
    uint32_t treadSpeedLevel;
    uint32_t rotorSpeedLevel;
    uint64_t money;
    uint32_t specialOwned;     // bit i: special i owned
    uint32_t specialEquipped;  // bit i: special i equipped
    uint32_t cargoQuantity[MaxCargoTypes];
    uint32_t itemQuantity[MaxItemTypes];

    // 0, a stream error (PE_UNKNOWN_ERROR) or PE_CORRUPT_DATA for a non-zero reserved byte.
    PResult read(PStreamReader& stream, bool swapped);
    PResult write(PStreamWriter& stream) const;
};

// The player's preferences.
//
// Preferences payload, 32 bytes:
//   0  masterVolume, low byte   1  musicVolume, low byte
//   2  soundVolume, low byte    3  voiceVolume, low byte
//   4  screenWidth cut toward zero to an integer, low byte
//   5  screenHeight, as screenWidth
//   6  26 reserved bytes
struct Preferences
{
    uint32_t masterVolume;
    uint32_t musicVolume;
    uint32_t soundVolume;
    uint32_t voiceVolume;
    // A whole number 0 to 255: the movie's fraction times 255, cut toward zero.
    float screenWidth;
    float screenHeight;

    // Volumes 100, screen values 25.0.
    static void setDefaults(Preferences& record);

    PResult read(PStreamReader& stream, bool swapped);
    PResult write(PStreamWriter& stream) const;
};

// One quest; 128 of them live in the world progress.
//
// Quest payload, 32 bytes:
//   0  bit 0 active, bit 1 complete (other bits ignored on reading)
//   1  3 reserved bytes
//   4  lastTransmission
//   8  2 reserved words
//  16  mineralCollected[0..3]
struct Quest
{
    uint8_t active;
    uint8_t complete;
    int32_t lastTransmission;
    // 128 bits: mineral i collected is bit i % 32 of word i / 32.
    uint32_t mineralCollected[MaxMinerals / 32];

    PResult read(PStreamReader& stream, bool swapped);
    PResult write(PStreamWriter& stream) const;
};

// The progress of one world.
//
// World progress payload, 5,184 bytes:
//     0  gameType, low byte        1  difficulty, low byte
//     2  percentCompleted, low byte 3  reserved byte
//     4  playTime                   8  depth
//    12  numMineralsCollected      16  numMineralsTotal
//    20  moneyEarned (8 bytes)     28  lastTransmission
//    32  lastFacility              36  characterPermaDead
//    40  awardTriggered
//    44  bestMineralFound, low byte, sign-extended
//    45  radarLevel, low byte      46  drillLevel, low byte
//    47  reserved byte
//    48  lastPlayerCharacter[0..3], one low byte each (zero-extended)
//    52  flag                      56  2 reserved words
//    64  shopSpecialQuantity, one low byte each: shop k, special s at 64 + 32 k + s
//  1088  quest[0..127], 32 bytes each
struct WorldProgress
{
    int32_t gameType;
    int32_t difficulty;
    uint32_t percentCompleted;
    uint32_t playTime;
    int32_t depth;
    uint32_t numMineralsCollected;
    uint32_t numMineralsTotal;
    int32_t bestMineralFound;
    uint64_t moneyEarned;
    int32_t lastTransmission;
    int32_t lastFacility;
    uint32_t radarLevel;
    uint32_t drillLevel;
    uint32_t flag;  // bit i: world flag i
    int32_t lastPlayerCharacter[MaxPlayers];
    uint32_t characterPermaDead;  // bit i: character slot i dead for good
    uint32_t awardTriggered;      // bit i: award i triggered
    int32_t shopSpecialQuantity[MaxShops][MaxSpecials];
    Quest quest[MaxQuests];

    PResult read(PStreamReader& stream, bool swapped);
    PResult write(PStreamWriter& stream) const;
};

// The payload codecs on byte buffers of exactly the payload size; the stream
// operations above read or write one whole payload through them.
void encodeCharacter(const Character& record, uint8_t* payload);
PResult decodeCharacter(const uint8_t* payload, bool swapped, Character& record);
void encodePreferences(const Preferences& record, uint8_t* payload);
PResult decodePreferences(const uint8_t* payload, bool swapped, Preferences& record);
void encodeQuest(const Quest& record, uint8_t* payload);
PResult decodeQuest(const uint8_t* payload, bool swapped, Quest& record);
void encodeWorldProgress(const WorldProgress& record, uint8_t* payload);
PResult decodeWorldProgress(const uint8_t* payload, bool swapped, WorldProgress& record);

}  // namespace serialization
