/*
 * Places mutant skeletons. RandomMutantSkeletonFeature::generate asks placeFeatureBox for a 3 x 3
 * box and writes a random subset of the kPieces tiles into it. generateMutantSkeletons draws how
 * many to make and hands the feature to placeMany.
 */
#include "src/world/world_skeleton.h"

#include <iterator>

#include "src/world/world_generator.h"

namespace world
{
namespace
{

struct SkeletonPiece
{
    uint32_t column;  // in the 3 x 3 box
    uint32_t row;
    uint8_t tile;
};

// All five together draw
//   100  -   -
//   101 102 103
//    -   -  104
// clang-format off
constexpr SkeletonPiece kPieces[] = {
    {0, 0, kTileSkeletonPiece0},  // 0
    {0, 1, kTileSkeletonPiece1},  // 1
    {1, 1, kTileSkeletonPiece2},  // 2
    {2, 1, kTileSkeletonPiece3},  // 3
    {2, 2, kTileSkeletonPiece4},  // 4
};
// clang-format on
static_assert(std::size(kPieces) == 5);

constexpr double kPieceChance = 0.8;

}  // namespace

constinit const RandomMutantSkeletonFeature kRandomMutantSkeletonFeature{};

MapRect RandomMutantSkeletonFeature::generate(MarsGenerator& generator, MapRect area, double fx,
                                              double fy) const
{
    const MapRect placed = placeFeatureBox(area, fx, fy, "random mutant skeleton", 3, 3);
    // An empty box returns before any draw is made.
    if (placed.isEmpty())
    {
        return placed;
    }
    WorldRandom& random = generator.random();
    // uniformSmallInt(0, 4) picks one of the five pieces, so every written skeleton has at least
    // one tile.
    const uint32_t always = random.uniformSmallInt<uint32_t>(0, 4);
    for (uint32_t piece = 0; piece < std::size(kPieces); ++piece)
    {
        // The short circuit means the chosen piece uses no real draw. With always = 2, pieces 0,
        // 1, 3 and 4 each take one draw and are kept when it is at most 0.8.
        if (piece != always && random.uniformReal(0.0, 1.0) > kPieceChance)
        {
            continue;
        }
        const uint32_t y = placed.y0 + kPieces[piece].row;
        generator.cells()
            .at(placed.x0 + kPieces[piece].column, y)
            .setTile(kPieces[piece].tile, generator.zoneOfRow(y));
    }
    return placed;
}

void generateMutantSkeletons(MarsGenerator& generator)
{
    // All four draws are made before anything is printed or placed.
    uint32_t count = 10;
    for (int draw = 0; draw < 4; ++draw)
    {
        count += generator.random().uniformSmallInt<uint32_t>(0, 10);
    }
    printProgress("generating ", count, " mutant skeletons\n");
    const MapRect& area = generator.area();
    generator.placeMany(area.x0, area.x1, area.y0 + kFirstFloorRow, area.y1, count,
                        generator.features().randomMutantSkeleton());
}

}  // namespace world
