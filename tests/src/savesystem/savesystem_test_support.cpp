/*
 * Test fixtures for the save system: a stream reader over bytes in memory, little-endian field
 * helpers, a builder that assembles chunked save files whose header counts a test can override,
 * and a byte-order swapper that reverses the known multi-byte fields. Sample records become
 * images, images become bytes through writeImage, and writeFile puts those bytes under the paths
 * of a SaveRoot, whose constructor points XDG_DATA_HOME at a temporary folder and initialises the
 * registered save system there. MessageRecorder shares one global pointer with the static
 * message-box hook, guarded by a global mutex, so only one recorder answers boxes at a time.
 */
#include "savesystem_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "src/savesystem/savesystem_messages.h"
#include "src/savesystem/savesystem_save_data.h"
#include "src/savesystem/savesystem_save_system.h"

namespace savetest
{

using namespace serialization;

// ---------------------------------------------------------------------------
// Reader

MemoryReader::MemoryReader(const uint8_t* bytes, size_t count, bool knownSize)
    : PStreamReader("memory"), m_bytes(bytes), m_count(count)
{
    // m_size is the inherited size field; -1 marks a stream whose length is not told, so the
    // reader can only find the end by reading.
    m_size = knownSize ? static_cast<int32_t>(count) : -1;
}

// Resets both the local offset and the inherited position so the next read starts again at byte 0;
// it never fails.
bool MemoryReader::rewind()
{
    m_offset = 0;
    m_position = 0;
    return true;
}

// Copies at most what is left, so a read past the end returns a short count and an exhausted
// stream returns 0: with 10 bytes at offset 8, a read of 4 copies 2. The offset never passes
// m_count because it grows by at most what remains.
uint32_t MemoryReader::read(void* buffer, uint32_t count)
{
    const size_t available = std::min<size_t>(count, m_count - m_offset);
    std::memcpy(buffer, m_bytes + m_offset, available);
    m_offset += available;
    return static_cast<uint32_t>(available);
}

// Clamps like read but copies nothing, so the returned count tells how far the skip really went.
uint32_t MemoryReader::skipBytes(uint32_t count)
{
    const size_t available = std::min<size_t>(count, m_count - m_offset);
    m_offset += available;
    return static_cast<uint32_t>(available);
}

// ---------------------------------------------------------------------------
// Bytes

uint32_t loadU32(const Bytes& bytes, size_t offset)
{
    // Walks from byte 3 down so the byte at offset+3 ends in the top bits: bytes 78 56 34 12 give
    // 0x12345678. at() throws std::out_of_range if the field runs past the end.
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
    {
        value = (value << 8) | bytes.at(offset + size_t(i));
    }
    return value;
}

uint64_t loadU64(const Bytes& bytes, size_t offset)
{
    // The low word comes first, matching storeU64.
    return uint64_t{loadU32(bytes, offset)} | (uint64_t{loadU32(bytes, offset + 4)} << 32);
}

void storeU32(Bytes& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
    {
        // Byte i takes bits 8i to 8i+7, least significant byte first.
        bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
}

void storeU64(Bytes& bytes, size_t offset, uint64_t value)
{
    storeU32(bytes, offset, static_cast<uint32_t>(value));
    storeU32(bytes, offset + 4, static_cast<uint32_t>(value >> 32));
}

ChunkFileBuilder& ChunkFileBuilder::chunk(uint32_t type, uint32_t version, const Bytes& payload)
{
    // The declared size is taken from the payload, so header and contents agree; rawChunk is the
    // way to make them differ.
    return rawChunk(type, version, static_cast<uint32_t>(payload.size()), payload);
}

ChunkFileBuilder& ChunkFileBuilder::rawChunk(uint32_t type, uint32_t version, uint32_t size,
                                             const Bytes& payload)
{
    // Type, version and size go at 0, 4 and 8; any header bytes after the size field stay zero.
    Bytes header(kChunkHeaderSize, 0);
    storeU32(header, 0, type);
    storeU32(header, 4, version);
    storeU32(header, 8, size);
    m_chunks.insert(m_chunks.end(), header.begin(), header.end());
    m_chunks.insert(m_chunks.end(), payload.begin(), payload.end());
    // Counts every chunk added, raw ones included; build writes this unless chunkCount overrides
    // it.
    ++m_count;
    return *this;
}

ChunkFileBuilder& ChunkFileBuilder::totalSize(uint64_t size)
{
    // Lets a test declare a total size that differs from the bytes actually built.
    m_totalSizeSet = true;
    m_totalSize = size;
    return *this;
}

ChunkFileBuilder& ChunkFileBuilder::chunkCount(uint32_t count)
{
    m_countSet = true;
    m_countOverride = count;
    return *this;
}

Bytes ChunkFileBuilder::build() const
{
    // Sized whole at once: g++ 12 at -O3 takes an insert after the header for
    // a write past it (-Warray-bounds).
    Bytes file(kFileHeaderSize + m_chunks.size(), 0);
    // The magic is stored as two little-endian words at 0 and 4; bytes 8 to 11 stay zero. By
    // default the 64-bit total at 12 is the header plus every chunk byte, so two chunks with
    // 10-byte payloads give kFileHeaderSize + 2 * (kChunkHeaderSize + 10). The count goes at 20.
    storeU32(file, 0, kFileMagicLow);
    storeU32(file, 4, kFileMagicHigh);
    storeU64(file, 12, m_totalSizeSet ? m_totalSize : kFileHeaderSize + m_chunks.size());
    storeU32(file, 20, m_countSet ? m_countOverride : m_count);
    std::copy(m_chunks.begin(), m_chunks.end(), file.begin() + kFileHeaderSize);
    return file;
}

namespace
{

void reverse(Bytes& bytes, size_t offset, size_t width)
{
    // Reverses [offset, offset + width) in place; callers check that the range lies inside the
    // bytes.
    std::reverse(bytes.begin() + std::ptrdiff_t(offset),
                 bytes.begin() + std::ptrdiff_t(offset + width));
}

// The multi-byte fields of each payload, as (offset, width); every other
// byte is a single-byte field.
struct Field
{
    size_t offset;
    size_t width;
};

std::vector<Field> payloadFields(uint32_t type)
{
    // Chunk types not listed return no fields, so only their chunk headers change byte order. Each
    // world-progress quest starts at 1088 plus its index times kQuestPayloadSize and holds seven
    // 4-byte fields at 4 to 28: quest 2 starts at 1088 + 2 * kQuestPayloadSize.
    switch (type)
    {
        case kChunkCharacter:
            return {{8, 8}, {16, 4}, {20, 4}, {24, 4}};
        case kChunkWorldProgress:
        {
            std::vector<Field> fields = {{4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 8}, {28, 4},
                                         {32, 4}, {36, 4}, {40, 4}, {52, 4}, {56, 4}, {60, 4}};
            for (size_t quest = 0; quest < MaxQuests; ++quest)
            {
                const size_t base = 1088 + quest * kQuestPayloadSize;
                for (size_t offset : {4, 8, 12, 16, 20, 24, 28})
                {
                    fields.push_back({base + offset, 4});
                }
            }
            return fields;
        }
        default:
            return {};
    }
}

}  // namespace

Bytes swapByteOrder(const Bytes& file)
{
    Bytes swapped = file;
    // The count, chunk types and sizes are read from the original file, never from the copy being
    // swapped, so the walk always sees little-endian values.
    const uint32_t count = loadU32(file, 20);
    // The 8-byte magic is reversed as one value, then bytes 8 to 11, the 64-bit total size and the
    // count.
    reverse(swapped, 0, 8);
    reverse(swapped, 8, 4);
    reverse(swapped, 12, 8);
    reverse(swapped, 20, 4);
    size_t offset = kFileHeaderSize;
    // Stops after the declared count or when a chunk header would pass the end of the file, so a
    // truncated file is swapped only as far as it goes.
    for (uint32_t chunk = 0; chunk < count && offset + kChunkHeaderSize <= file.size(); ++chunk)
    {
        const uint32_t type = loadU32(file, offset);
        const uint32_t size = loadU32(file, offset + 8);
        for (size_t word = 0; word < 4; ++word)
        {
            reverse(swapped, offset + word * 4, 4);
        }
        offset += kChunkHeaderSize;
        for (const Field& field : payloadFields(type))
        {
            // A field is swapped only if it lies inside both the declared payload size and the
            // file, so short or lying chunks are swapped in part without throwing.
            if (field.offset + field.width <= size &&
                offset + field.offset + field.width <= file.size())
            {
                reverse(swapped, offset + field.offset, field.width);
            }
        }
        // Advances by the declared size, so a raw chunk whose size disagrees with its payload
        // moves the walk to wherever that size points.
        offset += size;
    }
    return swapped;
}

// ---------------------------------------------------------------------------
// Records

Character sampleCharacter(uint32_t seed)
{
    // Value-initialised, then every field is derived from the seed, with distinct offsets 1 to 7
    // on the levels. Seed 3 gives playTime 103007, hullLevel 4, money 0x12345678C and specialOwned
    // 0x80000002; the high bits exercise the full width of each field.
    Character character{};
    character.locked = 1;
    character.playTime = 100000 + seed * 1000 + 7;
    character.hullLevel = 1 + seed % 200;
    character.fuelTankLevel = 2 + seed % 200;
    character.cargoBayLevel = 3 + seed % 200;
    character.smelterLevel = 4 + seed % 200;
    character.drillSpeedLevel = 5 + seed % 200;
    character.treadSpeedLevel = 6 + seed % 200;
    character.rotorSpeedLevel = 7 + seed % 200;
    character.money = 0x123456789ull + seed;
    character.specialOwned = 0x80000001u ^ seed;
    character.specialEquipped = 0x40000002u ^ seed;
    for (uint32_t i = 0; i < MaxCargoTypes; ++i)
    {
        // Masking keeps each quantity in one byte: i = 2 with seed 3 gives cargo 17 and item 28.
        character.cargoQuantity[i] = (i * 7 + seed) & 0xFF;
        character.itemQuantity[i] = (i * 11 + seed + 3) & 0xFF;
    }
    return character;
}

Preferences samplePreferences()
{
    return {12, 34, 56, 78, 200.0f, 9.0f};
}

WorldProgress sampleProgress()
{
    // Negative values and words with the top bit set carry sign and full 32-bit width through
    // encoding and byte swaps.
    WorldProgress progress{};
    progress.gameType = 2;
    progress.difficulty = 3;
    progress.percentCompleted = 77;
    progress.playTime = 123456;
    progress.depth = -1234;
    progress.numMineralsCollected = 55;
    progress.numMineralsTotal = 999;
    progress.bestMineralFound = -3;
    progress.moneyEarned = 0x100000005ull;
    progress.lastTransmission = -7;
    progress.lastFacility = 12;
    progress.radarLevel = 4;
    progress.drillLevel = 9;
    progress.flag = 0x80000003u;
    progress.lastPlayerCharacter[0] = 0;
    progress.lastPlayerCharacter[1] = 31;
    progress.lastPlayerCharacter[2] = 255;
    progress.lastPlayerCharacter[3] = 7;
    progress.characterPermaDead = 0x80000001u;
    progress.awardTriggered = 0x12345678u;
    for (uint32_t shop = 0; shop < MaxShops; ++shop)
    {
        for (uint32_t special = 0; special < MaxSpecials; ++special)
        {
            // Shop 1, special 5 gives 37; the mask keeps every entry in 0 to 255.
            progress.shopSpecialQuantity[shop][special] = int32_t((shop * 32 + special) & 0xFF);
        }
    }
    for (uint32_t i = 0; i < MaxQuests; ++i)
    {
        Quest& quest = progress.quest[i];
        // Across consecutive quests, active and complete cycle through all four combinations;
        // lastTransmission is negative for the first 64.
        quest.active = i & 1;
        quest.complete = (i >> 1) & 1;
        quest.lastTransmission = int32_t(i) - 64;
        for (uint32_t word = 0; word < 4; ++word)
        {
            // Repeats i * 4 + word in every byte and flips the top bit: quest 1, word 2 gives
            // 0x86060606.
            quest.mineralCollected[word] = ((i * 4 + word) * 0x01010101u) ^ 0x80000000u;
        }
    }
    return progress;
}

std::unique_ptr<world::TileMap> sampleTileMap()
{
    auto map = std::make_unique<world::TileMap>();
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 0; y < world::kTileMapRows; ++y)
        {
            // Tile (1, 2) gets value 33 and second argument 2.
            map->at(x, y).setTile(static_cast<uint8_t>((x * 7 + y * 13) % 256),
                                  static_cast<uint8_t>(y % 4));
        }
    }
    return map;
}

