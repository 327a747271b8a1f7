// Checks of template members stamped through the feature contract.
#include "template_stamping.h"

#include "../world_placed_lines.h"
#include "support/PrintCapture.h"

#include <map>
#include <string>
#include <utility>

namespace world::test
{
namespace
{
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Tile and zone of the fill pattern. The header takes them to be values no template writes, so any
// change a stamp makes to a cell shows.
constexpr uint8_t kPatternTile = 250;
constexpr uint8_t kPatternZone = 7;

// Builds the failure prefix that names the template and the absolute grid cell, e.g. "... at grid
// cell (3, 447)".
std::string Where(const FeatureTemplate& drawing, uint32_t x, uint32_t y)
{
    return std::string(drawing.className) + " at grid cell (" + std::to_string(x) + ", " +
           std::to_string(y) + ")";
}

// Every cell of both grids: listed cells as stamped, the rest the pattern.
AssertionResult CheckMap(MarsGenerator& generator, const TileMap& map,
                         const FeatureTemplate& drawing, uint32_t x0, uint32_t y0)
{
    // Maps each listed cell's absolute grid position to its tile: the cell's offset plus the box's
    // top-left. A cell beside the box lands one past it, e.g. width 5 at x0 2 with cell.x 5 gives
    // column 7. A repeated position keeps the later tile.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> listed;
    for (uint32_t index = 0; index < drawing.cellCount; ++index)
    {
        const TemplateCell& cell = drawing.cells[index];
        listed[{x0 + uint32_t(cell.x), y0 + uint32_t(cell.y)}] = cell.tile;
    }
    // Walks the whole grid, not only the box, so a stray write anywhere fails.
    for (uint32_t x = 0; x < kTileMapColumns; ++x)
    {
        for (uint32_t y = 0; y < kTileMapRows; ++y)
        {
            const TileMapCell& cell = map.at(x, y);
            // The snapshot must stay the pattern everywhere, because stamping may change only the
            // live cells.
            if (!world_test::sameCell(map.snapshot[TileMap::index(x, y)],
                                      StampFixture::Pattern(x, y)))
            {
                return AssertionFailure() << Where(drawing, x, y) << ": the snapshot changed";
            }
            const auto found = listed.find({x, y});
            // A cell the template does not list must still hold the pattern in every field, its
            // per-cell sprite included.
            if (found == listed.end())
            {
                if (!world_test::sameCell(cell, StampFixture::Pattern(x, y)))
                {
                    return AssertionFailure()
                           << Where(drawing, x, y) << ": a cell it does not list changed";
                }
                continue;
            }
            const uint8_t tile = found->second;
            // A stamped cell holds the listed tile as both tile type and sprite, with no rotation
            // or flips. Its zone is the one the generator gives its row, so rows on either side of
            // the zone boundary expect different zones.
            if (cell.tileType != tile || cell.spriteId != tile || cell.rotation != 0.0f ||
                cell.flipX != 0 || cell.flipY != 0 || cell.zone != generator.zoneOfRow(y))
            {
                return AssertionFailure()
                       << Where(drawing, x, y) << ": holds tile " << int(cell.tileType)
                       << ", sprite " << cell.spriteId << ", rotation " << cell.rotation
                       << ", flips " << int(cell.flipX) << int(cell.flipY) << ", zone "
                       << int(cell.zone) << "; expected plain tile " << int(tile) << " in zone "
                       << int(generator.zoneOfRow(y));
            }
        }
    }
    return AssertionSuccess();
}
}  // namespace

// m_generator takes m_map.get() during construction, so m_map must already exist; the header
// declares m_map first. Both the live cells and the snapshot start as the pattern.
StampFixture::StampFixture(uint32_t seed)
    : m_map(std::make_unique<TileMap>()), m_generator(m_map.get(), seed, 1)
{
    for (uint32_t x = 0; x < kTileMapColumns; ++x)
    {
        for (uint32_t y = 0; y < kTileMapRows; ++y)
        {
            m_map->at(x, y) = Pattern(x, y);
            m_map->snapshot[TileMap::index(x, y)] = Pattern(x, y);
        }
    }
}

// Counts over the half-open rectangle [x0, x1) x [y0, y1), so an empty rectangle gives 0.
uint32_t StampFixture::changedCells(const MapRect& rect) const
{
    uint32_t changed = 0;
    for (uint32_t x = rect.x0; x < rect.x1; ++x)
    {
        for (uint32_t y = rect.y0; y < rect.y1; ++y)
        {
            changed += world_test::sameCell(m_map->at(x, y), Pattern(x, y)) ? 0 : 1;
        }
    }
    return changed;
}

// Each field differs from what a stamp writes. The sprite, 10000 plus the cell's index, is unique
// per cell. Rotation 0.5 and both flips set are not stamped values. So a cell that is copied or
// only half written still shows.
TileMapCell StampFixture::Pattern(uint32_t x, uint32_t y)
{
    TileMapCell cell;
    cell.spriteId = int32_t(10000 + TileMap::index(x, y));
    cell.rotation = 0.5f;
    cell.flipX = 1;
    cell.flipY = 1;
    cell.tileType = kPatternTile;
    cell.zone = kPatternZone;
    return cell;
}

AssertionResult CheckStampsItsDrawing(const MarsGeneratorFeature& feature,
                                      const FeatureTemplate& drawing, uint32_t x0, uint32_t y0)
{
    // A MapRect lists x0, x1, y0, y1 with exclusive ends, so this area is exactly the drawing's
    // box.
    const MapRect area{x0, x0 + drawing.width, y0, y0 + drawing.height};
    // Two fresh fixtures with the same default seed. The second is stamped only so its map can be
    // compared with the first.
    StampFixture first;
    StampFixture second;
    MapRect placed;
    std::vector<std::pair<int, std::string>> lines;
    {
        // Only the first stamp's lines are kept. Clearing before the second stamp keeps its output
        // out of the list, and the capture ends with this block.
        PlinthTest::PrintCapture capture;
        // The area equals the box, so these fractions leave no room to move the placement.
        placed = feature.generate(first.generator(), area, 0.73, 0.41);
        lines = capture.lines();
        capture.clear();
        feature.generate(second.generator(), area, 0.73, 0.41);
    }
    if (!(placed == area))
    {
        return AssertionFailure() << drawing.className << ": placed at " << placed.x0 << ","
                                  << placed.y0 << " to " << placed.x1 << "," << placed.y1
                                  << " in an area of exactly its box";
    }
    const std::string expected = world_test::placedLineText(drawing.loggedName, area);
    // Exactly one line is required, at level 2, with the text placedLineText builds from the
    // logged name and area. Any other output is shown with its levels in the failure.
    if (lines.size() != 1 || lines[0].first != 2 || lines[0].second != expected)
    {
        std::string printed;
        for (const auto& [level, text] : lines)
        {
            printed += '[';
            printed += std::to_string(level);
            printed += "] ";
            printed += text;
        }
        return AssertionFailure() << drawing.className << ": printed \"" << printed
                                  << "\", expected one level 2 line \"" << expected << "\"";
    }
    // Only the first map is checked cell by cell; the second is then compared with it whole.
    if (AssertionResult result = CheckMap(first.generator(), first.map(), drawing, x0, y0); !result)
    {
        return result;
    }
    for (uint32_t index = 0; index < kTileMapCellCount; ++index)
    {
        if (!world_test::sameCell(first.map().cells[index], second.map().cells[index]))
        {
            return AssertionFailure() << drawing.className << ": a second stamp wrote otherwise";
        }
    }
    return AssertionSuccess();
}

AssertionResult CheckRefusesSmallerAreas(const MarsGeneratorFeature& feature,
                                         const FeatureTemplate& drawing, uint32_t x0, uint32_t y0)
{
    // Each area is one short in a single direction, so the width and the height sides of the fit
    // check are each tested alone.
    const MapRect narrower{x0, x0 + drawing.width - 1, y0, y0 + drawing.height};
    const MapRect lower{x0, x0 + drawing.width, y0, y0 + drawing.height - 1};
    for (const MapRect& area : {narrower, lower})
    {
        // A fresh fixture and capture for each area, so each attempt is judged on its own.
        StampFixture fixture;
        PlinthTest::PrintCapture capture;
        const MapRect placed = feature.generate(fixture.generator(), area, 0.0, 0.0);
        // A feature that does not fit must return the all-zero rectangle.
        if (!(placed == MapRect{0, 0, 0, 0}))
        {
            return AssertionFailure() << drawing.className << ": placed in an area of "
                                      << area.x1 - area.x0 << " x " << area.y1 - area.y0;
        }
        // Refusing must leave no trace: nothing printed and every cell still the pattern.
        if (!capture.all().empty())
        {
            return AssertionFailure() << drawing.className << ": printed \"" << capture.all()
                                      << "\" where it did not fit";
        }
        for (uint32_t x = 0; x < kTileMapColumns; ++x)
        {
            for (uint32_t y = 0; y < kTileMapRows; ++y)
            {
                if (!world_test::sameCell(fixture.map().at(x, y), StampFixture::Pattern(x, y)))
                {
                    return AssertionFailure()
                           << Where(drawing, x, y) << ": changed where it did not fit";
                }
            }
        }
    }
    return AssertionSuccess();
}

void ExpectFamilyStampsThroughTheContract(const MarsGeneratorFeature* const* features,
                                          const FeatureTemplate* drawings, uint32_t count)
{
    for (uint32_t number = 0; number < count; ++number)
    {
        const FeatureTemplate& drawing = drawings[number];
        // Two columns in from the grid's edge, the box across the first zone
        // boundary, so that its rows carry two zones.
        const uint32_t x0 = 2;
        // Half the height, rounded up, lies above the boundary row. Height 5 gives y0 445 and rows
        // 445 to 449; height 4 gives y0 446 and rows 446 to 449.
        const uint32_t y0 = kFirstZone1Row - (drawing.height + 1) / 2;
        EXPECT_TRUE(CheckStampsItsDrawing(*features[number], drawing, x0, y0));
        EXPECT_TRUE(CheckRefusesSmallerAreas(*features[number], drawing, x0, y0));
    }
}
}  // namespace world::test
