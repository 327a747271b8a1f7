// The picture copied letterboxed into windows of several sizes (llvmpipe,
// offscreen): the bars outside the 16:9 rectangle are cleared to black
// whatever an earlier frame left there, the rectangle holds the whole
// picture the right way up, edge to edge, and nothing of the picture spills
// into the bars.
#include <gtest/gtest.h>

#include <string>

#include "PlinthError.h"
#include "render/render_frame_scene.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/TimeLimit.h"

namespace
{

using OrevaultTest::WindowPixels;
using OrevaultTest::WorldFrameScene;
using Plinth::PE_NO_ERROR;

// The picture's quarters as they are seen (RGBA bytes as a little-endian
// word, opaque).
constexpr uint32_t kTopLeft = 0xFF2040E0u;
constexpr uint32_t kTopRight = 0xFF30C020u;
constexpr uint32_t kBottomLeft = 0xFFD04010u;
constexpr uint32_t kBottomRight = 0xFFF0F0F0u;
// The copy clears the window to (0, 0, 0, 0) before it draws the picture.
constexpr uint32_t kBar = 0u;

struct Letterbox
{
    int windowWidth;
    int windowHeight;
    // Where the picture must land, from the window's top-left corner.
    int x;
    int y;
    int width;
    int height;
};

class GameLetterbox : public testing::TestWithParam<Letterbox>
{
};

// Fills the whole window with white, as an earlier frame may have left it.
Plinth::PResult RecordWhiteWindow(WorldFrameScene& scene)
{
    Plinth::PRendering::PRenderer& renderer = scene.renderer();
    Plinth::PResult result = renderer.setViewport(0, 0, scene.width(), scene.height());
    if (result == PE_NO_ERROR)
    {
        result = renderer.setClearColorARGB(0xFFFFFFFFu);
    }
    if (result == PE_NO_ERROR)
    {
        result = renderer.beginScene(Plinth::PRendering::CLEAR_COLOR_AND_DEPTH);
    }
    return result == PE_NO_ERROR ? renderer.endScene() : result;
}

// Clears each quarter of the 1920 x 1080 picture to its colour, after the
// viewport the application records on the bound picture (which the scene's
// begin replaces with the whole picture).
Plinth::PResult RecordQuarters(WorldFrameScene& scene)
{
    Plinth::PRendering::PRenderer& renderer = scene.renderer();
    Plinth::PResult result = scene.context().beginRenderToTexture(renderer);
    if (result == PE_NO_ERROR)
    {
        result = renderer.setViewport(1000, 500, 1920, 1080);
    }
    if (result == PE_NO_ERROR)
    {
        result = renderer.setClearColorARGB(0xFF000000u);
    }
    if (result == PE_NO_ERROR)
    {
        result = renderer.beginScene(Plinth::PRendering::CLEAR_COLOR_AND_DEPTH);
    }
    struct Quarter
    {
        int32_t x;
        int32_t y;  // GL's rows count from the picture's bottom
        uint32_t color;
    };
    const Quarter quarters[] = {
        {0, 540, kTopLeft}, {960, 540, kTopRight}, {0, 0, kBottomLeft}, {960, 0, kBottomRight}};
    for (const Quarter& quarter : quarters)
    {
        if (result != PE_NO_ERROR)
        {
            break;
        }
        // ARGB from the RGBA word.
        const uint32_t argb = 0xFF000000u | ((quarter.color & 0xFF) << 16) |
                              (quarter.color & 0xFF00) | ((quarter.color >> 16) & 0xFF);
        result = renderer.setScissor(quarter.x, quarter.y, 960, 540);
        if (result == PE_NO_ERROR)
        {
            result = renderer.setClearColorARGB(argb);
        }
        if (result == PE_NO_ERROR)
        {
            result = renderer.clear(Plinth::PRendering::CLEAR_COLOR);
        }
    }
    if (result == PE_NO_ERROR)
    {
        result = renderer.setScissor(0, 0, 1920, 1080);
    }
    return result == PE_NO_ERROR ? renderer.endScene() : result;
}

TEST_P(GameLetterbox, TheBarsAreBlackAndTheRectangleHoldsThePicture)
{
    const Letterbox box = GetParam();
    PlinthTest::RunWithTimeLimit(
        [box]
        {
            WorldFrameScene scene(box.windowWidth, box.windowHeight);
            ASSERT_TRUE(scene.error().empty()) << scene.error();
            const game::LetterboxRectangle rectangle = scene.letterbox();
            EXPECT_EQ(rectangle.x, box.x);
            EXPECT_EQ(rectangle.width, box.width);
            EXPECT_EQ(rectangle.height, box.height);
            // GL's rectangle counts from the window's bottom, which is the
            // same distance for a centred rectangle.
            EXPECT_EQ(rectangle.y, box.y);

            ASSERT_TRUE(scene.drawUntilProgramsMade()) << scene.error();
            ASSERT_EQ(RecordWhiteWindow(scene), PE_NO_ERROR) << Plinth::PError::GetLastError();
            ASSERT_EQ(RecordQuarters(scene), PE_NO_ERROR) << Plinth::PError::GetLastError();
            WindowPixels window;
            ASSERT_EQ(scene.recordCopy(&window), PE_NO_ERROR) << Plinth::PError::GetLastError();
            ASSERT_EQ(scene.sync(), PE_NO_ERROR);
            ASSERT_EQ(window.pixels.size(), size_t(box.windowWidth) * size_t(box.windowHeight));

            const int left = box.x;
            const int top = box.y;
            const int right = box.x + box.width - 1;
            const int bottom = box.y + box.height - 1;
            const int middleX = box.x + box.width / 2;
            const int middleY = box.y + box.height / 2;
            struct Sample
            {
                int x;
                int y;
                uint32_t color;
            };
            // clang-format off
            const Sample samples[] = {
                // The rectangle's corners and the quarters' centres.
                {left, top, kTopLeft}, {right, top, kTopRight},
                {left, bottom, kBottomLeft}, {right, bottom, kBottomRight},
                {left + box.width / 4, top + box.height / 4, kTopLeft},
                {right - box.width / 4, top + box.height / 4, kTopRight},
                {left + box.width / 4, bottom - box.height / 4, kBottomLeft},
                {right - box.width / 4, bottom - box.height / 4, kBottomRight},
                // Beside the middle lines, a few pixels off.
                {middleX - 3, middleY - 3, kTopLeft}, {middleX + 3, middleY + 3, kBottomRight},
            };
            // clang-format on
            for (const Sample& sample : samples)
            {
                EXPECT_EQ(window.at(sample.x, sample.y), sample.color)
                    << "at (" << sample.x << ", " << sample.y << ")";
            }
            // The bars: the rows above and below, or the columns left and
            // right, each in full.
            const auto expectBlackRow = [&](int y)
            {
                for (int x = 0; x < box.windowWidth; x += 7)
                {
                    ASSERT_EQ(window.at(x, y), kBar) << "at (" << x << ", " << y << ")";
                }
            };
            const auto expectBlackColumn = [&](int x)
            {
                for (int y = 0; y < box.windowHeight; y += 7)
                {
                    ASSERT_EQ(window.at(x, y), kBar) << "at (" << x << ", " << y << ")";
                }
            };
            if (top > 0)
            {
                expectBlackRow(0);
                expectBlackRow(top - 1);
                expectBlackRow(bottom + 1);
                expectBlackRow(box.windowHeight - 1);
            }
            if (left > 0)
            {
                expectBlackColumn(0);
                expectBlackColumn(left - 1);
                expectBlackColumn(right + 1);
                expectBlackColumn(box.windowWidth - 1);
            }
        },
        std::chrono::seconds(300));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, GameLetterbox,
    testing::Values(
        Letterbox{1920, 1080, 0, 0, 1920, 1080},  // the picture's own size
        Letterbox{1280, 1024, 0, 152, 1280, 720},  // taller: bars above and below
        Letterbox{800, 600, 0, 75, 800, 450},
        Letterbox{2560, 1080, 320, 0, 1920, 1080}),  // wider: bars left and right
    [](const testing::TestParamInfo<Letterbox>& info)
    {
        return std::to_string(info.param.windowWidth) + "x" +
               std::to_string(info.param.windowHeight);
    });
// clang-format on

}  // namespace
