// SWF headers: good ones of both signatures and damaged ones of every kind.
#include <Scaleform/GFx/SwfHeader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlashkitTestSupport.h"

namespace
{

using FlashkitTest::makeSwf;
using FlashkitTest::SwfLayout;
using Scaleform::GFx::ParseSwfHeader;
using Scaleform::GFx::SwfHeaderInfo;
using Scaleform::GFx::SwfHeaderStatus;

// Passes the whole vector as the bytes to read. zlib defaults to true, so only the NeedsZlib test
// turns it off.
SwfHeaderStatus parse(const std::vector<std::uint8_t>& bytes, SwfHeaderInfo* info,
                      std::string* error, bool zlib = true)
{
    return ParseSwfHeader(bytes.data(), bytes.size(), zlib, info, error);
}

TEST(FlashkitSwfHeader, GoodHeadersGiveStageRateAndFrames)
{
    struct Case
    {
        const char* name;
        SwfLayout layout;
        float width;
        float height;
        float rate;
    };
    SwfLayout compressed;
    compressed.compressed = true;
    SwfLayout offset;  // a stage that does not start at 0, fractional pixels
    // Width is (4810 - -200) / 20 = 250.5 pixels, and height is (110 - 100) / 20 = 0.5.
    offset.xMin = -200;
    offset.xMax = 4810;
    offset.yMin = 100;
    offset.yMax = 110;
    // The high byte 0x1D is 29 and the low byte 0x80 is 128/256, which gives 29.5.
    offset.rate = 0x1D80;  // 29.5
    SwfLayout widest;      // 31-bit fields
    // Both ends need 31 signed bits, and the span 0x3FFFFFFF - -0x40000000 = 0x7FFFFFFF twips is
    // the largest int32.
    widest.xMin = -0x40000000;
    widest.xMax = 0x3FFFFFFF;
    widest.yMin = 0;
    widest.yMax = 0;
    SwfLayout empty;  // zero-bit fields: an empty stage
    // All four edges are 0, so the stage has no extent either way.
    empty.xMax = 0;
    empty.yMax = 0;
    const Case cases[] = {
        {"uncompressed", SwfLayout{}, 1920.0f, 1080.0f, 60.0f},
        {"compressed", compressed, 1920.0f, 1080.0f, 60.0f},
        {"offset", offset, 250.5f, 0.5f, 29.5f},
        {"widest", widest, float(0x7FFFFFFF) / 20.0f, 0.0f, 60.0f},
        {"empty", empty, 0.0f, 0.0f, 60.0f},
    };
    for (const Case& test : cases)
    {
        SwfHeaderInfo info;
        std::string error;
        // ASSERT rather than EXPECT: a refused header leaves nothing to compare, so the test stops
        // at the first failing case.
        ASSERT_EQ(parse(makeSwf(test.layout), &info, &error), SwfHeaderStatus::Ok)
            << test.name << ": " << error;
        EXPECT_EQ(info.Compressed, test.layout.compressed) << test.name;
        EXPECT_EQ(info.Version, 8) << test.name;
        EXPECT_FLOAT_EQ(info.StageWidth, test.width) << test.name;
        EXPECT_FLOAT_EQ(info.StageHeight, test.height) << test.name;
        EXPECT_FLOAT_EQ(info.FrameRate, test.rate) << test.name;
        EXPECT_EQ(info.FrameCount, 1u) << test.name;
    }
}

// Overwrites bytes 4 to 7, the header's little-endian declared file length, in a copy of the
// vector. For example, 9 becomes 09 00 00 00. The vector must hold at least 8 bytes.
std::vector<std::uint8_t> withLength(std::vector<std::uint8_t> bytes, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[4 + i] = std::uint8_t(length >> (8 * i));
    }
    return bytes;
}

