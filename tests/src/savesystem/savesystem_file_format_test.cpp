/*
 * Tests the chunked save-file format across its four file kinds: roster, preferences, tile map and
 * world progress. They cover exact byte layouts, round trips in either byte order, and how readers
 * treat missing, extra, duplicate, wrongly versioned or wrongly sized chunks. They also cover
 * header checks and hostile, truncated or mutated input. Files come from savetest helpers:
 * writeImage serializes an image, readImage parses bytes into one, and ChunkFileBuilder lays out
 * raw headers and chunks so any field can be set by hand. Most reads run under a PrintCapture, so
 * the messages a reader prints can be checked as well as its result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "savesystem_reader_check.h"
#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_file_format.h"
#include "support/PrintCapture.h"

namespace
{

using namespace serialization;
using Plinth::PE_CORRUPT_DATA;
using Plinth::PE_NO_ERROR;
using Plinth::PE_NOT_INITIALIZED;
using Plinth::PE_UNKNOWN_ERROR;
using Plinth::PE_WRONG_TYPE;
using Plinth::PRINT_INFORMATION;
using savetest::Bytes;
using savetest::ChunkFileBuilder;
using savetest::loadU32;
using savetest::loadU64;

// Payload bytes of one character chunk, built from the sample character for seed; the size checks
// below expect 96 bytes.
Bytes characterChunkPayload(uint32_t seed)
{
    return savetest::characterPayload(savetest::sampleCharacter(seed));
}

// A roster file of count character chunks, the ith from sampleCharacter(i).
ChunkFileBuilder rosterBuilder(uint32_t count)
{
    ChunkFileBuilder builder;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each chunk is written with version 0, the only chunk version the readers accept in these
        // tests.
        builder.chunk(kChunkCharacter, 0, characterChunkPayload(i));
    }
    return builder;
}

// The whole tile array of the sample map file as bytes, kTileMapPayloadSize long, used as a valid
// tile map chunk payload.
Bytes tileMapPayload()
{
    const auto file = savetest::sampleTileMapFile();
    return Bytes(file->tiles, file->tiles + kTileMapPayloadSize);
}

// ---------------------------------------------------------------------------
// Layout

TEST(SaveFileFormat, EachKindWritesItsExactSizeAndHeader)
{
    // Expected layout of one file kind: its total size, how many chunks it has, and the type and
    // payload size they all share.
    struct Case
    {
        const char* name;
        Bytes file;
        uint64_t size;
        uint32_t chunkCount;
        uint32_t chunkType;
        uint32_t payloadSize;
    };
    // Each size is 32 header bytes plus chunkCount times (16 + payloadSize): roster 32 + 32 × 112
    // = 3616, preferences 32 + 48 = 80, map 32 + 16 + 114152 = 114200, progress 32 + 16 + 5184 =
    // 5232.
    const Case cases[] = {
        {"roster", savetest::writeImage(savetest::sampleRoster(0)), 3616, 32, kChunkCharacter, 96},
        {"preferences", savetest::writeImage(savetest::samplePreferencesFile()), 80, 1,
         kChunkPreferences, 32},
        {"map", savetest::writeImage(*savetest::sampleTileMapFile()), 114200, 1, kChunkTileMap,
         114152},
        {"progress", savetest::writeImage(savetest::sampleProgressFile()), 5232, 1,
         kChunkWorldProgress, 5184},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(test.file.size(), test.size);
        // The first 8 bytes are a fixed magic sequence; its byte-reversed form marks a swapped
        // file in ASwappedFileBeginsWithTheReversedMagic.
        const Bytes magic(test.file.begin(), test.file.begin() + 8);
        EXPECT_EQ(magic, (Bytes{0x01, 0x4B, 0x56, 0x54, 0x52, 0x44, 0x5F, 0xFF}));
        // File header: u32 version at 8 (must be 0), u64 total size at 12 (the whole file length),
        // u32 chunk count at 20, and a u64 at 24 written as zero.
        EXPECT_EQ(loadU32(test.file, 8), 0u);
        EXPECT_EQ(loadU64(test.file, 12), test.size);
        EXPECT_EQ(loadU32(test.file, 20), test.chunkCount);
        EXPECT_EQ(loadU64(test.file, 24), 0u);
        for (uint32_t chunk = 0; chunk < test.chunkCount; ++chunk)
        {
            // Chunks follow back to back, so chunk n starts at 32 + n × (16 + payload); for the
            // roster, chunk 2 starts at 32 + 2 × 112 = 256.
            const size_t offset = 32 + chunk * (16 + test.payloadSize);
            // Chunk header: u32 type, u32 version (0), u32 payload size, and a u32 written as
            // zero.
            EXPECT_EQ(loadU32(test.file, offset), test.chunkType);
            EXPECT_EQ(loadU32(test.file, offset + 4), 0u);
            EXPECT_EQ(loadU32(test.file, offset + 8), test.payloadSize);
            EXPECT_EQ(loadU32(test.file, offset + 12), 0u);
        }
    }
}

TEST(SaveFileFormat, TileMapPayloadRunsRowByRow)
{
    const auto map = savetest::sampleTileMap();
    // Each cell takes two bytes, tile type then zone, and rows of 38 cells follow one another;
    // cell (x, y) lands at 2 × (y × 38 + x).
    map->at(0, 0).setTile(11, 1);
    map->at(1, 0).setTile(12, 2);
    map->at(0, 1).setTile(13, 3);
    // The last cell of the map, so its two bytes are the final two of the payload: 114152 / 2 =
    // 57076 cells, which is 1502 rows of 38.
    map->at(37, 1501).setTile(99, 3);
    auto file = std::make_unique<TileMapFile>();
    file->setFromTileMap(*map);
    EXPECT_EQ(file->tiles[0], 11);
    EXPECT_EQ(file->tiles[1], 1);
    EXPECT_EQ(file->tiles[2], 12);
    EXPECT_EQ(file->tiles[3], 2);
    // Cell (0, 1) starts the second row: 2 × (1 × 38 + 0) = 76.
    EXPECT_EQ(file->tiles[2 * 38], 13);
    EXPECT_EQ(file->tiles[kTileMapPayloadSize - 2], 99);
    EXPECT_EQ(file->tiles[kTileMapPayloadSize - 1], 3);
}

TEST(SaveFileFormat, ApplyingAMapRebuildsPlainCellsAndAutoTiles)
{
    auto map = std::make_unique<world::TileMap>();
    for (auto& cell : map->cells)
    {
        // Every cell but one gets the same non-open type, so the open cell at (5, 300) is ringed
        // by type-16 cells.
        cell.setTile(16, 2);
    }
    map->at(5, 300).setTile(world::kTileOpen, 1);
    auto file = std::make_unique<TileMapFile>();
    file->setFromTileMap(*map);

    auto loaded = std::make_unique<world::TileMap>();
    for (auto& cell : loaded->cells)
    {
        // Junk in every field, so the checks below prove that applying a map overwrites sprite,
        // rotation and flips rather than keeping what the map held.
        cell.setTile(200, 0);
        cell.spriteId = 999;
        cell.rotation = 1.0f;
        cell.flipX = 1;
        cell.flipY = 1;
    }
    ASSERT_EQ(file->applyToTileMap(*loaded), PE_NO_ERROR);
    const world::TileMapCell& plain = loaded->at(6, 300);
    EXPECT_EQ(plain.tileType, 16);
    EXPECT_EQ(plain.zone, 2);
    // For a plain cell, the sprite id is rebuilt from the tile type, and rotation and both flips
    // are cleared.
    EXPECT_EQ(plain.spriteId, 16);
    EXPECT_EQ(plain.rotation, 0.0f);
    EXPECT_EQ(plain.flipX, 0);
    EXPECT_EQ(plain.flipY, 0);
    // The open pocket takes its auto-tiled variation, as in the saved world.
    const world::TileMapCell& pocket = loaded->at(5, 300);
    EXPECT_EQ(pocket.tileType, world::kTileOpen);
    EXPECT_EQ(pocket.zone, 1);
    // The expected sprite is the one openTileVariation gives for 0xFF, the case an open cell with
    // only type-16 neighbours is expected to take.
    EXPECT_EQ(pocket.spriteId, world::openTileVariation(0xFF).spriteId);
}

// ---------------------------------------------------------------------------
// Round trips and byte order

TEST(SaveFileFormat, EveryKindReadsBackEqualInEitherByteOrder)
{
    const CharacterRosterFile roster = savetest::sampleRoster(3);
    const PreferencesFile preferences = savetest::samplePreferencesFile();
    const auto tileMap = savetest::sampleTileMapFile();
    const WorldProgressFile progress = savetest::sampleProgressFile();

    // Every kind is read once as written and once with every field byte-swapped, and must read
    // back the same both times.
    for (const bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "swapped" : "little-endian");
        // Applies the byte swap only on the swapped pass, so both passes share the checks below.
        auto order = [&](const Bytes& file)
        { return swapped ? savetest::swapByteOrder(file) : file; };
        // Captures print output for this pass only, so the endianness message check at the end
        // sees just this pass's reads.
        PlinthTest::PrintCapture capture;

        CharacterRosterFile rosterBack;
        ASSERT_EQ(savetest::readImage(rosterBack, order(savetest::writeImage(roster))),
                  PE_NO_ERROR);
        EXPECT_TRUE(rosterBack.valid);
        for (uint32_t i = 0; i < MaxCharacters; ++i)
        {
            EXPECT_TRUE(savetest::sameCharacter(rosterBack.characters[i], roster.characters[i]))
                << i;
        }

        PreferencesFile preferencesBack;
        ASSERT_EQ(savetest::readImage(preferencesBack, order(savetest::writeImage(preferences))),
                  PE_NO_ERROR);
        EXPECT_EQ(preferencesBack.preferences.masterVolume, 12u);
        EXPECT_EQ(preferencesBack.preferences.voiceVolume, 78u);
        EXPECT_EQ(preferencesBack.preferences.screenWidth, 200.0f);
        EXPECT_EQ(preferencesBack.preferences.screenHeight, 9.0f);

        auto tileMapBack = std::make_unique<TileMapFile>();
        ASSERT_EQ(savetest::readImage(*tileMapBack, order(savetest::writeImage(*tileMap))),
                  PE_NO_ERROR);
        EXPECT_EQ(Bytes(tileMapBack->tiles, tileMapBack->tiles + kTileMapPayloadSize),
                  Bytes(tileMap->tiles, tileMap->tiles + kTileMapPayloadSize));

        WorldProgressFile progressBack;
        ASSERT_EQ(savetest::readImage(progressBack, order(savetest::writeImage(progress))),
                  PE_NO_ERROR);
        EXPECT_TRUE(savetest::sameProgress(progressBack.progress, progress.progress));

        // The reader reports a byte-order correction exactly when the file was swapped, and never
        // for a native file.
        EXPECT_EQ(capture.contains(PRINT_INFORMATION, "Correcting file endianness."), swapped);
    }
}

TEST(SaveFileFormat, ASwappedFileBeginsWithTheReversedMagic)
{
    // Swapping the whole file also reverses the 8 magic bytes, which is how a reader can tell the
    // byte order from the start of a file.
    const Bytes file =
        savetest::swapByteOrder(savetest::writeImage(savetest::samplePreferencesFile()));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
              (Bytes{0xFF, 0x5F, 0x44, 0x52, 0x54, 0x56, 0x4B, 0x01}));
}

// ---------------------------------------------------------------------------
// Chunk rules

TEST(SaveFileFormat, RosterChunkCounts)
{
    {
        PlinthTest::PrintCapture capture;
        CharacterRosterFile roster;
        // 33 chunks for a roster of 32 slots: the first 32 fill it, so slot 31 holds character 31,
        // and the extra one is dropped with a message.
        ASSERT_EQ(savetest::readImage(roster, rosterBuilder(33).build()), PE_NO_ERROR);
        EXPECT_TRUE(savetest::sameCharacter(roster.characters[31], savetest::sampleCharacter(31)));
        EXPECT_TRUE(capture.contains(PRINT_INFORMATION,
                                     "Found a character chunk but the character array is already "
                                     "full. Ignoring it.\n"));
    }
    {
        PlinthTest::PrintCapture capture;
        CharacterRosterFile roster;
        // 31 chunks leave a slot unfilled once the chunks run out, so the read fails and the image
        // stays not valid.
        EXPECT_EQ(savetest::readImage(roster, rosterBuilder(31).build()), PE_CORRUPT_DATA);
        EXPECT_FALSE(roster.valid);
        EXPECT_TRUE(capture.contains(
            PRINT_INFORMATION,
            "Character array was not filled and no more chunks left to process.\n"));
    }
    {
        PlinthTest::PrintCapture capture;
        CharacterRosterFile roster;
        // A file with no chunks at all also fails, since no roster slot gets filled.
        EXPECT_EQ(savetest::readImage(roster, ChunkFileBuilder().build()), PE_CORRUPT_DATA);
    }
}

// A skipped character chunk uses up its slot, which stays empty: 31 good
// chunks and one skipped make a whole roster.
TEST(SaveFileFormat, SkippedCharacterChunksLeaveTheirSlotEmpty)
{
    struct Case
    {
        const char* name;
        uint32_t version;
        Bytes payload;
        const char* message;
    };
    const Case cases[] = {
        {"version 1", 1, characterChunkPayload(99),
         "Found an unsupported version of character chunk (1). Ignoring it.\n"},
        {"size 95", 0, Bytes(95, 1),
         "Character chunk payload is incorrect size (95 but should be 96). Ignoring it.\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Builds total good chunks plus the bad one, which goes just before good chunk 5. The bad
        // chunk takes slot 5 and every later good chunk sits one slot further on, so build(31)
        // gives 32 chunks.
        auto build = [&](uint32_t total)
        {
            ChunkFileBuilder builder;
            for (uint32_t i = 0; i < total; ++i)
            {
                if (i == 5)
                {
                    builder.chunk(kChunkCharacter, test.version, test.payload);
                }
                builder.chunk(kChunkCharacter, 0, characterChunkPayload(i));
            }
            return builder.build();
        };
        PlinthTest::PrintCapture capture;
        CharacterRosterFile roster;
        // build(30) makes only 31 chunks, one short of filling the roster even though the skipped
        // chunk counts as a slot.
        EXPECT_EQ(savetest::readImage(roster, build(30)), PE_CORRUPT_DATA);
        ASSERT_EQ(savetest::readImage(roster, build(31)), PE_NO_ERROR);
        EXPECT_TRUE(capture.contains(PRINT_INFORMATION, test.message));
        EXPECT_TRUE(savetest::sameCharacter(roster.characters[4], savetest::sampleCharacter(4)));
        EXPECT_TRUE(savetest::sameCharacter(roster.characters[5], Character{}));
        // Good chunk 5 was pushed to slot 6 by the skipped chunk, and good chunk 30 ends up in the
        // last slot, 31.
        EXPECT_TRUE(savetest::sameCharacter(roster.characters[6], savetest::sampleCharacter(5)));
        EXPECT_TRUE(savetest::sameCharacter(roster.characters[31], savetest::sampleCharacter(30)));
        // With one more, the last is skipped as the roster is full.
        ASSERT_EQ(savetest::readImage(roster, build(32)), PE_NO_ERROR);
        EXPECT_TRUE(savetest::sameCharacter(roster.characters[31], savetest::sampleCharacter(30)));
    }
}

TEST(SaveFileFormat, UnknownChunksAreSkipped)
{
    PlinthTest::PrintCapture capture;
    ChunkFileBuilder builder;
    // An unknown type with a 10-byte payload before any character: the reader must skip it by its
    // declared size and stay aligned on the next chunk.
    builder.chunk(7, 0, Bytes(10, 0xAA));
    for (uint32_t i = 0; i < 32; ++i)
    {
        builder.chunk(kChunkCharacter, 0, characterChunkPayload(i));
        if (i == 15)
        {
            // A preferences chunk inside a roster file is also unexpected there; the second
            // message names its type.
            builder.chunk(kChunkPreferences, 0, Bytes(32, 0));
        }
    }
    CharacterRosterFile roster;
    ASSERT_EQ(savetest::readImage(roster, builder.build()), PE_NO_ERROR);
    // Character 16 in slot 16 shows the preferences chunk after chunk 15 took no slot.
    EXPECT_TRUE(savetest::sameCharacter(roster.characters[16], savetest::sampleCharacter(16)));
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION, "Unexpected chunk type 7. Ignoring it.\n"));
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION, "Unexpected chunk type 5. Ignoring it.\n"));

    WorldProgressFile progress;
    // A progress file read takes its progress from the one chunk of its own type. It passes over a
    // tile map chunk before it and an empty unknown chunk after it.
    ASSERT_EQ(savetest::readImage(progress,
                                  ChunkFileBuilder()
                                      .chunk(kChunkTileMap, 0, Bytes(4, 0))
                                      .chunk(kChunkWorldProgress, 0,
                                             savetest::progressPayload(savetest::sampleProgress()))
                                      .chunk(1234, 0, Bytes())
                                      .build()),
              PE_NO_ERROR);
    EXPECT_TRUE(savetest::sameProgress(progress.progress, savetest::sampleProgress()));
}

// A second chunk of a single-chunk kind is skipped whole and the first kept.
TEST(SaveFileFormat, DuplicateChunksKeepTheFirst)
{
    PlinthTest::PrintCapture capture;

    // A second record set to defaults, so keeping the first chunk shows as masterVolume staying at
    // the sample's 12.
    Preferences other{};
    Preferences::setDefaults(other);
    PreferencesFile preferences;
    ASSERT_EQ(
        savetest::readImage(preferences,
                            ChunkFileBuilder()
                                .chunk(kChunkPreferences, 0,
                                       savetest::preferencesPayload(savetest::samplePreferences()))
                                .chunk(kChunkPreferences, 0, savetest::preferencesPayload(other))
                                .build()),
        PE_NO_ERROR);
    EXPECT_EQ(preferences.preferences.masterVolume, 12u);
    EXPECT_TRUE(capture.contains(
        PRINT_INFORMATION,
        "Found a preferences chunk but preferences were already read. Ignoring it.\n"));

    WorldProgressFile progress;
    ASSERT_EQ(
        savetest::readImage(
            progress, ChunkFileBuilder()
                          .chunk(kChunkWorldProgress, 0,
                                 savetest::progressPayload(savetest::sampleProgress()))
                          .chunk(kChunkWorldProgress, 0, savetest::progressPayload(WorldProgress{}))
                          .build()),
        PE_NO_ERROR);
    EXPECT_TRUE(savetest::sameProgress(progress.progress, savetest::sampleProgress()));

    // The second tile map chunk is all zeros and the same size, so only an exact match with the
    // first payload proves the duplicate was skipped.
    const Bytes first = tileMapPayload();
    auto tileMap = std::make_unique<TileMapFile>();
    ASSERT_EQ(
        savetest::readImage(*tileMap, ChunkFileBuilder()
                                          .chunk(kChunkTileMap, 0, first)
                                          .chunk(kChunkTileMap, 0, Bytes(kTileMapPayloadSize, 0))
                                          .build()),
        PE_NO_ERROR);
    EXPECT_EQ(Bytes(tileMap->tiles, tileMap->tiles + kTileMapPayloadSize), first);
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION, "Found another tile map chunk. Ignoring it."));
}

TEST(SaveFileFormat, PreferencesWithoutAUsableChunkReadAsDefaults)
{
    // No chunk, a version-1 chunk, and a 31-byte chunk: none is usable. Unlike the other kinds, a
    // preferences read still succeeds and is valid, holding the defaults.
    const Bytes files[] = {
        ChunkFileBuilder().build(),
        ChunkFileBuilder().chunk(kChunkPreferences, 1, Bytes(32, 0)).build(),
        ChunkFileBuilder().chunk(kChunkPreferences, 0, Bytes(31, 0)).build(),
    };
    for (const Bytes& file : files)
    {
        PlinthTest::PrintCapture capture;
        PreferencesFile preferences;
        ASSERT_EQ(savetest::readImage(preferences, file), PE_NO_ERROR);
        EXPECT_TRUE(preferences.valid);
        EXPECT_EQ(preferences.preferences.masterVolume, 100u);
        EXPECT_EQ(preferences.preferences.screenWidth, 25.0f);
    }
}

TEST(SaveFileFormat, SingleChunkKindsFailWithoutTheirChunk)
{
    PlinthTest::PrintCapture capture;
    auto tileMap = std::make_unique<TileMapFile>();
    // A tile map chunk of version 1 is skipped, which leaves no map data, so the read fails.
    EXPECT_EQ(savetest::readImage(
                  *tileMap, ChunkFileBuilder().chunk(kChunkTileMap, 1, tileMapPayload()).build()),
              PE_CORRUPT_DATA);
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION,
                                 "Found an unsupported version of tile map chunk. Ignoring it."));
    EXPECT_TRUE(capture.contains(
        PRINT_INFORMATION, "Tile map data was not filled and no more chunks left to process.\n"));

    WorldProgressFile progress;
    // A progress payload one byte short of 5184 is skipped with a size message, and the missing
    // progress then fails the read.
    EXPECT_EQ(
        savetest::readImage(
            progress, ChunkFileBuilder().chunk(kChunkWorldProgress, 0, Bytes(5183, 0)).build()),
        PE_CORRUPT_DATA);
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION,
                                 "World progress chunk payload is incorrect size (5183 but should "
                                 "be 5184). Ignoring it.\n"));
    EXPECT_TRUE(
        capture.contains(PRINT_INFORMATION,
                         "Progression data was not filled and no more chunks left to process.\n"));
}

// ---------------------------------------------------------------------------
// Header checks

TEST(SaveFileFormat, HeaderChecks)
{
    const Bytes good = savetest::writeImage(savetest::samplePreferencesFile());
    struct Case
    {
        const char* name;
        Bytes file;
        Plinth::PResult expected;
        const char* message;
    };
    Bytes badMagic = good;
    // Flips one bit inside the magic bytes.
    badMagic[3] ^= 1;
    Bytes version1 = good;
    // The file version must be 0; 1 fails with PE_WRONG_TYPE instead of corrupt data.
    savetest::storeU32(version1, 8, 1);
    Bytes total31 = good;
    // A declared total of 31 is less than the 32-byte header itself.
    savetest::storeU64(total31, 12, 31);
    Bytes longer = good;
    // Bytes past the declared total size are not read, so 100 extra bytes still give a good read.
    longer.resize(good.size() + 100, 0xEE);
    Bytes reservedWords = good;
    // The header's u64 at 24 is not checked on read: any value there still reads.
    savetest::storeU32(reservedWords, 24, 0xDEADBEEF);
    Bytes reservedPayload = good;
    // The last byte of the 32-byte preferences payload, at 32 + 16 + 31. The test expects any
    // nonzero value there to fail the read as corrupt.
    reservedPayload[32 + 16 + 31] = 1;
    const Case cases[] = {
        {"magic", badMagic, PE_CORRUPT_DATA, "File type not recognized."},
        {"version", version1, PE_WRONG_TYPE, "Unrecognized version of file."},
        {"total size 31", total31, PE_CORRUPT_DATA,
         "Amount of data available in stream is less than the amount declared necessary by the "
         "file header."},
        {"longer than declared", longer, PE_NO_ERROR, nullptr},
        {"header reserved words", reservedWords, PE_NO_ERROR, nullptr},
        {"reserved payload byte", reservedPayload, PE_CORRUPT_DATA, nullptr},
        {"short header", Bytes(good.begin(), good.begin() + 31), PE_UNKNOWN_ERROR, nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        PlinthTest::PrintCapture capture;
        PreferencesFile preferences;
        EXPECT_EQ(savetest::readImage(preferences, test.file), test.expected);
        // The image is valid after a read exactly when the read returned PE_NO_ERROR.
        EXPECT_EQ(preferences.valid, test.expected == PE_NO_ERROR);
        if (test.message != nullptr)
        {
            EXPECT_TRUE(capture.contains(PRINT_INFORMATION, test.message));
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile and broken files

// Every size a file gives is checked against what the file declares and
// holds: a chunk never reaches past min(total size, bytes in the stream).
TEST(SaveFileFormat, HostileSizesFailPromptly)
{
    const Bytes payload = characterChunkPayload(0);
    struct Case
    {
        const char* name;
        Bytes file;
        // A stream of unknown size cannot tell that a declared size runs
        // past its end while the chunks themselves are whole.
        bool failsWhenSizeUnknown = true;
    };
    const Case cases[] = {
        {"chunk size all ones",
         ChunkFileBuilder().rawChunk(kChunkCharacter, 0, 0xFFFFFFFFu, payload).build()},
        {"chunk size negative as signed",
         ChunkFileBuilder().rawChunk(kChunkCharacter, 0, 0x80000000u, payload).build()},
        {"unknown chunk of size all ones",
         ChunkFileBuilder().rawChunk(99, 0, 0xFFFFFFF0u, payload).build()},
        {"chunk count all ones", rosterBuilder(32).chunkCount(0xFFFFFFFFu).build()},
        {"chunk count one more than fits", rosterBuilder(32).chunkCount(33).build()},
        {"total size all ones", rosterBuilder(32).totalSize(~uint64_t{0}).build()},
        {"total size past the file", rosterBuilder(32).totalSize(3617).build(), false},
        // The chunks run past the declared size, though the file holds them.
        {"chunk past the declared size", rosterBuilder(32).totalSize(3600).build()},
    };
    for (const Case& test : cases)
    {
        for (const bool knownSize : {true, false})
        {
            SCOPED_TRACE(std::string(test.name) + (knownSize ? "" : ", size unknown"));
            PlinthTest::PrintCapture capture;
            CharacterRosterFile roster;
            // With a known stream size every case must fail. With an unknown size only "total size
            // past the file" reads, since its chunks are all whole.
            const bool fails = knownSize || test.failsWhenSizeUnknown;
            EXPECT_EQ(savetest::readImage(roster, test.file, knownSize) != PE_NO_ERROR, fails);
            EXPECT_EQ(roster.valid, !fails);
        }
    }
}

// The movie's tile changes can give a cell any zone byte. The tile art has no
// frame for a zone above 3, so such a cell draws nothing; the save keeps the
// byte as it is, both ways.
TEST(SaveFileFormat, ZonesAboveThreeRoundTripByteExact)
{
    // A file holding every zone from 4 to 255, in the upper and the deep rows.
    Bytes tiles = tileMapPayload();
    // Every 97th cell gets a zone byte from 4 up to 255 (4 + cell % 252), so the changed cells
    // reach from the top rows down into the deep ones.
    for (uint32_t cell = 0; cell < kTileMapPayloadSize / 2; cell += 97)
    {
        // The zone is the odd byte of a cell's pair; cell 97 gets 4 + 97 = 101.
        tiles[2 * cell + 1] = uint8_t(4 + cell % 252);
    }
    const Bytes file = ChunkFileBuilder().chunk(kChunkTileMap, 0, tiles).build();
    auto read = std::make_unique<TileMapFile>();
    ASSERT_EQ(savetest::readImage(*read, file), PE_NO_ERROR);
    EXPECT_EQ(savetest::writeImage(*read), file);

    // Through a tile map and back: the map holds the bytes, and saves them again.
    auto map = std::make_unique<world::TileMap>();
    ASSERT_EQ(read->applyToTileMap(*map), PE_NO_ERROR);
    EXPECT_EQ(map->at(0, 0).zone, tiles[1]);
    // Cell 97 is (97 % 38, 97 / 38) = (21, 2), and its zone survives applying the map unchanged as
    // 101.
    EXPECT_EQ(map->at(97 % 38, 97 / 38).zone, 4 + 97 % 252);
    auto saved = std::make_unique<TileMapFile>();
    saved->setFromTileMap(*map);
    EXPECT_EQ(savetest::writeImage(*saved), file);

    // Every value from 4 to 255 set by the game saves and loads as it is.
    const auto sample = savetest::sampleTileMap();
    for (uint32_t zone = 4; zone <= 255; ++zone)
    {
        // Each zone value gets its own cell from row 600 on: zone 4 goes to (4, 600) and zone 255
        // to (27, 606), so none overwrites another.
        sample->at(zone % 38, 600 + zone / 38).zone = uint8_t(zone);
    }
    auto fromGame = std::make_unique<TileMapFile>();
    fromGame->setFromTileMap(*sample);
    const Bytes written = savetest::writeImage(*fromGame);
    auto back = std::make_unique<TileMapFile>();
    ASSERT_EQ(savetest::readImage(*back, written), PE_NO_ERROR);
    EXPECT_EQ(savetest::writeImage(*back), written);
    auto loaded = std::make_unique<world::TileMap>();
    ASSERT_EQ(back->applyToTileMap(*loaded), PE_NO_ERROR);
    for (uint32_t zone = 4; zone <= 255; ++zone)
    {
        EXPECT_EQ(loaded->at(zone % 38, 600 + zone / 38).zone, zone);
    }
}

template <typename Image>
void expectEveryTruncationFails(const Bytes& file, size_t step, bool knownSize)
{
    PlinthTest::PrintCapture capture;
    auto image = std::make_unique<Image>();
    // Tries every cut length below 64 bytes, then every step-th length, so the header and first
    // chunk header are cut at each byte.
    for (size_t length = 0; length < file.size(); length += (length < 64 ? 1 : step))
    {
        // The reader is handed only the first length bytes, with or without telling the image the
        // stream's size.
        savetest::MemoryReader reader(file.data(), length, knownSize);
        EXPECT_NE(image->read(reader), PE_NO_ERROR) << length;
        EXPECT_FALSE(image->valid) << length;
        // Empties the capture every 4096 lengths so messages from thousands of failed reads don't
        // pile up.
        if (length % 4096 == 0)
        {
            capture.clear();
        }
    }
    // The whole file still reads.
    savetest::MemoryReader reader(file.data(), file.size(), knownSize);
    // The same image object reads the whole file, so failed reads leave nothing that stops a later
    // good read.
    EXPECT_EQ(image->read(reader), PE_NO_ERROR);
}

TEST(SaveFileFormat, TruncationAtEveryOffsetFails)
{
    for (const bool knownSize : {true, false})
    {
        SCOPED_TRACE(knownSize ? "size known" : "size unknown");
        expectEveryTruncationFails<CharacterRosterFile>(
            savetest::writeImage(savetest::sampleRoster(1)), 1, knownSize);
        expectEveryTruncationFails<PreferencesFile>(
            savetest::writeImage(savetest::samplePreferencesFile()), 1, knownSize);
        expectEveryTruncationFails<WorldProgressFile>(
            savetest::writeImage(savetest::sampleProgressFile()), 1, knownSize);
        // Each unknown-size read of a cut map copies most of it: sample those.
        expectEveryTruncationFails<TileMapFile>(
            savetest::writeImage(*savetest::sampleTileMapFile()), knownSize ? 1 : 997, knownSize);
    }
}

// The fuzz target's check over a fixed corpus: good files of every kind in
// both byte orders, with bytes flipped, size fields made hostile, cut short
// or run long.
TEST(SaveFileFormat, ReadersSurviveMutatedFiles)
{
    const Bytes seeds[] = {
        savetest::writeImage(savetest::sampleRoster(2)),
        savetest::writeImage(savetest::samplePreferencesFile()),
        savetest::writeImage(savetest::sampleProgressFile()),
        savetest::writeImage(*savetest::sampleTileMapFile()),
    };
    // Values put into header and chunk-header words: small sizes near the header and chunk sizes,
    // the signed boundary and values near the top of the u32 range.
    const uint32_t hostile[] = {0,  1,          15,         16,         31,        32,
                                96, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
    // A fixed seed makes the mutated corpus the same on every run.
    std::mt19937 random(20240611);
    for (const Bytes& seed : seeds)
    {
        // The map is large: fewer rounds of it.
        const int rounds = seed.size() > 100000 ? 60 : 1500;
        for (const bool swapped : {false, true})
        {
            const Bytes base = swapped ? savetest::swapByteOrder(seed) : seed;
            // The unmutated file in either byte order must pass the reader checks before any
            // mutation is tried.
            ASSERT_TRUE(savetest::checkSaveFileReaders(base.data(), base.size()));
            for (int round = 0; round < rounds; ++round)
            {
                Bytes file = base;
                // Index below count from the shared generator; count must be nonzero.
                const auto pick = [&](size_t count) { return size_t(random() % count); };
                // The round number cycles through the four mutations, so each gets about a quarter
                // of the rounds.
                switch (round % 4)
                {
                    case 0:  // flip a few bytes
                        for (int i = 0; i < 3; ++i)
                        {
                            // Each flip toggles one random bit of a random byte, three times per
                            // round.
                            file[pick(file.size())] ^= uint8_t(1u << pick(8));
                        }
                        break;
                    case 1:  // a hostile value in a header or chunk-header word
                        // Overwrites an aligned word in the first 160 bytes, or the whole file if
                        // shorter. This spans the file header and the first chunk headers, e.g.
                        // offsets 0 to 76 in the 80-byte preferences file.
                        savetest::storeU32(file, 4 * pick(std::min<size_t>(file.size(), 160) / 4),
                                           hostile[pick(std::size(hostile))]);
                        break;
                    case 2:  // cut short
                        file.resize(pick(file.size()));
                        break;
                    case 3:  // run long
                        // Adds 1 to 200 bytes, all set to one random value.
                        file.resize(file.size() + 1 + pick(200), uint8_t(random()));
                        break;
                }
                ASSERT_TRUE(savetest::checkSaveFileReaders(file.data(), file.size()))
                    << "round " << round;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Images

TEST(SaveFileFormat, WritesLayTheFileOutAfresh)
{
    // A roster read from a file with extra chunks and odd header words...
    ChunkFileBuilder builder = rosterBuilder(32);
    builder.chunk(42, 0, Bytes(3, 0)).chunk(kChunkCharacter, 0, characterChunkPayload(77));
    Bytes file = builder.build();
    // Sets the upper half of the header's u64 at 24, which reading ignores.
    savetest::storeU32(file, 28, 5);
    PlinthTest::PrintCapture capture;
    CharacterRosterFile roster;
    ASSERT_EQ(savetest::readImage(roster, file), PE_NO_ERROR);
    // After a read, the header holds the chunk count from the file: 32 characters plus the unknown
    // chunk and the extra character.
    EXPECT_EQ(roster.header.chunkCount, 34u);

    // ...writes a plain roster of 32 chunks, whatever header it holds.
    roster.header.totalSize = 12;
    // Header fields are changed after the read, yet the write still lays out a fresh header and 32
    // chunk headers.
    roster.header.chunkCount = 1;
    roster.chunkHeaders[3].size = 7;
    const Bytes written = savetest::writeImage(roster);
    ASSERT_EQ(written.size(), 3616u);
    // The extra and unknown chunks are gone: the write equals a plain roster of the same 32
    // characters.
    EXPECT_EQ(written, savetest::writeImage(savetest::sampleRoster(0)));
}

TEST(SaveFileFormat, ImagesThatAreNotValidRefuseEverything)
{
    CharacterRosterFile roster;
    Character character{};
    EXPECT_FALSE(roster.valid);
    EXPECT_EQ(roster.setCharacter(0, character), PE_NOT_INITIALIZED);
    EXPECT_EQ(roster.getCharacter(character, 0), PE_NOT_INITIALIZED);
    EXPECT_TRUE(savetest::writeImage(roster).empty());
    // Reset makes the image valid with empty records; the index check then applies, and valid
    // indices run from 0 to 31.
    roster.reset();
    EXPECT_EQ(roster.setCharacter(32, character), Plinth::PE_OUT_OF_RANGE);

    PreferencesFile preferences;
    Preferences record{};
    EXPECT_EQ(preferences.getPreferences(record), PE_NOT_INITIALIZED);
    EXPECT_EQ(preferences.setPreferences(record), PE_NOT_INITIALIZED);

    auto tileMap = std::make_unique<TileMapFile>();
    auto map = std::make_unique<world::TileMap>();
    EXPECT_EQ(tileMap->applyToTileMap(*map), PE_NOT_INITIALIZED);
    EXPECT_TRUE(savetest::writeImage(*tileMap).empty());

    WorldProgressFile progress;
    auto progressRecord = std::make_unique<WorldProgress>();
    EXPECT_EQ(progress.getProgress(*progressRecord), PE_NOT_INITIALIZED);

    // A failed read leaves an image not valid, even one that was.
    progress.reset();
    PlinthTest::PrintCapture capture;
    // Ten zero bytes are shorter than a file header, so the read fails and clears the valid flag
    // that reset had set.
    EXPECT_NE(savetest::readImage(progress, Bytes(10, 0)), PE_NO_ERROR);
    EXPECT_FALSE(progress.valid);
}

TEST(SaveFileFormat, ResetImagesHoldEmptyRecordsAndDefaults)
{
    CharacterRosterFile roster;
    roster.reset();
    EXPECT_TRUE(savetest::sameCharacter(roster.characters[17], Character{}));
    // A reset image's header already gives the full-file size and chunk count of the layout, 3616
    // bytes and 32 chunks.
    EXPECT_EQ(roster.header.totalSize, 3616u);
    EXPECT_EQ(roster.header.chunkCount, 32u);

    PreferencesFile preferences;
    preferences.reset();
    EXPECT_EQ(preferences.preferences.soundVolume, 100u);
    EXPECT_EQ(preferences.header.totalSize, 80u);

    auto progress = std::make_unique<WorldProgressFile>();
    progress->reset();
    EXPECT_TRUE(savetest::sameProgress(progress->progress, WorldProgress{}));
    EXPECT_EQ(progress->header.totalSize, 5232u);
}

}  // namespace