template <typename Record>
Bytes encode(const Record& record, uint32_t size, void (*encoder)(const Record&, uint8_t*))
{
    // The buffer is zero-filled and must be at least as large as what the encoder writes.
    Bytes payload(size);
    encoder(record, payload.data());
    return payload;
}

Bytes characterPayload(const Character& record)
{
    return encode(record, kCharacterPayloadSize, encodeCharacter);
}

Bytes preferencesPayload(const Preferences& record)
{
    return encode(record, kPreferencesPayloadSize, encodePreferences);
}

Bytes progressPayload(const WorldProgress& record)
{
    return encode(record, kWorldProgressPayloadSize, encodeWorldProgress);
}

CharacterRosterFile sampleRoster(uint32_t seed)
{
    // Character i gets seed + i, so two rosters share records when their seeds differ by less than
    // MaxCharacters.
    CharacterRosterFile roster;
    roster.reset();
    for (uint32_t i = 0; i < MaxCharacters; ++i)
    {
        roster.setCharacter(i, sampleCharacter(seed + i));
    }
    return roster;
}

PreferencesFile samplePreferencesFile()
{
    PreferencesFile file;
    file.reset();
    file.setPreferences(samplePreferences());
    return file;
}

std::unique_ptr<TileMapFile> sampleTileMapFile()
{
    auto file = std::make_unique<TileMapFile>();
    file->setFromTileMap(*sampleTileMap());
    return file;
}

