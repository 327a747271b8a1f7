#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/world/world_strata.h"
#include "support/PrintCapture.h"
#include "world_fill_fixture.h"

namespace
{

using world_test::FillFixture;
using world_test::rowAt;

// The rows of column x, or the columns of row y, that a stratum wrote.
std::vector<uint32_t> writtenAlong(const FillFixture& fixture, bool column, uint32_t line)
{
    std::vector<uint32_t> written;
    const uint32_t count = column ? world::kTileMapRows : world::kTileMapColumns;
    for (uint32_t index = 0; index < count; ++index)
    {
        if (column ? !fixture.marked(line, index) : !fixture.marked(index, line))
        {
            written.push_back(index);
        }
    }
    return written;
}

std::vector<uint32_t> rowsWritten(const FillFixture& fixture, uint32_t x)
{
    return writtenAlong(fixture, true, x);
}

std::vector<uint32_t> columnsWritten(const FillFixture& fixture, uint32_t y)
{
    return writtenAlong(fixture, false, y);
}

std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> values;
    for (uint32_t value = first; value <= last; ++value)
    {
        values.push_back(value);
    }
    return values;
}

TEST(DrawStratum, TheFirstStratumCoversItsTwoHundredCells)
{
    FillFixture fixture;
    fixture.generator.drawStratum(1, 37, rowAt(326), rowAt(329), rowAt(317), rowAt(325), 1);
    EXPECT_EQ(fixture.written(), 200u);
    EXPECT_EQ(rowsWritten(fixture, 1), range(rowAt(326), rowAt(328)));
    EXPECT_EQ(rowsWritten(fixture, 36), range(rowAt(317), rowAt(324)));
    EXPECT_EQ(columnsWritten(fixture, rowAt(317)), range(35, 36));
    EXPECT_EQ(columnsWritten(fixture, rowAt(328)), range(1, 5));
    EXPECT_TRUE(columnsWritten(fixture, rowAt(316)).empty());
    EXPECT_TRUE(columnsWritten(fixture, rowAt(329)).empty());
    // Each row is one run of columns.
    for (uint32_t y = rowAt(317); y <= rowAt(328); ++y)
    {
        const std::vector<uint32_t> columns = columnsWritten(fixture, y);
        ASSERT_FALSE(columns.empty()) << "row " << y;
        EXPECT_EQ(columns, range(columns.front(), columns.back())) << "row " << y;
        EXPECT_EQ(fixture.at(columns.front(), y).tileType, world::kTileOpen);
        EXPECT_EQ(fixture.at(columns.front(), y).zone, 0);
    }
}

TEST(DrawStratum, EachRowGetsItsOwnZone)
{
    // Stratum 5 of lava spans the zone 2 to 3 boundary at grid row 898.
    FillFixture fixture;
    fixture.generator.drawStratum(1, 37, rowAt(998), rowAt(1008), rowAt(973), rowAt(983), 28);
    for (uint32_t y = 0; y < world::kTileMapRows; ++y)
    {
        for (uint32_t x : columnsWritten(fixture, y))
        {
            ASSERT_EQ(fixture.at(x, y).tileType, world::kTileLava);
            ASSERT_EQ(fixture.at(x, y).zone, fixture.generator.zoneOfRow(y));
        }
    }
    EXPECT_EQ(rowsWritten(fixture, 1), range(rowAt(998), rowAt(1007)));
    EXPECT_EQ(rowsWritten(fixture, 36), range(rowAt(973), rowAt(982)));
}

TEST(DrawStratum, AnEmptyBandWritesNothing)
{
    FillFixture fixture;
    fixture.generator.drawStratum(5, 5, 400, 410, 420, 430, 1);
    fixture.generator.drawStratum(1, 37, 400, 400, 420, 420, 1);
    EXPECT_EQ(fixture.written(), 0u);
}

TEST(Strata, NineBandsAcrossTheAreaWithoutADraw)
{
    FillFixture fixture;
    fixture.script({});
    PlinthTest::PrintCapture capture;
    world::generateStrata(fixture.generator);
    EXPECT_EQ(capture.all(), "");
    EXPECT_EQ(fixture.scripted->used(), 0u);

    // Column 1 crosses the bands near their left edges, column 36 near their
    // right edges; the cells at a band's ends go by where its edges cross.
    struct Edge
    {
        uint32_t column;
        uint32_t first;  // offsets from the area's top
        uint32_t last;
        uint8_t tile;
    };
    const Edge edges[] = {
        {1, 326, 328, 1},
        {36, 317, 324, 1},
        {1, 376, 385, 1},
        {36, 413, 422, 1},
        {1, 1173, 1182, 1},
        {36, 1199, 1208, 1},
        {1, 1185, 1194, 1},
        {36, 1211, 1220, 1},
        // Lava, open and lava on top of each other.
        {1, 998, 1007, 28},
        {1, 1008, 1022, 1},
        {1, 1023, 1025, 28},
        {36, 973, 982, 28},
        {36, 983, 997, 1},
        {36, 998, 1000, 28},
    };
    for (const Edge& edge : edges)
    {
        for (uint32_t offset = edge.first + 1; offset < edge.last; ++offset)
        {
            EXPECT_EQ(fixture.at(edge.column, rowAt(offset)).tileType, edge.tile)
                << "column " << edge.column << " row " << offset;
        }
    }
    // Strata 3 and 4 cross: an X of open cells between the rows 597 and 642,
    // its two arms meeting in the middle columns.
    for (uint32_t offset = 597; offset <= 642; ++offset)
    {
        EXPECT_FALSE(columnsWritten(fixture, rowAt(offset)).empty()) << "row " << offset;
    }
    EXPECT_EQ(rowsWritten(fixture, 0), std::vector<uint32_t>{});
    EXPECT_EQ(rowsWritten(fixture, 37), std::vector<uint32_t>{});
}

}  // namespace
