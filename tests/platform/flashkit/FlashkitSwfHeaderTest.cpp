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
    offset.xMin = -200;
    offset.xMax = 4810;
    offset.yMin = 100;
    offset.yMax = 110;
    offset.rate = 0x1D80;  // 29.5
    SwfLayout widest;      // 31-bit fields
    widest.xMin = -0x40000000;
    widest.xMax = 0x3FFFFFFF;
    widest.yMin = 0;
    widest.yMax = 0;
    SwfLayout empty;  // zero-bit fields: an empty stage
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

std::vector<std::uint8_t> withLength(std::vector<std::uint8_t> bytes, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[4 + i] = std::uint8_t(length >> (8 * i));
    }
    return bytes;
}

TEST(FlashkitSwfHeader, DamagedHeadersAreRefusedWithTheirReason)
{
    const std::vector<std::uint8_t> good = makeSwf();
    SwfLayout zeroRate;
    zeroRate.rate = 0;
    SwfLayout negative;
    negative.xMin = 100;
    negative.xMax = 50;
    std::vector<std::uint8_t> badStream = makeSwf(SwfLayout{.compressed = true});
    badStream[10] ^= 0xFF;
    badStream[11] ^= 0xFF;
    std::vector<std::uint8_t> cutStream = makeSwf(SwfLayout{.compressed = true});
    cutStream.resize(cutStream.size() - 6);

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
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

TEST(FlashkitSwfHeader, EveryCutOfAGoodFileFailsCleanly)
{
    for (const bool compressed : {false, true})
    {
        SwfLayout layout;
        layout.compressed = compressed;
        layout.bodyPadding = 0;
        const std::vector<std::uint8_t> bytes = makeSwf(layout);
        for (std::size_t size = 0; size < bytes.size(); ++size)
        {
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + size);
            SwfHeaderInfo info;
            std::string error;
            EXPECT_EQ(parse(cut, &info, &error), SwfHeaderStatus::Invalid)
                << (compressed ? "compressed" : "plain") << " cut to " << size;
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(FlashkitSwfHeader, CompressedMoviesNeedZlibSupport)
{
    SwfHeaderInfo info;
    std::string error;
    EXPECT_EQ(parse(makeSwf(SwfLayout{.compressed = true}), &info, &error, false),
              SwfHeaderStatus::NeedsZlib);
    EXPECT_EQ(error, "the movie is compressed and no zlib support is installed");
    EXPECT_EQ(parse(makeSwf(), &info, &error, false), SwfHeaderStatus::Ok);
}

}  // namespace