WorldProgressFile sampleProgressFile()
{
    WorldProgressFile file;
    file.reset();
    file.setProgress(sampleProgress());
    return file;
}

bool sameCharacter(const Character& a, const Character& b)
{
    // Compares field by field, so padding bytes inside Character never affect the result.
    return a.locked == b.locked && a.playTime == b.playTime && a.hullLevel == b.hullLevel &&
           a.fuelTankLevel == b.fuelTankLevel && a.cargoBayLevel == b.cargoBayLevel &&
           a.smelterLevel == b.smelterLevel && a.drillSpeedLevel == b.drillSpeedLevel &&
           a.treadSpeedLevel == b.treadSpeedLevel && a.rotorSpeedLevel == b.rotorSpeedLevel &&
           a.money == b.money && a.specialOwned == b.specialOwned &&
           a.specialEquipped == b.specialEquipped &&
           std::equal(std::begin(a.cargoQuantity), std::end(a.cargoQuantity),
                      std::begin(b.cargoQuantity)) &&
           std::equal(std::begin(a.itemQuantity), std::end(a.itemQuantity),
                      std::begin(b.itemQuantity));
}

bool sameProgress(const WorldProgress& a, const WorldProgress& b)
{
    // shopSpecialQuantity is a plain int32 array, so one memcmp covers every shop. The quest loop
    // below stops at the first mismatch.
    bool same =
        a.gameType == b.gameType && a.difficulty == b.difficulty &&
        a.percentCompleted == b.percentCompleted && a.playTime == b.playTime &&
        a.depth == b.depth && a.numMineralsCollected == b.numMineralsCollected &&
        a.numMineralsTotal == b.numMineralsTotal && a.bestMineralFound == b.bestMineralFound &&
        a.moneyEarned == b.moneyEarned && a.lastTransmission == b.lastTransmission &&
        a.lastFacility == b.lastFacility && a.radarLevel == b.radarLevel &&
        a.drillLevel == b.drillLevel && a.flag == b.flag &&
        std::equal(std::begin(a.lastPlayerCharacter), std::end(a.lastPlayerCharacter),
                   std::begin(b.lastPlayerCharacter)) &&
        a.characterPermaDead == b.characterPermaDead && a.awardTriggered == b.awardTriggered &&
        std::memcmp(a.shopSpecialQuantity, b.shopSpecialQuantity, sizeof(a.shopSpecialQuantity)) ==
            0;
    for (uint32_t i = 0; i < MaxQuests && same; ++i)
    {
        const Quest& p = a.quest[i];
        const Quest& q = b.quest[i];
        same = p.active == q.active && p.complete == q.complete &&
               p.lastTransmission == q.lastTransmission &&
               std::equal(std::begin(p.mineralCollected), std::end(p.mineralCollected),
                          std::begin(q.mineralCollected));
    }
    return same;
}

