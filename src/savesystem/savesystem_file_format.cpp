/*
 * Reads and writes the chunked save files: a fixed header, then chunks, each made of a chunk
 * header and a payload. Reading runs FileHeader::read, which detects the byte order and bounds the
 * declared size by what the stream holds, and then ChunkWalk, which charges each chunk header and
 * payload against the remaining declared bytes before onChunk reads or skips the payload. The
 * roster file needs exactly MaxCharacters character chunks, while the preferences, tile map and
 * world-progress files keep the first usable chunk of their type through readSingleChunk. Headers
 * are written little-endian through ByteWriter, and each file's valid flag gates access and
 * writing.
 */
#include "src/savesystem/savesystem_file_format.h"

#include <cstring>

#include "PlinthPrint.h"
#include "Serialization/PlinthStreamReader.h"
#include "Serialization/PlinthStreamWriter.h"
#include "src/savesystem/savesystem_bytes.h"
#include "src/world/world_tile_map.h"

namespace serialization
{

using Plinth::PE_CORRUPT_DATA;
using Plinth::PE_NO_ERROR;
using Plinth::PE_NOT_INITIALIZED;
using Plinth::PE_OUT_OF_RANGE;
using Plinth::PE_WRONG_TYPE;
using Plinth::Print;
using Plinth::PRINT_INFORMATION;

namespace
{

// What the reader assumes a stream of unknown size still holds.
constexpr uint64_t kUnknownBytesLeft = 0xFFFFFFFFu;
// Skips go to the stream in pieces that any count type holds.
constexpr uint32_t kLargestSkip = 0x40000000u;

// Reads one payload of a fixed size through its codec.
template <uint32_t Size, typename Record>
PResult readPayload(PStreamReader& stream, bool swapped, Record& record,
                    PResult (*decode)(const uint8_t*, bool, Record&))
{
    // If the stream cannot supply Size bytes, decode is never called and the record stays as it
    // was.
    uint8_t payload[Size];
    const PResult result = stream.getWithCheck(payload, Size);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    return decode(payload, swapped, record);
}

// writePayload encodes into a stack buffer and puts the whole payload in one call.
template <uint32_t Size, typename Record>
PResult writePayload(PStreamWriter& stream, const Record& record,
                     void (*encode)(const Record&, uint8_t*))
{
    uint8_t payload[Size];
    encode(record, payload);
    return stream.put(payload, Size);
}

// Walks the chunks of a file whose header has been read, keeping every chunk
// header and payload inside the data that the header declares (which the
// header check has already bounded by what the stream holds). Sizes are
// unsigned 64-bit throughout, so no size from the file can wrap, seek back or
// make the walk run longer than the file.
class ChunkWalk
{
public:
    // FileHeader::read has already rejected a totalSize below the header size, because that
    // difference wraps to a huge value and fails its bound, so m_bytesLeft here does not wrap.
    ChunkWalk(PStreamReader& stream, const FileHeader& header, bool swapped)
        : m_stream(stream),
          m_swapped(swapped),
          m_chunksLeft(header.chunkCount),
          m_bytesLeft(header.totalSize - kFileHeaderSize)
    {
    }

    // Whether the declared chunks can fit in the declared size at all.
    PResult checkCount() const
    {
        // Dividing avoids any product overflow. With four-word (16-byte) chunk headers, 40 bytes
        // of data hold at most 2 headers, so a count of 3 is rejected before any chunk is read.
        if (m_chunksLeft > m_bytesLeft / kChunkHeaderSize)
        {
            Print(PRINT_INFORMATION,
                  "File header declares %u chunks but only %llu bytes of chunk data.\n",
                  m_chunksLeft, static_cast<unsigned long long>(m_bytesLeft));
            return PE_CORRUPT_DATA;
        }
        return PE_NO_ERROR;
    }

    bool hasChunk() const { return m_chunksLeft != 0; }
    bool swapped() const { return m_swapped; }
    PStreamReader& stream() { return m_stream; }

