#include "src/world/world_vehicle_motion.h"

#include <gtest/gtest.h>

namespace
{

TEST(VehicleScreenBounds, ConstrainToScreenBoundsWidensThenPushes)
{
    world::Vector2 min{1000, 500};
    world::Vector2 max{2900, 1500};
    world::Vector2 position{3000, 1000};
    EXPECT_TRUE(world::constrainToScreenBounds(min, max, position, 50));
    EXPECT_EQ(max.x, 2920.0f);
    EXPECT_EQ(position.x, 2870.0f);
    EXPECT_EQ(min.x, 1000.0f);

    // Room enough: the rectangle takes the box and nothing is pushed.
    min = {1000, 500};
    max = {2000, 1000};
    position = {950, 1020};
    EXPECT_FALSE(world::constrainToScreenBounds(min, max, position, 50));
    EXPECT_EQ(min.x, 900.0f);
    EXPECT_EQ(max.y, 1070.0f);
    // Never past one tile inside the world's border.
    min = {150, 500};
    max = {1000, 1000};
    position = {120, 700};
    EXPECT_TRUE(world::constrainToScreenBounds(min, max, position, 50));
    EXPECT_EQ(min.x, 100.0f);
    EXPECT_EQ(position.x, 150.0f);
}

}  // namespace
