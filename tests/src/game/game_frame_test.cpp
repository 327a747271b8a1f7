/*
 * Checks three game-frame helpers. The time step is capped at the float nearest 1/30 s. A 16:9
 * rectangle is fitted and centred in any window. A camera centre is held far enough inside the
 * world that the view never shows past its edges.
 */
#include "src/game/game_frame.h"

#include <gtest/gtest.h>

namespace
{

TEST(GameFrameTimeStep, StepsAboveOneThirtiethAreClampedAndTheBoundPasses)
{
    // 0.05 s is above the cap and comes back as the cap itself; the cap and 1/30 in double convert
    // to the same float, so neither changes.
    EXPECT_EQ(game::clampTimeStep(0.05), 0.033333335f);
    EXPECT_EQ(game::clampTimeStep(double(0.033333335f)), 0.033333335f);
    EXPECT_EQ(game::clampTimeStep(1.0 / 30.0), 0.033333335f);
    EXPECT_EQ(game::clampTimeStep(0.016), 0.016f);
    EXPECT_EQ(game::clampTimeStep(0.0), 0.0f);
}

TEST(GameFrameLetterbox, ThePictureKeeps16By9CentredInTheWindow)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        game::LetterboxRectangle expected;
    } cases[] = {
        {1280, 1024, {0, 152, 1280, 720}},   // bars top and bottom
        {2560, 1080, {320, 0, 1920, 1080}},  // bars left and right
        {1920, 1080, {0, 0, 1920, 1080}},    // exact 16:9: none
        {800, 600, {0, 75, 800, 450}},      {1, 1, {0, 0, 1, 0}},
    };
    // For 1280 x 1024, the full width gives 1280 * 9 / 16 = 720 rows, centred at (1024 - 720) / 2
    // = 152; a 1 x 1 window truncates its height to 0.
    for (const Case& row : cases)
    {
        const game::LetterboxRectangle box = game::computeLetterbox(row.width, row.height, 1.0f);
        EXPECT_EQ(box.x, row.expected.x) << row.width << "x" << row.height;
        EXPECT_EQ(box.y, row.expected.y) << row.width << "x" << row.height;
        EXPECT_EQ(box.width, row.expected.width) << row.width << "x" << row.height;
        EXPECT_EQ(box.height, row.expected.height) << row.width << "x" << row.height;
    }
}

TEST(GameFrameCamera, RequestsOutsideTheWorldAreClampedToItsEdges)
{
    struct Case
    {
        game::CameraPosition request;
        game::CameraPosition expected;
    } cases[] = {
        {{0, -540, 5}, {960, -540, 0}},                 // left of the world
        {{5000, -540, 0}, {3800 - 960, -540, 0}},       // right of it
        {{1000, -200000, 0}, {1000, 540 - 150200, 0}},  // below its bottom
        {{1000, 100, 0}, {1000, -540, 0}},              // above its top
        {{1900, -75000, 0}, {1900, -75000, 0}},         // inside
    };
    for (const Case& row : cases)
    {
        // A 1920 x 1080 view keeps the centre 960 from the world's sides and 540 from its top and
        // bottom; the request's z is dropped, whatever a row expects.
        const game::CameraPosition clamped = game::clampCamera(row.request, 1920.0f, 1080.0f);
        EXPECT_EQ(clamped.x, row.expected.x);
        EXPECT_EQ(clamped.y, row.expected.y);
        EXPECT_EQ(clamped.z, 0.0f);
    }
}

}  // namespace