// ---------------------------------------------------------------------------
// Save root

SaveRoot::SaveRoot() : m_dataHome("XDG_DATA_HOME", m_folder.path().c_str())
{
    // m_dataHome is built from m_folder's path, which relies on m_folder being declared first. If
    // initialisation fails, the exception destroys both members, which runs their destructors.
    if (savesystem::win32::registerSaveSystem().initialize() != Plinth::PE_NO_ERROR)
    {
        throw std::runtime_error("the save root could not be made");
    }
    m_root = savesystem::win32::getSaveSystem()->getRootPath();
}

SaveRoot::~SaveRoot() = default;

std::string SaveRoot::world(int number) const
{
    char name[16];
    // Number 3 gives "/world03".
    std::snprintf(name, sizeof(name), "/world%02d", number);
    return m_root + name;
}

std::string SaveRoot::world(int number, const std::string& file) const
{
    return world(number) + "/" + file;
}

// ---------------------------------------------------------------------------
// Message boxes

namespace
{

std::mutex g_recorderMutex;
MessageRecorder* g_recorder = nullptr;

}  // namespace

MessageRecorder::MessageRecorder(int32_t answer) : m_answer(answer)
{
    // Registers this object as the only recorder, replacing any earlier one.
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    g_recorder = this;
    savesystem::win32::setMessageBoxHook(show);
}

