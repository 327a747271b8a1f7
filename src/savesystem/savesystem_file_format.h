// The chunked save-file container and the in-memory images of the five kinds
// of save file. A file is a 32-byte header followed by chunks, each a 16-byte
// chunk header and its payload. Files are written little-endian; a reader
// accepts either byte order and corrects it as it reads. Everything a reader
// takes from a file is checked before use: a file can never make it read past
// the data the file declares and holds.
#pragma once

#include <cstdint>

#include "src/savesystem/savesystem_records.h"

namespace world
{
class TileMap;
}

namespace serialization
{

// File header, 32 bytes, little-endian as written:
//   0  magic: bytes 01 4B 56 54 52 44 5F FF (words 0x54564B01, 0xFF5F4452)
//   8  version, 0
//  12  totalSize (8 bytes): 32 + the sum over chunks of (16 + payload size)
//  20  chunkCount
//  24  reserved0, 0 (not checked on reading)
//  28  reserved1, 0 (not checked on reading)
// A file in the other byte order begins FF 5F 44 52 54 56 4B 01: the magic
// reversed as one 8-byte value, and every other field reversed on its own.
constexpr uint32_t kFileMagicLow = 0x54564B01u;
constexpr uint32_t kFileMagicHigh = 0xFF5F4452u;
constexpr uint32_t kFileHeaderSize = 32;
constexpr uint32_t kFileVersion = 0;

// Chunk header, 16 bytes: type, version (0), payload size, reserved (0, never
// checked).
constexpr uint32_t kChunkHeaderSize = 16;
constexpr uint32_t kChunkVersion = 0;

enum ChunkType : uint32_t
{
    kChunkWorldProgress = 0,  // WorldProgress, 5,184 bytes
    kChunkCharacter = 1,      // Character, 96 bytes
    kChunkTileMap = 2,        // tile type and zone of every cell, 114,152 bytes
    kChunkPreferences = 5,    // Preferences, 32 bytes
};

// The tile-map payload: row by row from row 0, each row column by column; two
// bytes a cell, tile type then zone. Cell (x, y) starts at 2 (38 y + x).
constexpr uint32_t kTileMapPayloadSize = 1502 * 38 * 2;
static_assert(kTileMapPayloadSize == 114152);

struct ChunkHeader
{
    uint32_t type;
    uint32_t version;
    uint32_t size;
    uint32_t reserved;

    // 0 or the stream's error (PE_UNKNOWN_ERROR).
    PResult read(PStreamReader& stream, bool swapped);
    PResult write(PStreamWriter& stream) const;
};

// In memory the header holds the on-disk fields in the same order.
struct FileHeader
{
    uint32_t magic[2];
    uint32_t version;
    uint64_t totalSize;
    uint32_t chunkCount;
    uint32_t reserved0;
    uint32_t reserved1;

    // Magic, version 0, totalSize 32, no chunks, reserved words 0.
    void initialize();
    // Counts one more chunk of the header's payload size.
    void addChunk(const ChunkHeader& chunk);

    // Reads and checks the header: 0; the stream's error; PE_CORRUPT_DATA when the magic is
    // not recognised in either byte order or the declared size is more than
    // the stream holds; PE_WRONG_TYPE for a version other than 0. swapped tells whether
    // the file is in the other byte order.
    PResult read(PStreamReader& stream, bool& swapped);
    PResult write(PStreamWriter& stream) const;
};

// File sizes of the five kinds.
constexpr uint64_t fileSizeFor(uint32_t chunkCount, uint32_t payloadSize)
{
    return kFileHeaderSize + uint64_t{chunkCount} * (kChunkHeaderSize + payloadSize);
}
constexpr uint64_t kCharacterRosterFileSize = fileSizeFor(MaxCharacters, kCharacterPayloadSize);
constexpr uint64_t kPreferencesFileSize = fileSizeFor(1, kPreferencesPayloadSize);
constexpr uint64_t kTileMapFileSize = fileSizeFor(1, kTileMapPayloadSize);
constexpr uint64_t kWorldProgressFileSize = fileSizeFor(1, kWorldProgressPayloadSize);
static_assert(kCharacterRosterFileSize == 3616);
static_assert(kPreferencesFileSize == 80);
static_assert(kTileMapFileSize == 114200);
static_assert(kWorldProgressFileSize == 5232);

// The images of whole files that the save operations fill and write. An image
// is valid once it holds a complete header and payload: after reset (or
// setFromTileMap) or a successful read; a read clears valid first. Every get,
// set, apply and write of an image that is not valid returns 21 and does
// nothing else. A write always lays the file out afresh from the records it
// holds: the header and chunk headers kept from a read are never written back.

// normal_characters, hardcore_characters: 32 character chunks, slot 0 first.
struct CharacterRosterFile
{
    static constexpr uint64_t kFileSize = kCharacterRosterFileSize;

    bool valid = false;
    FileHeader header;
    ChunkHeader chunkHeaders[MaxCharacters];
    Character characters[MaxCharacters];

    // 32 zeroed characters; valid.
    void reset();
    // 0, PE_NOT_INITIALIZED, or PE_OUT_OF_RANGE for an index of 32 or more.
    PResult setCharacter(uint32_t index, const Character& record);
    PResult getCharacter(Character& destination, uint32_t index) const;

    // 0 once all 32 slots were filled; PE_CORRUPT_DATA when fewer were (slots whose chunk was
    // skipped count as used and stay zeroed); a header or stream error.
    PResult read(PStreamReader& stream);
    PResult write(PStreamWriter& stream) const;
};

// preferences: one preferences chunk.
struct PreferencesFile
{
    static constexpr uint64_t kFileSize = kPreferencesFileSize;

    bool valid = false;
    FileHeader header;
    ChunkHeader chunkHeader;
    Preferences preferences;

    // Default preferences; valid.
    void reset();
    PResult setPreferences(const Preferences& record);
    PResult getPreferences(Preferences& destination) const;

    // A file with no usable preferences chunk reads as the defaults.
    PResult read(PStreamReader& stream);
    PResult write(PStreamWriter& stream) const;
};

// map: one tile-map chunk.
struct TileMapFile
{
    static constexpr uint64_t kFileSize = kTileMapFileSize;

    bool valid = false;
    FileHeader header;
    ChunkHeader chunkHeader;
    uint8_t tiles[kTileMapPayloadSize];

    // Encodes the grid's tile types and zones, every byte as it is; valid.
    void setFromTileMap(const world::TileMap& map);
    // Makes every cell a plain cell of its saved tile type and zone, then
    // auto-tiles the whole grid so that open tiles take their variations.
    PResult applyToTileMap(world::TileMap& map) const;

    // PE_CORRUPT_DATA when no usable tile-map chunk was found.
    PResult read(PStreamReader& stream);
    PResult write(PStreamWriter& stream) const;
};

// progress: one world-progress chunk.
struct WorldProgressFile
{
    static constexpr uint64_t kFileSize = kWorldProgressFileSize;

    bool valid = false;
    FileHeader header;
    ChunkHeader chunkHeader;
    WorldProgress progress;

    // Zeroed progress; valid.
    void reset();
    PResult setProgress(const WorldProgress& record);
    PResult getProgress(WorldProgress& destination) const;

    // PE_CORRUPT_DATA when no usable world-progress chunk was found.
    PResult read(PStreamReader& stream);
    PResult write(PStreamWriter& stream) const;
};

}  // namespace serialization
