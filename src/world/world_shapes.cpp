/*
 * Holds the tile grids of four bomb caches and four shapes, and the feature objects that place
 * them. A feature's generate passes its GridDrawing to generateFromTemplate or stampShape. Each of
 * those asks placeFeatureBox for a box, then copies the grid's nonzero bytes into the generator's
 * cells through writeGrid. Bomb caches go through MarsGenerator::stampTemplate, which first clips
 * the box to the generator's area; shapes are written over the placed box as it is.
 * generateBombCaches and generateShapes hand the generator's matching list to placeFromList with a
 * count and a row range.
 */
#include "src/world/world_shapes.h"

#include <algorithm>
#include <iterator>

#include "src/world/world_generator.h"

namespace world
{
namespace
{

// The drawings, row by row from the top with the row number in the trailing
// comment; 0 is no cell.
// clang-format off
constexpr uint8_t kTOfTBombs[] = {
    27, 27, 27, 27, 27,  // 0
    27, 41, 41, 41, 27,  // 1
    27, 27, 41, 27, 27,  // 2
     0, 27, 41, 27,  0,  // 3
     0, 27, 27, 27,  0,  // 4
};
// Each assert ties an array's length to the width times height that its GridDrawing gives below.
// writeGrid reads stride-long rows with no bounds of its own, so a resized drawing must change
// both.
static_assert(std::size(kTOfTBombs) == 5 * 5);

constexpr uint8_t kIOfIBombs[] = {
    27, 27, 27,  // 0
    27, 40, 27,  // 1
    27, 40, 27,  // 2
    27, 40, 27,  // 3
    27, 40, 27,  // 4
    27, 27, 27,  // 5
};
static_assert(std::size(kIOfIBombs) == 3 * 6);

constexpr uint8_t kFourSquareC4[] = {
    25, 25, 25, 25,  // 0
    25, 39, 39, 25,  // 1
    25, 39, 39, 25,  // 2
    25, 25, 25, 25,  // 3
};
static_assert(std::size(kFourSquareC4) == 4 * 4);

constexpr uint8_t kFourSquareTnt[] = {
    25, 25, 25, 25,  // 0
    25, 38, 38, 25,  // 1
    25, 38, 38, 25,  // 2
    25, 25, 25, 25,  // 3
};
static_assert(std::size(kFourSquareTnt) == 4 * 4);

constexpr uint8_t kBigX[] = {
    26, 27, 26,  0,  0,  0, 26, 27, 26,  // 0
    26, 86, 86, 26,  0, 26, 86, 86, 26,  // 1
     0, 26, 86, 86, 26, 86, 86, 26,  0,  // 2
     0,  0, 26, 86, 86, 86, 26,  0,  0,  // 3
     0, 26, 86, 86, 26, 86, 86, 26,  0,  // 4
    26, 86, 86, 26,  0, 26, 86, 86, 26,  // 5
    26, 26, 26,  0,  0,  0, 26, 26, 26,  // 6
};
static_assert(std::size(kBigX) == 9 * 7);

constexpr uint8_t kDogSkeleton[] = {
      0,   0, 107,   0,   0,  // 0
    105, 100,   0,   0, 106,  // 1
      0, 101, 102, 103,   0,  // 2
      0,   0,   0, 104,   0,  // 3
};
static_assert(std::size(kDogSkeleton) == 5 * 4);

constexpr uint8_t kIgloo[] = {
     0,  0,  0,  0, 29, 29, 29,  0,  0,  // 0
     0,  0,  0, 29,  1,  1,  1, 29,  0,  // 1
     0, 29, 29,  1,  1, 87, 87,  1, 29,  // 2
     0,  1,  1, 87, 87, 87, 87, 87, 29,  // 3
     0, 29, 29, 29, 29, 29, 29, 29, 29,  // 4
};
static_assert(std::size(kIgloo) == 9 * 5);

constexpr uint8_t kSurprisedSkull[] = {
     0,  26,  26,  26,  0,  // 0
    26, 107,  16, 107, 26,  // 1
    26,  16,  16,  16, 26,  // 2
     0,  26,   1,  26,  0,  // 3
     0,  26,  26,  26,  0,  // 4
};
static_assert(std::size(kSurprisedSkull) == 5 * 5);
// clang-format on

// Writes the columns and rows of cells from a grid whose first entry belongs to
// the top left cell, each row in its own zone.
void writeGrid(MarsGenerator& generator, const MapRect& cells, const uint8_t* grid, uint32_t stride)
{
    // grid advances one stride per row, and stride is the drawing's full width even when cells is
    // narrower after clipping.
    for (uint32_t y = cells.y0; y < cells.y1; ++y, grid += stride)
    {
        // The zone is taken once per row from the row number, so every cell written in a row gets
        // the same zone.
        const uint8_t zone = generator.zoneOfRow(y);
        for (uint32_t x = cells.x0; x < cells.x1; ++x)
        {
            const uint8_t tile = grid[x - cells.x0];
            // A 0 byte leaves the cell as it was, as in kIgloo's left column.
            if (tile != 0)
            {
                generator.cells().at(x, y).setTile(tile, zone);
            }
        }
    }
}

constinit const MarsTemplateFeature<BombCache0FeatureTemplate> kBombCache0Feature{};
constinit const MarsTemplateFeature<BombCache1FeatureTemplate> kBombCache1Feature{};
constinit const MarsTemplateFeature<BombCache2FeatureTemplate> kBombCache2Feature{};
constinit const MarsTemplateFeature<BombCache3FeatureTemplate> kBombCache3Feature{};
constinit const BigXFeature kBigXFeature{};
constinit const DogSkeletonFeature kDogSkeletonFeature{};
constinit const IglooFeature kIglooFeature{};
constinit const SurprisedSkullFeature kSurprisedSkullFeature{};

}  // namespace

constinit const GridDrawing kBigXDrawing{"BIG_X", 9, 7, kBigX};
constinit const GridDrawing kDogSkeletonDrawing{"DOG_SKELETON", 5, 4, kDogSkeleton};
constinit const GridDrawing kIglooDrawing{"IGLOO", 9, 5, kIgloo};
constinit const GridDrawing kSurprisedSkullDrawing{"SURPRISED_SKULL", 5, 5, kSurprisedSkull};

constinit const GridDrawing BombCache0FeatureTemplate::kDrawing{"T_OF_TBOMBS", 5, 5, kTOfTBombs};
constinit const GridDrawing BombCache1FeatureTemplate::kDrawing{"I_OF_IBOMBS", 3, 6, kIOfIBombs};
constinit const GridDrawing BombCache2FeatureTemplate::kDrawing{"4_SQUARE_C4", 4, 4, kFourSquareC4};
constinit const GridDrawing BombCache3FeatureTemplate::kDrawing{"4_SQUARE_TNT", 4, 4,
                                                                kFourSquareTnt};

constinit const FeatureList kBombCacheFeatures = {&kBombCache0Feature, &kBombCache1Feature,
                                                  &kBombCache2Feature, &kBombCache3Feature};
constinit const FeatureList kShapeFeatures = {&kBigXFeature, &kDogSkeletonFeature, &kIglooFeature,
                                              &kSurprisedSkullFeature};

void MarsGenerator::stampTemplate(const MapRect& rect, const uint8_t* grid, uint32_t stride)
{
    // The count is reset before the bounds check, so it is cleared even when nothing of the box is
    // written.
    m_mineralCount.reset();
    // Only the part inside the area is written; the entries of clipped columns
    // and rows are skipped.
    const MapRect inside{std::max(rect.x0, m_area.x0), std::min(rect.x1, m_area.x1),
                         std::max(rect.y0, m_area.y0), std::min(rect.y1, m_area.y1)};
    if (inside.x0 >= inside.x1 || inside.y0 >= inside.y1)
    {
        return;
    }
    // The start moves down one stride per clipped top row and right one entry per clipped left
    // column, while the stride stays the drawing width so that each later row skips the same
    // columns. For example, a 9-wide box at x 8 to 17, y 5 to 12, in an area starting at x 10, y
    // 7, starts at grid + 2 * 9 + 2 = grid + 20.
    writeGrid(*this, inside,
              grid + static_cast<size_t>(inside.y0 - rect.y0) * stride + (inside.x0 - rect.x0),
              stride);
}

// Returns the placed box whether or not anything was stamped.
MapRect generateFromTemplate(MarsGenerator& generator, MapRect area, double fx, double fy,
                             const GridDrawing& drawing)
{
    const MapRect placed =
        placeFeatureBox(area, fx, fy, drawing.loggedName, drawing.width, drawing.height);
    if (!placed.isEmpty())
    {
        generator.stampTemplate(placed, drawing.tiles, drawing.width);
    }
    return placed;
}

// Writes the whole grid from the placed box's top left cell, with no clipping to the generator's
// area and no reset of the mineral count.
MapRect stampShape(MarsGenerator& generator, MapRect area, double fx, double fy,
                   const GridDrawing& drawing)
{
    const MapRect placed =
        placeFeatureBox(area, fx, fy, drawing.loggedName, drawing.width, drawing.height);
    writeGrid(generator, placed, drawing.tiles, drawing.width);
    return placed;
}

void generateBombCaches(MarsGenerator& generator)
{
    // The number of caches is fixed, not drawn; the rows run from kFirstGroundRow, one below the
    // surface, to the area's bottom.
    constexpr uint32_t kCount = 15;
    const MapRect& area = generator.area();
    printProgress("generating ", kCount, " bomb caches\n");
    generator.placeFromList(area.x0, area.x1, area.y0 + kFirstGroundRow, area.y1, kCount,
                            generator.features().bombCaches());
}

void generateShapes(MarsGenerator& generator)
{
    constexpr uint32_t kCount = 1;
    const MapRect& area = generator.area();
    printProgress("generating ", kCount, " shapes\n");
    // The rows start at kSecondFloorRow, 647 rows below the area's top.
    generator.placeFromList(area.x0, area.x1, area.y0 + kSecondFloorRow, area.y1, kCount,
                            generator.features().shapes());
}

}  // namespace world
