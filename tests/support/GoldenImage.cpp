/*
 * Turns drawn frames into binary PPM text and checks them against a golden file. When
 * OREVAULT_UPDATE_GOLDEN is 1, the first frame is written as the golden image. Otherwise the file
 * is read, and every frame is compared with it; the test passes if the closest frame has few
 * enough differing pixels. ExpectMatchesGolden passes its one frame on as a one-element list.
 */
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace PlinthTest
{

namespace
{

// The frame as a binary PPM, top row first.
std::string ToPpm(const std::vector<uint32_t>& frame, int width, int height)
{
    std::ostringstream out;
    out << "P6\n" << width << " " << height << "\n255\n";
    // glReadPixels gives the bottom row first and PPM wants the top row first, so rows are written
    // from the last to the first.
    for (int y = height - 1; y >= 0; --y)
    {
        for (int x = 0; x < width; ++x)
        {
            const uint32_t pixel = frame[size_t(y) * size_t(width) + size_t(x)];
            // Only the three low bytes are written, low byte first; the top byte is dropped.
            out << char(pixel & 0xFF) << char((pixel >> 8) & 0xFF) << char((pixel >> 16) & 0xFF);
        }
    }
    return out.str();
}

}  // namespace

void ExpectMatchesGolden(const std::string& directory, const std::string& name,
                         const std::vector<uint32_t>& frame, int width, int height)
{
    ExpectOneMatchesGolden(directory, name, {frame}, width, height);
}

void ExpectOneMatchesGolden(const std::string& directory, const std::string& name,
                            const std::vector<std::vector<uint32_t>>& frames, int width, int height)
{
    ASSERT_FALSE(frames.empty());
    std::vector<std::string> images;
    for (const std::vector<uint32_t>& frame : frames)
    {
        ASSERT_EQ(frame.size(), size_t(width) * size_t(height));
        images.push_back(ToPpm(frame, width, height));
    }
    const std::string path = directory + "/" + name;
    const char* update = std::getenv("OREVAULT_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1")
    {
        std::ofstream(path, std::ios::binary) << images.front();
        // Recording skips the test, so the comparison below never runs against the file just
        // written.
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "no golden image " << path << "; record it with OREVAULT_UPDATE_GOLDEN=1";
    std::stringstream golden;
    golden << file.rdbuf();
    const std::string expected = golden.str();
    // The header is whatever the PPM holds beyond 3 bytes a pixel, e.g. "P6\n64 64\n255\n" is 13
    // bytes.
    const size_t header = images.front().size() - size_t(width) * size_t(height) * 3;
    size_t fewest = SIZE_MAX;
    for (const std::string& image : images)
    {
        ASSERT_EQ(expected.size(), image.size()) << path << " has another size";
        ASSERT_EQ(expected.substr(0, header), image.substr(0, header));
        size_t differing = 0;
        for (size_t i = header; i < image.size(); i += 3)
        {
            for (size_t c = 0; c < 3; ++c)
            {
                // One channel off by more than 8 marks the whole pixel as differing, and the other
                // channels are then skipped.
                if (std::abs(int(uint8_t(image[i + c])) - int(uint8_t(expected[i + c]))) > 8)
                {
                    ++differing;
                    break;
                }
            }
        }
        fewest = std::min(fewest, differing);
    }
    // Integer division: 64 x 64 = 4096 pixels allows up to 20 differing.
    EXPECT_LE(fewest, size_t(width) * size_t(height) / 200)
        << "the frame no longer matches " << path
        << "; if that is intended, record it again with OREVAULT_UPDATE_GOLDEN=1";
}

}  // namespace PlinthTest