MessageRecorder::~MessageRecorder()
{
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    // Clears the hook and the pointer whichever recorder is current, so destroying any recorder
    // stops all recording. A show call waiting on the global lock then sees null and returns 0.
    savesystem::win32::setMessageBoxHook(nullptr);
    g_recorder = nullptr;
}

std::vector<MessageRecorder::Box> MessageRecorder::boxes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can inspect it without holding the lock.
    return m_boxes;
}

void MessageRecorder::setAnswer(int32_t answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

int32_t MessageRecorder::show(const char* caption, const char* text, uint32_t flags)
{
    // Locks the global mutex before the instance mutex; boxes and setAnswer take only the instance
    // mutex, so the two locks are never taken in the other order.
    std::lock_guard<std::mutex> recorderLock(g_recorderMutex);
    if (g_recorder == nullptr)
    {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_recorder->m_mutex);
    g_recorder->m_boxes.push_back({caption, text, flags});
    return g_recorder->m_answer;
}

// ---------------------------------------------------------------------------
// Files

Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // An unopenable path yields empty bytes because the iterator starts at end of stream.
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool exists(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing; the error_code
    // overload turns failures into false instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// ---------------------------------------------------------------------------
// Save data

// The files a test starts from and what the creator of an operation fills in.
void fillCommon(savesystem::win32::CommonSaveData& common, uint32_t seed)
{
    common.reset();
    common.normalCharacters = sampleRoster(seed);
    // Hardcore records come from seed + 100, and masterVolume from seed % 256, so each seed gives
    // its own preferences.
    common.hardcoreCharacters = sampleRoster(seed + 100);
    common.preferences.reset();
    serialization::Preferences preferences = samplePreferences();
    preferences.masterVolume = seed % 256;
    common.preferences.setPreferences(preferences);
}

void fillWorld(savesystem::win32::WorldSaveData& world)
{
    world.reset();
    world.progress = sampleProgressFile();
    // The sample map is a temporary freed at the end of this statement, once setFromTileMap has
    // used it.
    world.tileMap.setFromTileMap(*sampleTileMap());
}

void writeCommonFiles(const SaveRoot& root, uint32_t seed)
{
    auto common = std::make_unique<savesystem::win32::CommonSaveData>();
    fillCommon(*common, seed);
    // Creates the common folder and its parents if missing; an image whose write fails leaves an
    // empty file.
    std::filesystem::create_directories(root.common());
    writeFile(root.common("normal_characters"), writeImage(common->normalCharacters));
    writeFile(root.common("hardcore_characters"), writeImage(common->hardcoreCharacters));
    writeFile(root.common("preferences"), writeImage(common->preferences));
}

void writeWorldFiles(const SaveRoot& root, int number)
{
    auto world = std::make_unique<savesystem::win32::WorldSaveData>();
    fillWorld(*world);
    std::filesystem::create_directories(root.world(number));
    writeFile(root.world(number, "progress"), writeImage(world->progress));
    writeFile(root.world(number, "map"), writeImage(world->tileMap));
}

Bytes rosterFile(uint32_t seed)
{
    // Matches the normal_characters file written by writeCommonFiles with the same seed.
    return writeImage(sampleRoster(seed));
}

Bytes preferencesFile(uint32_t seed)
{
    auto common = std::make_unique<savesystem::win32::CommonSaveData>();
    // Goes through fillCommon so the bytes equal the preferences file of writeCommonFiles with the
    // same seed.
    fillCommon(*common, seed);
    return writeImage(common->preferences);
}

}  // namespace savetest