    // Reads the next chunk header; its payload is known to lie inside the data.
    PResult next(ChunkHeader& chunk)
    {
        // Counted before any check, so every path through next consumes one declared chunk and the
        // walk always ends.
        --m_chunksLeft;
        if (m_bytesLeft < kChunkHeaderSize)
        {
            Print(PRINT_INFORMATION, "Chunk header runs past the end of the file data.\n");
            return PE_CORRUPT_DATA;
        }
        // The header is charged before it is read, so a chunk header can never extend past the
        // declared data.
        m_bytesLeft -= kChunkHeaderSize;
        const PResult result = chunk.read(m_stream, m_swapped);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        // The payload must fit in what remains after its header. Subtracting it means later chunks
        // cannot claim the same bytes.
        if (chunk.size > m_bytesLeft)
        {
            Print(PRINT_INFORMATION,
                  "Chunk payload of %u bytes runs past the end of the file data.\n", chunk.size);
            return PE_CORRUPT_DATA;
        }
        m_bytesLeft -= chunk.size;
        return PE_NO_ERROR;
    }

    // Passes over the payload of the chunk just read.
    void skip(const ChunkHeader& chunk)
    {
        // chunk.size is a uint32_t, so at most four steps of kLargestSkip are needed, for example
        // 0xFFFFFFFF bytes.
        uint32_t left = chunk.size;
        while (left != 0)
        {
            const uint32_t step = left < kLargestSkip ? left : kLargestSkip;
            m_stream.skip(step);
            left -= step;
        }
    }

private:
    PStreamReader& m_stream;
    bool m_swapped;
    uint32_t m_chunksLeft;
    uint64_t m_bytesLeft;
};

// Reads the header, then hands every chunk to onChunk, which reads or skips
// its payload; the first error ends the walk.
template <typename OnChunk>
PResult readChunks(PStreamReader& stream, FileHeader& header, OnChunk onChunk)
{
    bool swapped = false;
    // header.read sets swapped, and the walk uses it for every chunk header and payload.
    PResult result = header.read(stream, swapped);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    ChunkWalk walk(stream, header, swapped);
    result = walk.checkCount();
    // The walk stops at the first error or once the declared count is used up; bytes after the
    // last chunk are never read.
    while (result == PE_NO_ERROR && walk.hasChunk())
    {
        ChunkHeader chunk;
        result = walk.next(chunk);
        if (result == PE_NO_ERROR)
        {
            result = onChunk(walk, chunk);
        }
    }
    return result;
}

void printUnexpectedType(const ChunkHeader& chunk)
{
    Print(PRINT_INFORMATION, "Unexpected chunk type %u. Ignoring it.\n", chunk.type);
}

// A kind of file that holds one chunk: its chunk and what is said about the
// chunks it skips.
struct SingleChunkKind
{
    // The chunk type this kind of file keeps.
    uint32_t type;
    // The exact payload size a kept chunk must have.
    uint32_t payloadSize;
    // The tile map looks at a chunk's version before it looks for a second
    // chunk; the others the other way round.
    bool versionFirst;
    // Printed with "%s", so it takes no further arguments.
    const char* duplicateMessage;
    const char* versionMessage;  // given the version
    const char* sizeMessage;     // given the size and the size it should be
};

// Walks a single-chunk file: the first usable chunk of the kind goes to
// readPayload (given whether the file is swapped), every other is skipped.
template <typename ReadPayload>
PResult readSingleChunk(PStreamReader& stream, FileHeader& header, ChunkHeader& kept,
                        const SingleChunkKind& kind, bool& found, ReadPayload readPayload)
{
    // Reset first, so a walk that ends without a read leaves found false and kept empty.
    found = false;
    kept = ChunkHeader{};
    return readChunks(stream, header,
                      [&](ChunkWalk& walk, const ChunkHeader& chunk)
                      {
                          // With versionFirst, a second chunk of the wrong version gets the
                          // version message; otherwise the duplicate message comes first.
                          const bool wrongVersion = chunk.version != kChunkVersion;
                          if (chunk.type != kind.type)
                          {
                              printUnexpectedType(chunk);
                          }
                          else if (wrongVersion && kind.versionFirst)
                          {
                              Print(PRINT_INFORMATION, kind.versionMessage, chunk.version);
                          }
                          else if (found)
                          {
                              Print(PRINT_INFORMATION, "%s", kind.duplicateMessage);
                          }
                          else if (wrongVersion)
                          {
                              Print(PRINT_INFORMATION, kind.versionMessage, chunk.version);
                          }
                          else if (chunk.size != kind.payloadSize)
                          {
                              Print(PRINT_INFORMATION, kind.sizeMessage,
                                    static_cast<int>(chunk.size),
                                    static_cast<int>(kind.payloadSize));
                          }
                          else
                          {
                              // The size has matched, so the payload read takes exactly the bytes
                              // the walk charged. kept and found change only on success, and a
                              // failed read ends the walk.
                              const PResult result = readPayload(walk.swapped());
                              if (result == PE_NO_ERROR)
                              {
                                  kept = chunk;
                                  found = true;
                              }
                              return result;
                          }
                          // Every chunk that is not kept is skipped, so the stream stays on a
                          // chunk boundary for the next header.
                          walk.skip(chunk);
                          return PE_NO_ERROR;
                      });
}

// clang-format off
constexpr SingleChunkKind kPreferencesKind = {
    kChunkPreferences, kPreferencesPayloadSize, false,
    "Found a preferences chunk but preferences were already read. Ignoring it.\n",
    "Found an unsupported version of preferences chunk (%x). Ignoring it.\n",
    "Preferences chunk payload is incorrect size (%d but should be %d). Ignoring it.\n",
};
// The tile map checks the version before looking for a duplicate, as its versionFirst flag says.
constexpr SingleChunkKind kTileMapKind = {
    kChunkTileMap, kTileMapPayloadSize, true,
    "Found another tile map chunk. Ignoring it.",
    "Found an unsupported version of tile map chunk. Ignoring it.",
    "Tile map chunk payload is incorrect size (%d but should be %d) Ignoring it.\n",
};
constexpr SingleChunkKind kWorldProgressKind = {
    kChunkWorldProgress, kWorldProgressPayloadSize, false,
    "Found a world progress chunk but world progress was already read. Ignoring it.\n",
    "Found an unsupported version of world progress chunk (%x). Ignoring it.\n",
    "World progress chunk payload is incorrect size (%d but should be %d). Ignoring it.\n",
};
// clang-format on

// Writes a header counting chunkCount chunks of one type and payload size.
PResult writeHeader(PStreamWriter& stream, const ChunkHeader& chunk, uint32_t chunkCount)
{
    // The header's totalSize becomes 32 plus chunkCount times the chunk header size plus
    // chunk.size, which matches what is then written.
    FileHeader header;
    header.initialize();
    for (uint32_t i = 0; i < chunkCount; ++i)
    {
        header.addChunk(chunk);
    }
    return header.write(stream);
}

// Written chunks always carry the current version, a fixed payload size and a zero reserved word.
constexpr ChunkHeader kCharacterChunk = {kChunkCharacter, kChunkVersion, kCharacterPayloadSize, 0};
constexpr ChunkHeader kPreferencesChunk = {kChunkPreferences, kChunkVersion,
                                           kPreferencesPayloadSize, 0};
constexpr ChunkHeader kTileMapChunk = {kChunkTileMap, kChunkVersion, kTileMapPayloadSize, 0};
constexpr ChunkHeader kWorldProgressChunk = {kChunkWorldProgress, kChunkVersion,
                                             kWorldProgressPayloadSize, 0};

// A file of one chunk: the header, then the chunk header and the payload.
template <typename Write>
PResult writeSingleChunkFile(PStreamWriter& stream, const ChunkHeader& chunk, Write writePayload)
{
    // The write order (file header, chunk header, payload) matches what readSingleChunk walks.
    PResult result = writeHeader(stream, chunk, 1);
    if (result == PE_NO_ERROR)
    {
        result = chunk.write(stream);
    }
    if (result == PE_NO_ERROR)
    {
        result = writePayload();
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Payloads on streams

PResult Character::read(PStreamReader& stream, bool swapped)
{
    // Each record moves through a fixed-size payload and its codec; the byte order on reading
    // comes from the caller's swapped flag.
    return readPayload<kCharacterPayloadSize>(stream, swapped, *this, decodeCharacter);
}

PResult Character::write(PStreamWriter& stream) const
{
    return writePayload<kCharacterPayloadSize>(stream, *this, encodeCharacter);
}

PResult Preferences::read(PStreamReader& stream, bool swapped)
{
    return readPayload<kPreferencesPayloadSize>(stream, swapped, *this, decodePreferences);
}

PResult Preferences::write(PStreamWriter& stream) const
{
    return writePayload<kPreferencesPayloadSize>(stream, *this, encodePreferences);
}

PResult Quest::read(PStreamReader& stream, bool swapped)
{
    return readPayload<kQuestPayloadSize>(stream, swapped, *this, decodeQuest);
}

PResult Quest::write(PStreamWriter& stream) const
{
    return writePayload<kQuestPayloadSize>(stream, *this, encodeQuest);
}

PResult WorldProgress::read(PStreamReader& stream, bool swapped)
{
    return readPayload<kWorldProgressPayloadSize>(stream, swapped, *this, decodeWorldProgress);
}

PResult WorldProgress::write(PStreamWriter& stream) const
{
    return writePayload<kWorldProgressPayloadSize>(stream, *this, encodeWorldProgress);
}

// ---------------------------------------------------------------------------
// Headers

PResult ChunkHeader::read(PStreamReader& stream, bool swapped)
{
    uint8_t bytes[kChunkHeaderSize];
    const PResult result = stream.getWithCheck(bytes, kChunkHeaderSize);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The four words follow in file order: type, version, size and reserved.
    ByteReader in(bytes, swapped);
    type = in.getU32();
    version = in.getU32();
    size = in.getU32();
    reserved = in.getU32();
    return PE_NO_ERROR;
}

PResult ChunkHeader::write(PStreamWriter& stream) const
{
    uint8_t bytes[kChunkHeaderSize];
    ByteWriter out(bytes);
    out.putU32(type);
    out.putU32(version);
    out.putU32(size);
    out.putU32(reserved);
    return stream.put(bytes, kChunkHeaderSize);
}

void FileHeader::initialize()
{
    magic[0] = kFileMagicLow;
    magic[1] = kFileMagicHigh;
    version = kFileVersion;
    // A header with no chunks counts only its own 32 bytes; addChunk grows the total from there.
    totalSize = kFileHeaderSize;
    chunkCount = 0;
    reserved0 = 0;
    reserved1 = 0;
}

void FileHeader::addChunk(const ChunkHeader& chunk)
{
    ++chunkCount;
    // Summed in 64 bits, so the largest chunk sizes cannot wrap the total.
    totalSize += uint64_t{kChunkHeaderSize} + chunk.size;
}

PResult FileHeader::read(PStreamReader& stream, bool& swapped)
{
    uint8_t bytes[kFileHeaderSize];
    PResult result = stream.getWithCheck(bytes, kFileHeaderSize);
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    // The magic as one 8-byte value tells the byte order: in the other order
    // its eight bytes come reversed.
    const uint64_t expected = (uint64_t{kFileMagicHigh} << 32) | kFileMagicLow;
    swapped = false;
    // The little-endian order is tried first; only if that fails is the reversed order tried, and
    // if neither matches the file is rejected.
    if (ByteReader(bytes, false).getU64() != expected)
    {
        swapped = true;
        if (ByteReader(bytes, true).getU64() != expected)
        {
            Print(PRINT_INFORMATION, "File type not recognized.");
            return PE_CORRUPT_DATA;
        }
    }
    // The fields after the eight magic bytes are read in the detected order: version at offset 8,
    // totalSize at 12 and chunkCount at 20.
    ByteReader in(bytes + 8, swapped);
    magic[0] = kFileMagicLow;
    magic[1] = kFileMagicHigh;
    version = in.getU32();
    totalSize = in.getU64();
    chunkCount = in.getU32();
    // The reserved words are kept as they stand in the file.
    ByteReader reservedWords(bytes + 24, false);
    // Reading without swapping keeps the words byte for byte as they stand, whatever the file's
    // order.
    reserved0 = reservedWords.getU32();
    reserved1 = reservedWords.getU32();

    // The fields are filled before the version check, so the header holds the file's values even
    // on this error.
    if (version != kFileVersion)
    {
        Print(PRINT_INFORMATION, "Unrecognized version of file.");
        return PE_WRONG_TYPE;
    }
    if (swapped)
    {
        Print(PRINT_INFORMATION, "Correcting file endianness.");
    }

    // A totalSize below 32 wraps to a huge difference and fails here too.
    const int64_t size = stream.getSize();
    // A negative size means the stream's size is unknown, and kUnknownBytesLeft is assumed in its
    // place.
    const uint64_t bytesLeft =
        size < 0 ? kUnknownBytesLeft : uint64_t(size) - uint64_t{stream.getPosition()};
    // For example, a totalSize of 1032 requires at least 1000 bytes after the header.
    if (totalSize - kFileHeaderSize > bytesLeft)
    {
        Print(PRINT_INFORMATION,
              "Amount of data available in stream is less than the amount declared necessary by "
              "the file header.");
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

PResult FileHeader::write(PStreamWriter& stream) const
{
    uint8_t bytes[kFileHeaderSize];
    ByteWriter out(bytes);
    // The fields are written at the same offsets the reader takes them from, always little-endian.
    out.putU32(magic[0]);
    out.putU32(magic[1]);
    out.putU32(version);
    out.putU64(totalSize);
    out.putU32(chunkCount);
    out.putU32(reserved0);
    out.putU32(reserved1);
    return stream.put(bytes, kFileHeaderSize);
}

// ---------------------------------------------------------------------------
// Character roster

void CharacterRosterFile::reset()
{
    // The header counts MaxCharacters empty character chunks, matching what write emits.
    header.initialize();
    for (uint32_t i = 0; i < MaxCharacters; ++i)
    {
        characters[i] = Character{};
        chunkHeaders[i] = kCharacterChunk;
        header.addChunk(chunkHeaders[i]);
    }
    valid = true;
}

// Returns an error without changing anything until reset or a successful read has made the file
// valid.
PResult CharacterRosterFile::setCharacter(uint32_t index, const Character& record)
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    if (index >= MaxCharacters)
    {
        return PE_OUT_OF_RANGE;
    }
    characters[index] = record;
    return PE_NO_ERROR;
}

PResult CharacterRosterFile::getCharacter(Character& destination, uint32_t index) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    if (index >= MaxCharacters)
    {
        return PE_OUT_OF_RANGE;
    }
    destination = characters[index];
    return PE_NO_ERROR;
}

PResult CharacterRosterFile::read(PStreamReader& stream)
{
    // Marked invalid first, so a failed or short read leaves get, set and write refusing.
    valid = false;
    // Slots whose chunk is skipped stay zeroed.
    for (uint32_t i = 0; i < MaxCharacters; ++i)
    {
        characters[i] = Character{};
        chunkHeaders[i] = ChunkHeader{};
    }
    // Counts the character chunks accepted so far. Chunks of other types and surplus chunks do not
    // use a slot.
    uint32_t slot = 0;
    const PResult result = readChunks(
        stream, header,
        [&](ChunkWalk& walk, const ChunkHeader& chunk)
        {
            if (chunk.type != kChunkCharacter)
            {
                printUnexpectedType(chunk);
                walk.skip(chunk);
                return PE_NO_ERROR;
            }
            if (slot >= MaxCharacters)
            {
                Print(PRINT_INFORMATION,
                      "Found a character chunk but the character array is already full. "
                      "Ignoring it.\n");
                walk.skip(chunk);
                return PE_NO_ERROR;
            }
            // From here on the chunk uses up its slot, filled or not.
            const uint32_t index = slot++;
            if (chunk.version != kChunkVersion)
            {
                Print(PRINT_INFORMATION,
                      "Found an unsupported version of character chunk (%x). Ignoring it.\n",
                      chunk.version);
                walk.skip(chunk);
                return PE_NO_ERROR;
            }
            if (chunk.size != kCharacterPayloadSize)
            {
                Print(PRINT_INFORMATION,
                      "Character chunk payload is incorrect size (%d but should be %d). Ignoring "
                      "it.\n",
                      static_cast<int>(chunk.size), static_cast<int>(kCharacterPayloadSize));
                walk.skip(chunk);
                return PE_NO_ERROR;
            }
            // The header is stored only for a chunk whose payload is actually read.
            chunkHeaders[index] = chunk;
            // A failed payload read ends the walk and the file stays invalid.
            return characters[index].read(walk.stream(), walk.swapped());
        });
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Skipped wrong-version or wrong-size chunks still use their slot. A file with one character
    // chunk fewer than MaxCharacters is rejected here.
    if (slot != MaxCharacters)
    {
        Print(PRINT_INFORMATION,
              "Character array was not filled and no more chunks left to process.\n");
        return PE_CORRUPT_DATA;
    }
    valid = true;
    return PE_NO_ERROR;
}

PResult CharacterRosterFile::write(PStreamWriter& stream) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    // The kept chunk headers are ignored; every slot is written as a fresh current-version chunk.
    PResult result = writeHeader(stream, kCharacterChunk, MaxCharacters);
    for (uint32_t i = 0; i < MaxCharacters && result == PE_NO_ERROR; ++i)
    {
        result = kCharacterChunk.write(stream);
        if (result == PE_NO_ERROR)
        {
            result = characters[i].write(stream);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Preferences

void PreferencesFile::reset()
{
    // A reset file holds the default preferences and counts one chunk.
    header.initialize();
    Preferences::setDefaults(preferences);
    chunkHeader = kPreferencesChunk;
    header.addChunk(chunkHeader);
    valid = true;
}

PResult PreferencesFile::setPreferences(const Preferences& record)
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    preferences = record;
    return PE_NO_ERROR;
}

PResult PreferencesFile::getPreferences(Preferences& destination) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    destination = preferences;
    return PE_NO_ERROR;
}

PResult PreferencesFile::read(PStreamReader& stream)
{
    valid = false;
    bool found = false;
    const PResult result =
        readSingleChunk(stream, header, chunkHeader, kPreferencesKind, found,
                        [&](bool swapped) { return preferences.read(stream, swapped); });
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // A missing preferences chunk is not an error: the defaults stand in and the file becomes
    // valid, unlike the tile map and progress files.
    if (!found)
    {
        Preferences::setDefaults(preferences);
    }
    valid = true;
    return PE_NO_ERROR;
}

PResult PreferencesFile::write(PStreamWriter& stream) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    return writeSingleChunkFile(stream, kPreferencesChunk,
                                [&] { return preferences.write(stream); });
}

// ---------------------------------------------------------------------------
// Tile map

void TileMapFile::setFromTileMap(const world::TileMap& map)
{
    // Two bytes per cell, row by row: the tile type and then the zone, the layout applyToTileMap
    // reads back.
    header.initialize();
    uint8_t* cell = tiles;
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            const world::TileMapCell& source = map.at(x, y);
            *cell++ = source.tileType;
            *cell++ = source.zone;
        }
    }
    chunkHeader = kTileMapChunk;
    header.addChunk(chunkHeader);
    valid = true;
}

PResult TileMapFile::applyToTileMap(world::TileMap& map) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    const uint8_t* cell = tiles;
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
        {
            // A loaded cell is a plain cell of its type: no flip of the cell
            // that stood there before survives.
            map.at(x, y).setTile(cell[0], cell[1]);
            // Steps past the tile type and zone pair of the cell just set.
            cell += 2;
        }
    }
    // Runs once over the whole map after every cell has been set, not once per cell.
    map.autoTile(0, 0, world::kTileMapColumns, world::kTileMapRows);
    return PE_NO_ERROR;
}

