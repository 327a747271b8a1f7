/*
 * Checks tileAtlasFrame, which turns a sprite id, a zone from 0 to 3 and a variant into a frame of
 * the tile atlas, returning 1 wherever a sprite has no art in that zone. Hand-picked cases and
 * inputs outside the table come first. The last test rebuilds the whole layout from a list of
 * sprites and their variant counts and checks every lookup against it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "src/world/world_tile_map.h"

namespace
{

using world::tileAtlasFrame;

struct FrameCase
{
    int32_t spriteId;
    uint32_t zone;
    uint32_t variant;
    uint32_t expected;
};

TEST(TileAtlasFrame, LooksUpTheFrameOfASpriteInAZone)
{
    // Worked example: sprite 1's 4 variants take 4 zones × 4 = 16 frames, so sprite 16 starts at
    // 17; zone 1 adds 5 to give 22, and variant 7 in zone 0 wraps to 7 % 5 = 2, giving 19.
    const FrameCase cases[] = {
        {1, 2, 0, 9},    {16, 1, 0, 22},   {0, 1, 0, 1},  // sprite 0 has art in zone 0 only
        {0, 0, 0, 0},    {255, 0, 0, 1},                  // the sky has no art at all
        {16, 0, 7, 19},  // the variant wraps at the sprite's five variants
        {1, 3, 5, 14},   {875, 3, 0, 660}, {2, 0, 0, 1},  // no art
        {1023, 0, 0, 1},
    };
    for (const FrameCase& entry : cases)
    {
        EXPECT_EQ(tileAtlasFrame(entry.spriteId, entry.zone, entry.variant), entry.expected)
            << "sprite " << entry.spriteId << " zone " << entry.zone << " variant "
            << entry.variant;
    }
}

TEST(TileAtlasFrame, TreatsIdsAndZonesOutsideTheTableAsNoArt)
{
    // Negative ids and ids from 1024 up are treated as outside the table and never wrap into it.
    for (int32_t spriteId : {1024, 2000, -1, INT32_MIN})
    {
        EXPECT_EQ(tileAtlasFrame(spriteId, 0, 0), 1u) << "sprite " << spriteId;
    }
    for (uint32_t zone : {4u, 255u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(tileAtlasFrame(16, zone, 0), 1u) << "zone " << zone;
    }
}

// The sprites with art and their variant counts, ascending; each takes four
// zones' worth of frames, one zone after the other, from frame 1.
std::map<int32_t, uint32_t> spritesWithArt()
{
    std::map<int32_t, uint32_t> counts;
    auto add = [&counts](int32_t first, int32_t last, uint32_t count)
    {
        for (int32_t id = first; id <= last; ++id)
        {
            counts[id] = count;
        }
    };
    add(1, 1, 4);
    add(16, 16, 5);
    add(17, 18, 1);
    add(25, 29, 1);
    add(35, 41, 1);
    add(80, 91, 1);
    add(100, 132, 1);
    for (int32_t id : {257, 259, 271, 272, 273})
    {
        add(id, id, 3);
    }
    for (int32_t id : {258, 274})
    {
        add(id, id, 1);
    }
    add(261, 264, 1);
    add(266, 269, 1);
    add(278, 289, 1);
    add(293, 299, 1);
    for (int32_t id : {260, 270})
    {
        add(id, id, 2);
    }
    add(275, 277, 2);
    add(300, 302, 2);
    add(265, 265, 4);
    add(290, 292, 4);
    add(347, 347, 1);
    add(361, 363, 1);
    add(384, 396, 1);
    add(859, 859, 1);
    add(873, 875, 1);
    return counts;
}

TEST(TileAtlasFrame, FramesRunFrom1To660ZoneByZone)
{
    const std::map<int32_t, uint32_t> counts = spritesWithArt();
    std::set<uint32_t> frames;
    uint32_t next = 1;
    // std::map visits ids in ascending order, which is the order the frame blocks are laid out in.
    for (const auto& [spriteId, count] : counts)
    {
        for (uint32_t zone = 0; zone < 4; ++zone)
        {
            for (uint32_t variant = 0; variant < 2 * count; ++variant)
            {
                const uint32_t frame = tileAtlasFrame(spriteId, zone, variant);
                // Within a sprite's block, zone z starts z × count frames in, and variants past
                // count wrap; looping to 2 × count exercises the wrap.
                EXPECT_EQ(frame, next + zone * count + variant % count)
                    << "sprite " << spriteId << " zone " << zone << " variant " << variant;
                frames.insert(frame);
            }
        }
        next += 4 * count;
    }
    // The blocks add up to 660 frames, and 660 distinct values running from 1 to 660 mean the
    // layout has no gap and no overlap.
    EXPECT_EQ(next, 661u);
    EXPECT_EQ(frames.size(), 660u);
    EXPECT_EQ(*frames.begin(), 1u);
    EXPECT_EQ(*frames.rbegin(), 660u);

    // Starts at 1 because sprite 0 gives frame 0, not 1, in zone 0.
    for (int32_t spriteId = 1; spriteId < 1024; ++spriteId)
    {
        if (counts.count(spriteId) == 0)
        {
            for (uint32_t zone = 0; zone < 4; ++zone)
            {
                ASSERT_EQ(tileAtlasFrame(spriteId, zone, 0), 1u)
                    << "sprite " << spriteId << " zone " << zone;
            }
        }
    }
}

}  // namespace