// Every case must fail with its exact reason text and leave info as it was. FrameCount starts at
// 77 so that any write to it shows.
TEST(FlashkitSwfHeader, DamagedHeadersAreRefusedWithTheirReason)
{
    const std::vector<std::uint8_t> good = makeSwf();
    SwfLayout zeroRate;
    zeroRate.rate = 0;
    SwfLayout negative;
    negative.xMin = 100;
    negative.xMax = 50;
    std::vector<std::uint8_t> badStream = makeSwf(SwfLayout{.compressed = true});
    // Bytes 8 and 9 are the zlib stream header, so inverting bytes 10 and 11 spoils the start of
    // the deflate data.
    badStream[10] ^= 0xFF;
    badStream[11] ^= 0xFF;
    // Cut inside the header's own deflated bytes.
    std::vector<std::uint8_t> cutStream = makeSwf(SwfLayout{.compressed = true});
    // Keeps the 8 fixed bytes, the zlib stream header and the first two deflate bytes.
    cutStream.resize(8 + 4);

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The default makeSwf file has 8 fixed bytes, a 10-byte rectangle, 4 bytes of rate and count
    // and 16 bytes of padding, 38 in all. So 12 bytes stop inside the rectangle, and a declared
    // length of 9 is past the fixed part but short of the 22-byte header.
    const Case cases[] = {
        {"empty", {}, "the file is shorter than a movie header"},
        {"signature",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0},
         "the file does not start with a movie signature"},
        {"lzma",
         {'Z', 'W', 'S', 13, 40, 0, 0, 0, 0, 0},
         "LZMA-compressed movies are not supported"},
        {"no body",
         {'F', 'W', 'S', 8, 8, 0, 0, 0},
         "the movie header ends before its stage rectangle"},
        {"cut rectangle", std::vector<std::uint8_t>(good.begin(), good.begin() + 12),
         "the movie header is cut short"},
        {"length below header", withLength(good, 9),
         "the movie header declares a file length shorter than the header"},
        {"length past file", withLength(good, std::uint32_t(good.size() + 1)),
         "the file is shorter than the length its header declares"},
        {"huge length", withLength(good, 0xFFFFFFFFu),
         "the file is shorter than the length its header declares"},
        {"negative stage", makeSwf(negative), "the movie's stage rectangle is negative"},
        {"zero rate", makeSwf(zeroRate), "the movie's frame rate is 0"},
        {"damaged stream", badStream, "the compressed movie data is damaged"},
        {"cut stream", cutStream, "the compressed movie data is cut short"},
    };
    for (const Case& test : cases)
    {
        SwfHeaderInfo info;
        info.FrameCount = 77;
        std::string error;
        EXPECT_EQ(parse(test.bytes, &info, &error), SwfHeaderStatus::Invalid) << test.name;
        EXPECT_EQ(error, test.reason) << test.name;
        EXPECT_EQ(info.FrameCount, 77u) << test.name << ": the result is untouched";
    }
}

// With no padding, the file is exactly its 22-byte header. Every shorter prefix, from 0 to 21
// bytes, lacks part of it and must be refused with some reason.
TEST(FlashkitSwfHeader, EveryCutOfAGoodFileFailsCleanly)
{
    SwfLayout layout;
    layout.bodyPadding = 0;
    const std::vector<std::uint8_t> bytes = makeSwf(layout);
    for (std::size_t size = 0; size < bytes.size(); ++size)
    {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + size);
        SwfHeaderInfo info;
        std::string error;
        EXPECT_EQ(parse(cut, &info, &error), SwfHeaderStatus::Invalid) << "cut to " << size;
        EXPECT_FALSE(error.empty());
    }
}

// Of a compressed movie only the header is inflated: a cut or damage past it
// goes unseen, and its declared length is checked against the header alone.
TEST(FlashkitSwfHeader, CompressedMoviesInflateNoMoreThanTheirHeader)
{
    // A 1280-pixel stage and 4000 padding bytes put most of the compressed stream after the
    // header.
    SwfLayout layout;
    layout.compressed = true;
    layout.bodyPadding = 4000;
    layout.xMax = 1280 * 20;
    const std::vector<std::uint8_t> whole = makeSwf(layout);

    // Cuts fail with a reason until the header's bytes are in, then read it.
    bool read = false;
    // read still holds the previous cut's result when it is checked. Once one cut reads, every
    // longer cut must read too, up to and including the whole file.
    for (std::size_t size = 0; size <= whole.size(); ++size)
    {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + size);
        SwfHeaderInfo info;
        std::string error;
        const SwfHeaderStatus status = parse(cut, &info, &error);
        if (read)
        {
            ASSERT_EQ(status, SwfHeaderStatus::Ok) << "cut to " << size << ": " << error;
        }
        read = status == SwfHeaderStatus::Ok;
        if (read)
        {
            EXPECT_EQ(info.StageWidth, 1280.0f) << "cut to " << size;
        }
        else
        {
            EXPECT_FALSE(error.empty()) << "cut to " << size;
        }
    }
    // At least the whole file must read.
    EXPECT_TRUE(read);

    std::vector<std::uint8_t> damagedTail = whole;
    // Inverts bits in the last 8 bytes, which include the stream's closing Adler-32 checksum.
    for (std::size_t i = damagedTail.size() - 8; i < damagedTail.size(); ++i)
    {
        damagedTail[i] ^= 0x5A;
    }
    SwfHeaderInfo info;
    std::string error;
    EXPECT_EQ(parse(damagedTail, &info, &error), SwfHeaderStatus::Ok) << error;
    // A stream that ends right after the 21 bytes of the longest header (this
    // one's 13 and 8 more), with a wrong checksum: inflate finds the fault in
    // the same call that gives the header.
    SwfLayout exact = layout;
    // Here the fields take 16 bits, so the rectangle is 5 + 4 × 16 = 69 bits in 9 bytes. Rate and
    // count bring the header to 13, and 8 padding bytes bring the body to 21.
    exact.bodyPadding = 8;
    std::vector<std::uint8_t> badChecksum = makeSwf(exact);
    // Flips the low bit of the Adler-32 checksum, the last four bytes of a zlib stream.
    badChecksum.back() ^= 0x01;
    EXPECT_EQ(parse(badChecksum, &info, &error), SwfHeaderStatus::Ok) << error;
    // For this compressed file, a declared length far above its size is accepted, even 0xFFFFFFFF,
    // and is reported unchanged in FileLength.
    EXPECT_EQ(parse(withLength(whole, 0xFFFFFFFFu), &info, &error), SwfHeaderStatus::Ok) << error;
    EXPECT_EQ(info.FileLength, 0xFFFFFFFFu);
    // This header is 8 + 13 = 21 bytes, so 20 is the first declared length too short for it.
    EXPECT_EQ(parse(withLength(whole, 20), &info, &error), SwfHeaderStatus::Invalid);
    EXPECT_EQ(error, "the movie header declares a file length shorter than the header");
}