PResult TileMapFile::read(PStreamReader& stream)
{
    valid = false;
    bool found = false;
    // Every zone byte is kept: the movie's tile changes can set any, and the
    // tile art has no frame for a zone above 3, so such a cell draws nothing.
    const PResult result =
        readSingleChunk(stream, header, chunkHeader, kTileMapKind, found,
                        [&](bool) { return stream.getWithCheck(tiles, kTileMapPayloadSize); });
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Without a tile map chunk the file is rejected rather than left at defaults.
    if (!found)
    {
        Print(PRINT_INFORMATION,
              "Tile map data was not filled and no more chunks left to process.\n");
        return PE_CORRUPT_DATA;
    }
    valid = true;
    return PE_NO_ERROR;
}

PResult TileMapFile::write(PStreamWriter& stream) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    // The stored bytes are written as they are, behind a fresh header and chunk header.
    return writeSingleChunkFile(stream, kTileMapChunk,
                                [&] { return stream.put(tiles, kTileMapPayloadSize); });
}

// ---------------------------------------------------------------------------
// World progress

void WorldProgressFile::reset()
{
    header.initialize();
    // A reset file holds a value-initialised progress record and counts one chunk.
    progress = WorldProgress{};
    chunkHeader = kWorldProgressChunk;
    header.addChunk(chunkHeader);
    valid = true;
}

PResult WorldProgressFile::setProgress(const WorldProgress& record)
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    progress = record;
    return PE_NO_ERROR;
}

PResult WorldProgressFile::getProgress(WorldProgress& destination) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    destination = progress;
    return PE_NO_ERROR;
}

PResult WorldProgressFile::read(PStreamReader& stream)
{
    valid = false;
    bool found = false;
    const PResult result =
        readSingleChunk(stream, header, chunkHeader, kWorldProgressKind, found,
                        [&](bool swapped) { return progress.read(stream, swapped); });
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // A missing progress chunk makes the read fail, and the file stays invalid.
    if (!found)
    {
        Print(PRINT_INFORMATION,
              "Progression data was not filled and no more chunks left to process.\n");
        return PE_CORRUPT_DATA;
    }
    valid = true;
    return PE_NO_ERROR;
}

PResult WorldProgressFile::write(PStreamWriter& stream) const
{
    if (!valid)
    {
        return PE_NOT_INITIALIZED;
    }
    return writeSingleChunkFile(stream, kWorldProgressChunk,
                                [&] { return progress.write(stream); });
}

}  // namespace serialization
