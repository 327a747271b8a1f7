/*
 * Lays the fixed architecture of a world through the generator's fill and set-cell calls: fixed
 * rows and bag-filled rows at set offsets from the area's top, three subterranean halls, the gamma
 * facility and the boss room. A bag fill picks each cell's tile uniformly from a short list, so a
 * repeated entry weights the odds. generateFacilities switches write marking on before its first
 * write and off after its last, and returns the marks gathered in between. Later writes overwrite
 * earlier ones, so the order of the calls decides which tile a shared cell ends with.
 */
#include "src/world/world_facilities.h"

#include <cassert>
#include <cstdint>

#include "src/world/world_generator.h"

namespace world
{

constinit const SubterraneanFacilityFeature kSubterraneanFacilityFeature{};
constinit const GammaFacilityFeature kGammaFacilityFeature{};
constinit const BossRoomFeature kBossRoomFeature{};

// Each cell of columns xStart to xEnd - 1 takes one draw of U(0, last), in column order, so any
// change to the span or the order shifts every later random value. With kRockOrOpen a draw of 0
// gives rock and 1 or 2 give open, so about one cell in three is rock. The bag must not be empty,
// since last would wrap. The span is marked even when it holds no columns.
void MarsGenerator::fillRowFromBag(ColumnSpan columns, uint32_t y, std::span<const uint8_t> bag,
                                   uint8_t zone)
{
    assert(!bag.empty() && columns.xStart <= columns.xEnd);
    m_mineralCount.reset();
    const uint32_t last = static_cast<uint32_t>(bag.size() - 1);
    for (uint32_t x = columns.xStart; x < columns.xEnd; ++x)
    {
        m_cells->at(x, y).setTile(bag[m_random.uniformSmallInt<uint32_t>(0, last)], zone);
    }
    if (m_writeMarks != nullptr)
    {
        m_writeMarks->markSpan(columns, y);
    }
}

// Rows yStart to yEnd - 1, each in the zone of its own row.
void MarsGenerator::fillRectFromBag(ColumnSpan columns, RowSpan rows, std::span<const uint8_t> bag)
{
    assert(rows.yStart <= rows.yEnd);
    for (uint32_t y = rows.yStart; y < rows.yEnd; ++y)
    {
        fillRowFromBag(columns, y, bag, zoneOfRow(y));
    }
}

// The placement fixes only the roof's columns and the hall's top row; the hall's lower rows run
// across the whole area. For an area 38 wide with fx 0.5, the roof starts (38 - 14) * 0.5 = 12
// columns in. With fy 1.0, as generateFacilities passes, top is the area's bottom row minus 3, so
// the hall fills the area's last 4 rows.
MapRect SubterraneanFacilityFeature::generate(MarsGenerator& generator, MapRect area, double fx,
                                              double fy) const
{
    constexpr uint32_t kRoofWidth = 14;
    constexpr uint32_t kHeight = 4;
    // The roof's column and the hall's top row, as a box of the roof's width
    // and the hall's height would be placed.
    MapRect roof = area;
    roof.place(fx, fy, kRoofWidth, kHeight);
    const uint32_t top = roof.y0;
    const ColumnSpan across{area.x0, area.x1};
    const ColumnSpan underRoof{roof.x0, roof.x0 + kRoofWidth};

    // The top row changes only under the roof; the rest of it keeps what was there.
    generator.fillRowSpan(underRoof, top, kTileStructure, generator.zoneOfRow(top));
    const uint8_t entranceZone = generator.zoneOfRow(top + 1);
    generator.fillRowSpan(across, top + 1, kTileOpen, entranceZone);
    // This must follow the open row above it, or the open row would cover the space under the
    // roof.
    generator.fillRowSpan(underRoof, top + 1, kTileOpenSpace, entranceZone);
    generator.fillRectZoned(MapRect{area.x0, area.x1, top + 2, top + kHeight}, kTileOpenSpace);

    printPlacedFeature("subterranean facility", area.x0, top, area.width(), kHeight);
    return MapRect{area.x0, area.x1, top, top + kHeight};
}

// The fy argument is ignored: the room always stands on the area's bottom before being lifted.
MapRect GammaFacilityFeature::generate(MarsGenerator& generator, MapRect area, double fx,
                                       double) const
{
    // The room stands on the area's bottom, then is lifted over the last two
    // rows: 10 columns by 7 rows.
    MapRect box = area;
    box.place(fx, 1.0, 10, 9);
    box.y1 -= 2;

    // Broken rows: even rows open across, odd rows open where (x + y) is a
    // multiple of 3 and untouched elsewhere.
    for (uint32_t y = area.y0; y < area.y1 - 2; ++y)
    {
        const uint8_t zone = generator.zoneOfRow(y);
        for (uint32_t x = area.x0; x < area.x1; ++x)
        {
            if (y % 2 == 0 || (x + y) % 3 == 0)
            {
                generator.setCell(x, y, kTileOpen, zone);
            }
        }
    }
    // Steel except in every third absolute column, which is open.
    const uint32_t steelRow = area.y1 - 2;
    const uint8_t steelZone = generator.zoneOfRow(steelRow);
    for (uint32_t x = area.x0; x < area.x1; ++x)
    {
        generator.setCell(x, steelRow, x % 3 == 0 ? kTileOpen : kTileSteel, steelZone);
    }
    generator.fillRowSpan(ColumnSpan{area.x0, area.x1}, area.y1 - 1, kTileOpen,
                          generator.zoneOfRow(area.y1 - 1));

    // The room: an open frame around a hall of 255.
    generator.fillRowSpan(ColumnSpan{box.x0, box.x1}, box.y0, kTileOpen,
                          generator.zoneOfRow(box.y0));
    // box.y1 is already lifted, so this is the room's last row, the one above the steel row.
    generator.fillRowSpan(ColumnSpan{box.x0, box.x1}, box.y1 - 1, kTileOpen,
                          generator.zoneOfRow(box.y1 - 1));
    generator.fillRectZoned(MapRect{box.x0, box.x0 + 1, box.y0, box.y1}, kTileOpen);
    generator.fillRectZoned(MapRect{box.x1 - 1, box.x1, box.y0, box.y1}, kTileOpen);
    generator.fillRectZoned(MapRect{box.x0 + 1, box.x1 - 1, box.y0 + 1, box.y1 - 1},
                            kTileOpenSpace);

    printPlacedFeature("gamma facility", area.x0, area.y0, area.width(), area.height());
    return area;
}

// The room's 36 columns and 35 rows run to the area's bottom whatever fy is. From the top its rows
// are: wall, open, steel, lava rows 3 to 20, three ore rows, wall, open, the chamber rows 26 to
// 31, open, wall, open. The side columns hold plain ground, and the columns inside them hold
// walls.
MapRect BossRoomFeature::generate(MarsGenerator& generator, MapRect area, double fx, double) const
{
    MapRect room = area;
    room.place(fx, 1.0, 36, 35);
    // The item cells and the ore rows use this zone; everything written through fill takes the
    // zone of its own row.
    const uint8_t topZone = generator.zoneOfRow(room.y0);

    // Columns c0 to c1 and rows r0 to r1 of the room, inclusive, each row in its
    // own zone.
    const auto fill = [&](uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1, uint8_t tile)
    {
        generator.fillRectZoned(
            MapRect{room.x0 + c0, room.x0 + c1 + 1, room.y0 + r0, room.y0 + r1 + 1}, tile);
    };
    const auto cellInTopZone = [&](uint32_t c, uint32_t r, uint8_t tile)
    { generator.setCell(room.x0 + c, room.y0 + r, tile, topZone); };

    fill(0, 35, 0, 0, kTileWall);
    fill(0, 35, 1, 1, kTileOpen);
    fill(0, 35, 34, 34, kTileOpen);
    fill(0, 35, 33, 33, kTileWall);
    fill(0, 0, 2, 32, kTilePlainGround);
    fill(35, 35, 2, 32, kTilePlainGround);
    cellInTopZone(1, 32, kTileItem35);
    cellInTopZone(34, 32, kTileItem35);
    fill(1, 1, 2, 31, kTileWall);
    fill(34, 34, 2, 31, kTileWall);
    fill(2, 33, 24, 24, kTileWall);
    fill(2, 2, 25, 32, kTileOpen);
    fill(33, 33, 25, 32, kTileOpen);
    fill(3, 32, 32, 32, kTileOpen);
    fill(3, 32, 26, 31, kTileOpenSpace);  // the chamber
    fill(3, 32, 25, 25, kTileOpen);
    fill(2, 33, 2, 2, kTileSteel);

    // Lava holding unobtainium: in row 21 when U(0, 9) is 0, in row 22 when
    // U(0, 4) is 0, in row 23 when U(0, 4) is below 2; one draw per cell.
    struct OreRow
    {
        uint32_t row;
        uint32_t drawMax;
        uint32_t oreBelow;
    };
    // Per cell, row 21 is ore with a chance of 1 in 10, row 22 of 1 in 5 and row 23 of 2 in 5.
    // Across the 32 columns that gives about 3.2, 6.4 and 12.8 cells of ore. The cells are drawn
    // row by row, left to right.
    constexpr OreRow kOreRows[] = {{21, 9, 1}, {22, 4, 1}, {23, 4, 2}};
    for (const OreRow& ore : kOreRows)
    {
        for (uint32_t c = 2; c <= 33; ++c)
        {
            const bool isOre =
                generator.random().uniformSmallInt<uint32_t>(0, ore.drawMax) < ore.oreBelow;
            cellInTopZone(c, ore.row, isOre ? kTileUnobtainium : kTileLava);
        }
    }
    fill(2, 33, 3, 20, kTileLava);

    printPlacedFeature("boss room", area.x0, area.y0, area.width(), area.height());
    return area;
}

// written is local, so the generator's pointer to it is cleared before the return, or the
// generator would be left holding a pointer to a destroyed object.
CellMarks generateFacilities(MarsGenerator& generator)
{
    CellMarks written;
    generator.markWrites(&written);
    const MapRect& area = generator.area();
    const uint32_t x0 = area.x0;
    const uint32_t x1 = area.x1;
    const uint32_t y0 = area.y0;
    const ColumnSpan across{x0, x1};
    const MarsFeatureSet& features = generator.features();

    // Rows by their offset from the area's top, each in its own zone.
    const auto row = [&](uint32_t offset, uint8_t tile)
    { generator.fillRowSpan(across, y0 + offset, tile, generator.zoneOfRow(y0 + offset)); };
    // last is inclusive: rows(652, 653, ...) fills two rows.
    const auto rows = [&](uint32_t first, uint32_t last, uint8_t tile) {
        generator.fillRectZoned(MapRect{x0, x1, y0 + first, y0 + last + 1}, tile);
    };
    const auto rowFromBag = [&](uint32_t offset, std::span<const uint8_t> bag)
    { generator.fillRowFromBag(across, y0 + offset, bag, generator.zoneOfRow(y0 + offset)); };
    // Every facility gets the full width and rows first to end - 1, with fy 1.0. A subterranean
    // hall therefore lies in the 4 rows just above end, directly on top of the floor row written
    // after it.
    const auto facility = [&](const MarsGeneratorFeature& feature, uint32_t first, uint32_t end,
                              double fx) {
        feature.generate(generator, MapRect{x0, x1, y0 + first, y0 + end}, fx, 1.0);
    };

    printProgress("generating facilities\n");

    // The ceiling, with its first cell open.
    row(kCeilingRow, kTileStructure);
    // The zone is read back from the cell, so it stays the one row() just gave it.
    generator.setCell(x0, y0 + kCeilingRow, kTileOpenSpace,
                      generator.cells().at(x0, y0 + kCeilingRow).zone);

    row(kSurfaceRow, kTileFacilityFloor);
    facility(features.subterraneanFacility(), kSurfaceRow, kFirstFloorRow, 0.5);
    row(kFirstFloorRow, kTileFacilityFloor);
    row(450, kTileRock);
    constexpr uint8_t kRockOrOpen[] = {kTileRock, kTileOpen, kTileOpen};
    rowFromBag(451, kRockOrOpen);
    rowFromBag(452, kRockOrOpen);

    facility(features.subterraneanFacility(), kFirstFloorRow, kSecondFloorRow, 0.5);
    row(kSecondFloorRow, kTileFacilityFloor);
    // Odds per cell: lava two in three, open two in three, plain ground one in four, one in five
    // and one in two.
    constexpr uint8_t kLavaOrSteel[] = {kTileLava, kTileLava, kTileSteel};
    constexpr uint8_t kLavaOrOpen[] = {kTileLava, kTileOpen, kTileOpen};
    constexpr uint8_t kGroundOrThreeOpen[] = {kTilePlainGround, kTileOpen, kTileOpen, kTileOpen};
    constexpr uint8_t kGroundOrFourOpen[] = {kTilePlainGround, kTileOpen, kTileOpen, kTileOpen,
                                             kTileOpen};
    constexpr uint8_t kGroundOrOpen[] = {kTilePlainGround, kTileOpen};
    rowFromBag(648, kLavaOrSteel);
    rowFromBag(649, kLavaOrOpen);
    rowFromBag(650, kGroundOrThreeOpen);
    rowFromBag(651, kGroundOrFourOpen);
    rows(652, 653, kTileOpen);
    rowFromBag(654, kGroundOrThreeOpen);
    rowFromBag(655, kGroundOrOpen);

    facility(features.subterraneanFacility(), kSecondFloorRow, kOpenFloorRow, 0.5);
    constexpr uint8_t kRockOrFourOpen[] = {kTileRock, kTileOpen, kTileOpen, kTileOpen, kTileOpen};
    // Rows 887 to 890, with rock about one cell in five.
    generator.fillRectFromBag(across, RowSpan{y0 + 887, y0 + 891}, kRockOrFourOpen);
    row(891, kTileOpen);
    // Rock in the odd columns, open in the even ones.
    const uint8_t studZone = generator.zoneOfRow(y0 + kStuddedRow);
    for (uint32_t x = x0; x < x1; ++x)
    {
        generator.setCell(x, y0 + kStuddedRow, x % 2 == 1 ? kTileRock : kTileOpen, studZone);
    }
    row(kOpenFloorRow, kTileOpenFloor);
    rows(898, 900, kTileOpen);
    // A checker of steel over rows 901 and 902 and a row of 1 and 29 at 910,
    // all in the zone of row 901.
    const uint8_t checkerZone = generator.zoneOfRow(y0 + 901);
    for (uint32_t x = x0; x < x1; ++x)
    {
        const bool odd = x % 2 == 1;
        generator.setCell(x, y0 + 901, odd ? kTileSteel : kTileOpen, checkerZone);
        generator.setCell(x, y0 + 902, odd ? kTileOpen : kTileSteel, checkerZone);
        generator.setCell(x, y0 + 910, odd ? kTileOpen : kTileWall, checkerZone);
    }
    row(903, kTileOpen);
    rows(904, 906, kFirstMineralTile);
    row(907, kTileOpen);
    // Rows 908 and 909 keep what lies there.

    facility(features.gammaFacility(), kGammaFacilityRows.first, kGammaFacilityRows.end, 0.923);
    // The boss room is given the whole area, with fx 0.0 setting its columns from the area's left
    // edge. It is written last, so it overwrites anything earlier in its 35 bottom rows.
    features.bossRoom().generate(generator, area, 0.0, 1.0);
    generator.markWrites(nullptr);
    return written;
}

}  // namespace world
