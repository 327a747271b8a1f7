// A generated world drawn as the game draws a frame (the layers, the tiles
// and the radar into the 1920 x 1080 picture, copied letterboxed into the
// window) at camera positions from the sky down to the boss room, in
// windows of three sizes, against golden images; and the layers drawn
// through the nearest-texel sampler against the same frames drawn through
// the linear one.
//
// The golden images are the windows shrunk 16 times (each pixel the mean of
// a 16 x 16 block), binary PPMs in tests/src/render/golden/. To record them
// again after an intended change, run
//   OREVAULT_UPDATE_GOLDEN=1 ctest -R WorldFrame
// (or the test program with OREVAULT_UPDATE_GOLDEN=1) and look at the new
// images before committing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render/render_frame_scene.h"
#include "src/world/world_generator.h"
#include "support/GoldenImage.h"
#include "support/TimeLimit.h"

namespace
{

using OrevaultTest::WindowPixels;
using OrevaultTest::WorldFrameScene;

constexpr uint32_t kSeed = 20261213;
constexpr int kShrink = 16;

// A camera position: the picture's top-left corner in world pixels (y down
// from the world's top), and what the radar shows there.
struct Shot
{
    const char* name;
    float left;
    float top;
    int32_t radarLevel;
};

// In drawing order: the layers keep their sprites from frame to frame, as in
// play, so each picture is also a check of what the earlier ones left.
// clang-format off
constexpr Shot kShots[] = {
    {"horizon", 0.0f,    27800.0f,  0},  // the sky strips and the band along row 282
    {"surface", 440.0f,  29300.0f,  1},  // the stations and the first ground rows
    {"zone0",   940.0f,  36000.0f,  2},
    {"alpha",   0.0f,    44000.0f,  3},  // the alpha outpost at the top of zone 1
    {"gamma",   1880.0f, 75800.0f,  4},  // the gamma facility in zone 2
    {"delta",   940.0f,  89000.0f,  5},  // the delta outpost at the top of zone 3
    {"boss",    940.0f,  149120.0f, 6},  // the boss room at the world's bottom
};
// clang-format on

// The window shrunk kShrink times, as glReadPixels lays out a frame (RGBA
// words, bottom row first): each pixel the rounded mean of its block, counted
// from the window's top-left corner; blocks at the bottom and right edges
// average what they hold.
std::vector<uint32_t> Shrink(const WindowPixels& window, int* width, int* height)
{
    *width = (window.width + kShrink - 1) / kShrink;
    *height = (window.height + kShrink - 1) / kShrink;
    std::vector<uint32_t> frame(size_t(*width) * size_t(*height));
    for (int ty = 0; ty < *height; ++ty)
    {
        for (int tx = 0; tx < *width; ++tx)
        {
            uint32_t sum[3] = {0, 0, 0};
            uint32_t count = 0;
            for (int y = ty * kShrink; y < std::min(window.height, (ty + 1) * kShrink); ++y)
            {
                for (int x = tx * kShrink; x < std::min(window.width, (tx + 1) * kShrink); ++x)
                {
                    const uint32_t pixel = window.at(x, y);
                    for (int c = 0; c < 3; ++c)
                    {
                        sum[c] += (pixel >> (8 * c)) & 0xFF;
                    }
                    ++count;
                }
            }
            uint32_t mean = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
            {
                mean |= ((sum[c] + count / 2) / count) << (8 * c);
            }
            frame[size_t(*height - 1 - ty) * size_t(*width) + size_t(tx)] = mean;
        }
    }
    return frame;
}

struct WindowSize
{
    int width;
    int height;
};

class WorldFrame : public testing::TestWithParam<WindowSize>
{
};

TEST_P(WorldFrame, AGeneratedWorldMatchesItsGoldenImagesFromTheSkyToTheBossRoom)
{
    const WindowSize size = GetParam();
    PlinthTest::RunWithTimeLimit(
        [size]
        {
            WorldFrameScene scene(size.width, size.height);
            ASSERT_TRUE(scene.error().empty()) << scene.error();
            world::MarsGenerator generator(&scene.tileMap(), kSeed, 1);
            generator.generate();
            render::RadarPlayers& players = scene.radarPlayers();
            players.miniMapVisible = true;
            players.active = {true, false, false, false};
            players.colour = {2, 0, 0, 0};
            ASSERT_TRUE(scene.drawUntilProgramsMade()) << scene.error();
            for (const Shot& shot : kShots)
            {
                SCOPED_TRACE(shot.name);
                const float cameraX = shot.left + 0.5f * WorldFrameScene::kPictureWidth;
                const float cameraY = -(shot.top + 0.5f * WorldFrameScene::kPictureHeight);
                // The player stands at the picture's centre.
                players.upgradeLevel = shot.radarLevel;
                players.x[0] = cameraX;
                players.y[0] = -cameraY;
                const WindowPixels window = scene.drawFrame(cameraX, cameraY, 0.0f);
                ASSERT_FALSE(window.pixels.empty()) << scene.error();
                int width = 0;
                int height = 0;
                const std::vector<uint32_t> shrunk = Shrink(window, &width, &height);
                PlinthTest::ExpectMatchesGolden(OREVAULT_GOLDEN_DIR,
                                                std::string("world_") + shot.name + "_" +
                                                    std::to_string(size.width) + "x" +
                                                    std::to_string(size.height) + ".ppm",
                                                shrunk, width, height);
            }
        },
        std::chrono::seconds(500));
}

// The layers that lie one texel to one pixel (the sky, the horizon band, the
// surface's stations) sample their atlases through the nearest-texel sampler
// when the camera stands on whole pixels. At camera positions from the sky
// to the first ground rows, the window must hold exactly the pixels of the
// same frame drawn through the linear sampler.
TEST(WorldFrameNearestTexels, WholePixelCamerasDrawThePixelsOfTheLinearFilter)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            WorldFrameScene scene(1920, 1080);
            ASSERT_TRUE(scene.error().empty()) << scene.error();
            world::MarsGenerator generator(&scene.tileMap(), kSeed, 1);
            generator.generate();
            render::BackgroundAssetsManager& layers = scene.backgrounds();
            render::RenderBase* const drawn[] = {&layers.space, &layers.surface, &layers.alpha,
                                                 &layers.beta,  &layers.gamma,   &layers.delta,
                                                 &layers.boss,  &layers.tiles};
            const auto allow = [&](bool allowed)
            {
                for (render::RenderBase* layer : drawn)
                {
                    layer->allowPointSampling(allowed);
                }
            };
            ASSERT_TRUE(scene.drawUntilProgramsMade()) << scene.error();
            int skyThroughNearest = 0;
            // Whole-pixel picture corners spread over the sky, the horizon,
            // the surface and the first zone (y down from the world's top).
            for (uint32_t i = 0; i < 24; ++i)
            {
                const uint32_t hash = i * 2654435761u;
                const float left = float(hash % 3000);
                const float top = float(20000 + (hash >> 8) % 16000);
                SCOPED_TRACE(testing::Message() << "left " << left << ", top " << top);
                const float cameraX = left + 0.5f * WorldFrameScene::kPictureWidth;
                const float cameraY = -(top + 0.5f * WorldFrameScene::kPictureHeight);
                allow(true);
                const WindowPixels nearest = scene.drawFrame(cameraX, cameraY, 0.0f);
                ASSERT_FALSE(nearest.pixels.empty()) << scene.error();
                skyThroughNearest += layers.space.drewThroughPointSampler() ? 1 : 0;
                allow(false);
                const WindowPixels linear = scene.drawFrame(cameraX, cameraY, 0.0f);
                ASSERT_FALSE(linear.pixels.empty()) << scene.error();
                ASSERT_EQ(nearest.pixels.size(), linear.pixels.size());
                size_t differing = 0;
                for (size_t p = 0; p < linear.pixels.size(); ++p)
                {
                    differing += (nearest.pixels[p] & 0xFFFFFFu) != (linear.pixels[p] & 0xFFFFFFu);
                }
                EXPECT_EQ(differing, 0u);
            }
            allow(true);
            EXPECT_GT(skyThroughNearest, 0);
        },
        std::chrono::seconds(500));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WorldFrame,
    testing::Values(WindowSize{1920, 1080}, WindowSize{1280, 1024}, WindowSize{800, 600}),
    [](const testing::TestParamInfo<WindowSize>& info)
    { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

}  // namespace
