/*
 * Converts the save records (characters, preferences, quests and world progress) to and from
 * fixed-layout byte payloads. ByteWriter and ByteReader move through a payload field by field, so
 * each encoder and its decoder must list the same fields in the same order and widths. Decoders
 * pass the swapped flag on to ByteReader and fill every field even when reserved bytes are
 * nonzero. They return PE_CORRUPT_DATA only when some reserved run was not all zero. World
 * progress stores its quests after its own fields, each at a fixed stride, and these are handled
 * by the quest encoder and decoder.
 */
#include "src/savesystem/savesystem_records.h"

#include <cmath>

#include "src/savesystem/savesystem_bytes.h"

namespace serialization
{

using Plinth::PE_CORRUPT_DATA;
using Plinth::PE_NO_ERROR;

namespace
{

// The float cut toward zero to an integer, as the processor's truncating
// conversion gives it: a value with no 32-bit integer (NaN, infinities, out of
// range) becomes 0x80000000, whose low byte is 0.
uint32_t truncateToInteger(float value)
{
    // A NaN fails every comparison, so the negation catches NaN, the infinities and any magnitude
    // of 2^31 or more. Example: 25.9f truncates to 25.
    if (!(std::fabs(value) < 2147483648.0f))
    {
        return 0x80000000u;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

PResult reservedResult(bool clear)
{
    // Maps "all reserved bytes were zero" to success and anything else to corrupt data.
    return clear ? PE_NO_ERROR : PE_CORRUPT_DATA;
}

}  // namespace

void Preferences::setDefaults(Preferences& record)
{
    // Sizes are set as floats, but a payload stores only their truncated whole values.
    record.masterVolume = 100;
    record.musicVolume = 100;
    record.soundVolume = 100;
    record.voiceVolume = 100;
    record.screenWidth = 25.0f;
    record.screenHeight = 25.0f;
}

void encodeCharacter(const Character& record, uint8_t* payload)
{
    ByteWriter out(payload);
    out.putU8(record.locked);
    out.putU8(record.hullLevel);
    out.putU8(record.fuelTankLevel);
    out.putU8(record.cargoBayLevel);
    out.putU8(record.smelterLevel);
    out.putU8(record.drillSpeedLevel);
    out.putU8(record.treadSpeedLevel);
    out.putU8(record.rotorSpeedLevel);
    out.putU64(record.money);
    out.putU32(record.specialOwned);
    out.putU32(record.specialEquipped);
    out.putU32(record.playTime);
    // Four reserved bytes; the decoder checks that they read back as zero.
    out.putZeros(4);
    for (uint32_t quantity : record.cargoQuantity)
    {
        out.putU8(quantity);
    }
    for (uint32_t quantity : record.itemQuantity)
    {
        out.putU8(quantity);
    }
}

PResult decodeCharacter(const uint8_t* payload, bool swapped, Character& record)
{
    ByteReader in(payload, swapped);
    // Any nonzero byte becomes 1, so locked always decodes as 0 or 1.
    record.locked = in.getU8() != 0 ? 1 : 0;
    record.hullLevel = in.getU8();
    record.fuelTankLevel = in.getU8();
    record.cargoBayLevel = in.getU8();
    record.smelterLevel = in.getU8();
    record.drillSpeedLevel = in.getU8();
    record.treadSpeedLevel = in.getU8();
    record.rotorSpeedLevel = in.getU8();
    record.money = in.getU64();
    record.specialOwned = in.getU32();
    record.specialEquipped = in.getU32();
    record.playTime = in.getU32();
    // Decoding continues past nonzero reserved bytes, so the record is fully filled even when the
    // result is corrupt data.
    const bool clear = in.getZeros(4);
    for (uint32_t& quantity : record.cargoQuantity)
    {
        quantity = in.getU8();
    }
    for (uint32_t& quantity : record.itemQuantity)
    {
        quantity = in.getU8();
    }
    return reservedResult(clear);
}

void encodePreferences(const Preferences& record, uint8_t* payload)
{
    ByteWriter out(payload);
    out.putU8(record.masterVolume);
    out.putU8(record.musicVolume);
    out.putU8(record.soundVolume);
    out.putU8(record.voiceVolume);
    // The fraction is lost: a width of 25.9 is written as 25 and reads back as 25.0.
    out.putU8(truncateToInteger(record.screenWidth));
    out.putU8(truncateToInteger(record.screenHeight));
    // The six bytes written above are followed by zeros up to the payload size, and
    // decodePreferences checks those zeros.
    out.putZeros(kPreferencesPayloadSize - 6);
}

PResult decodePreferences(const uint8_t* payload, bool swapped, Preferences& record)
{
    ByteReader in(payload, swapped);
    record.masterVolume = in.getU8();
    record.musicVolume = in.getU8();
    record.soundVolume = in.getU8();
    record.voiceVolume = in.getU8();
    record.screenWidth = static_cast<float>(in.getU8());
    record.screenHeight = static_cast<float>(in.getU8());
    return reservedResult(in.getZeros(kPreferencesPayloadSize - 6));
}

void encodeQuest(const Quest& record, uint8_t* payload)
{
    ByteWriter out(payload);
    // Bit 0 holds active and bit 1 holds complete; only the low bit of each field is kept.
    out.putU8((record.active & 1u) | ((record.complete & 1u) << 1));
    out.putZeros(3);
    // The cast keeps the bit pattern, so a negative value survives the round trip through the
    // decoder's cast back.
    out.putU32(static_cast<uint32_t>(record.lastTransmission));
    out.putZeros(8);
    for (uint32_t word : record.mineralCollected)
    {
        out.putU32(word);
    }
}

PResult decodeQuest(const uint8_t* payload, bool swapped, Quest& record)
{
    ByteReader in(payload, swapped);
    const uint8_t flags = in.getU8();
    record.active = flags & 1u;
    record.complete = (flags >> 1) & 1u;
    bool clear = in.getZeros(3);
    record.lastTransmission = static_cast<int32_t>(in.getU32());
    // getZeros comes first in the expression so its bytes are always consumed. With the operands
    // swapped, a false clear would skip the read and shift every later field.
    clear = in.getZeros(8) && clear;
    for (uint32_t& word : record.mineralCollected)
    {
        word = in.getU32();
    }
    return reservedResult(clear);
}

void encodeWorldProgress(const WorldProgress& record, uint8_t* payload)
{
    ByteWriter out(payload);
    out.putU8(static_cast<uint32_t>(record.gameType));
    out.putU8(static_cast<uint32_t>(record.difficulty));
    out.putU8(record.percentCompleted);
    out.putZeros(1);
    out.putU32(record.playTime);
    out.putU32(static_cast<uint32_t>(record.depth));
    out.putU32(record.numMineralsCollected);
    out.putU32(record.numMineralsTotal);
    out.putU64(record.moneyEarned);
    out.putU32(static_cast<uint32_t>(record.lastTransmission));
    out.putU32(static_cast<uint32_t>(record.lastFacility));
    out.putU32(record.characterPermaDead);
    out.putU32(record.awardTriggered);
    out.putU8(static_cast<uint32_t>(record.bestMineralFound));
    out.putU8(record.radarLevel);
    out.putU8(record.drillLevel);
    out.putZeros(1);
    for (int32_t character : record.lastPlayerCharacter)
    {
        out.putU8(static_cast<uint32_t>(character));
    }
    out.putU32(record.flag);
    out.putZeros(8);
    for (const auto& shop : record.shopSpecialQuantity)
    {
        for (int32_t quantity : shop)
        {
            out.putU8(static_cast<uint32_t>(quantity));
        }
    }
    // The quests follow one after the other from offset 1,088.
    for (uint32_t i = 0; i < MaxQuests; ++i)
    {
        // Each quest is written at a fixed stride from the writer's current offset, without
        // advancing the writer.
        encodeQuest(record.quest[i], payload + out.offset() + i * kQuestPayloadSize);
    }
}

PResult decodeWorldProgress(const uint8_t* payload, bool swapped, WorldProgress& record)
{
    ByteReader in(payload, swapped);
    record.gameType = in.getU8();
    record.difficulty = in.getU8();
    record.percentCompleted = in.getU8();
    bool clear = in.getZeros(1);
    record.playTime = in.getU32();
    record.depth = static_cast<int32_t>(in.getU32());
    record.numMineralsCollected = in.getU32();
    record.numMineralsTotal = in.getU32();
    record.moneyEarned = in.getU64();
    record.lastTransmission = static_cast<int32_t>(in.getU32());
    record.lastFacility = static_cast<int32_t>(in.getU32());
    record.characterPermaDead = in.getU32();
    record.awardTriggered = in.getU32();
    // Cast back to a signed byte, so a negative value encoded as a byte decodes to the same value.
    record.bestMineralFound = static_cast<int8_t>(in.getU8());
    record.radarLevel = in.getU8();
    record.drillLevel = in.getU8();
    clear = in.getZeros(1) && clear;
    for (int32_t& character : record.lastPlayerCharacter)
    {
        character = in.getU8();
    }
    record.flag = in.getU32();
    clear = in.getZeros(8) && clear;
    for (auto& shop : record.shopSpecialQuantity)
    {
        for (int32_t& quantity : shop)
        {
            quantity = in.getU8();
        }
    }
    // The first failure is kept, whether it comes from the progress fields or from a quest. Every
    // quest is still decoded, even after a failure.
    PResult result = reservedResult(clear);
    for (uint32_t i = 0; i < MaxQuests; ++i)
    {
        const PResult questResult =
            decodeQuest(payload + in.offset() + i * kQuestPayloadSize, swapped, record.quest[i]);
        if (result == PE_NO_ERROR)
        {
            result = questResult;
        }
    }
    return result;
}

}  // namespace serialization