// The first bytes of a longer file ask for more until they hold the header;
// the declared length is checked against the whole file's size.
TEST(FlashkitSwfHeader, TheFirstBytesOfAFileAskForMoreUntilTheyHoldTheHeader)
{
    // The six-argument form takes the bytes given and the whole file's size separately. Each
    // prefix must ask for more until one reads, and every longer one must read too.
    for (const bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        SwfLayout layout;
        layout.compressed = compressed;
        const std::vector<std::uint8_t> whole = makeSwf(layout);
        // 0 means none found yet. A read at size 0 would leave it at 0 and fail the EXPECT_GE
        // below.
        std::size_t firstGood = 0;
        for (std::size_t size = 0; size <= whole.size(); ++size)
        {
            SwfHeaderInfo info;
            std::string error;
            const SwfHeaderStatus status =
                ParseSwfHeader(whole.data(), size, whole.size(), true, &info, &error);
            if (firstGood != 0)
            {
                ASSERT_EQ(status, SwfHeaderStatus::Ok) << size << ": " << error;
                continue;
            }
            if (status == SwfHeaderStatus::Ok)
            {
                firstGood = size;
                EXPECT_EQ(info.StageWidth, 1920.0f);
                continue;
            }
            ASSERT_EQ(status, SwfHeaderStatus::NeedsMoreData) << size << ": " << error;
            EXPECT_EQ(error, "the bytes given end before the movie header does");
        }
        // A plain header is 8 fixed bytes, a 10-byte rectangle of 17-bit fields (5 + 4 × 17 = 73
        // bits) and 4 bytes of rate and count. The compressed count is held only to that as a
        // floor.
        EXPECT_GE(firstGood, 8u + 14u);
        if (!compressed)
        {
            EXPECT_EQ(firstGood, 8u + 14u);
        }
    }

    const std::vector<std::uint8_t> plain = makeSwf();
    SwfHeaderInfo info;
    std::string error;
    // The 30 bytes hold the 22-byte header, but the file size given, 37, is one under the 38 the
    // header declares.
    EXPECT_EQ(ParseSwfHeader(plain.data(), 30, plain.size() - 1, true, &info, &error),
              SwfHeaderStatus::Invalid);
    EXPECT_EQ(error, "the file is shorter than the length its header declares");
}

TEST(FlashkitSwfHeader, CompressedMoviesNeedZlibSupport)
{
    SwfHeaderInfo info;
    std::string error;
    // With zlib off, a compressed movie is refused with NeedsZlib while an uncompressed one still
    // reads.
    EXPECT_EQ(parse(makeSwf(SwfLayout{.compressed = true}), &info, &error, false),
              SwfHeaderStatus::NeedsZlib);
    EXPECT_EQ(error, "the movie is compressed and no zlib support is installed");
    EXPECT_EQ(parse(makeSwf(), &info, &error, false), SwfHeaderStatus::Ok);
}

}  // namespace
