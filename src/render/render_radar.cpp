/*
 * Draws the mini-map radar. Each update maps the sprite collection, rebuilds a background, a grid
 * of tile-class squares and up to four player markers around the picture's top-left tile, then
 * unmaps the collection. render draws that collection through the radar's own orthographic camera.
 * Each sprite slot holds either a collection index or kNoSprite: showSprite adds a sprite only the
 * first time and afterwards just moves it and sets its frame, and removeSprite frees it and clears
 * the slot. initialize must run before update because it sets m_assets. Tile classes are looked up
 * in a table that ClassOf fills at compile time.
 */
#include "src/render/render_radar.h"

#include <algorithm>
#include <cmath>

#include "PlinthError.h"
#include "rendering/PlinthRenderer.h"
#include "sprite/PlinthSpriteCollection.h"
#include "src/assets/assets_sets.h"
#include "src/render/render_backgrounds.h"
#include "src/world/world_tile_map.h"

namespace render
{

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PResult;

// TileClass clamps levels into 0..6, so a level above 6 uses the row of level 6.
constexpr int32_t kClassLevels = 7;
// Cell sizes shrink as the level rises, so more tiles fit on the panel; CellSize clamps the level
// into 0..7.
constexpr int32_t kCellSizeLevels = 8;

// clang-format off
constexpr uint32_t kCellSizes[kCellSizeLevels] = {
    6,  // 0
    6,  // 1
    5,  // 2
    5,  // 3
    4,  // 4
    4,  // 5
    3,  // 6
    3,  // 7
};
// clang-format on

// The class of a tile type at a level: each level draws what the one below
// draws and tells more kinds apart.
constexpr uint8_t ClassOf(int32_t level, uint32_t tile)
{
    // At level 0 every tile type, even 1, 2 and 255, is class 1, so the panel shows only one kind.
    if (level == 0)
    {
        return 1;
    }
    // Checks run from the highest level down, so a tile named by a higher level gets its finer
    // class before the lower-level rules see it. For example, tile 90 is class 5 at level 3 but
    // class 1 at level 2.
    if (level >= 5)
    {
        if (tile == 25)
            return 7;
        if (tile == 26)
            return 8;
        if (tile == 27 || tile == 28)
            return 9;
        if (tile == 29 || tile == 254)
            return 11;
        if (tile >= 35 && tile <= 42)
            return 6;
    }
    if (level >= 4 && tile >= 100 && tile <= 107)
    {
        return 6;
    }
    if (level >= 3)
    {
        if (tile >= 80 && tile <= 82)
            return 2;
        if (tile >= 83 && tile <= 85)
            return 3;
        if (tile >= 86 && tile <= 89)
            return 4;
        if (tile == 90)
            return 5;
    }
    // From level 1 on, tiles 1, 2 and 255 are class 0 and are not drawn; every other tile that no
    // rule above matched is class 1.
    return tile == 1 || tile == 2 || tile == 255 ? 0 : 1;
}

struct ClassTable
{
    uint8_t classes[kClassLevels][256];
};

constexpr ClassTable BuildClassTable()
{
    // Value-initialised so that the constexpr evaluation reads no indeterminate bytes; every entry
    // is then overwritten.
    ClassTable table{};
    for (int32_t level = 0; level < kClassLevels; ++level)
    {
        for (uint32_t tile = 0; tile < 256; ++tile)
        {
            table.classes[level][tile] = ClassOf(level, tile);
        }
    }
    return table;
}

// Built at compile time, so TileClass is one clamp and one array lookup.
constexpr ClassTable kClassTable = BuildClassTable();
// Pins two table entries: level 2 keeps tile 1 hidden, and level 6 gives tile 254 class 11.
static_assert(kClassTable.classes[2][1] == 0 && kClassTable.classes[6][254] == 11);

}  // namespace

uint32_t RadarRenderer::CellSize(int32_t level)
{
    // For example, level -3 clamps to 0 and gives 6, and level 12 clamps to 7 and gives 3.
    return kCellSizes[std::clamp(level, 0, kCellSizeLevels - 1)];
}

uint8_t RadarRenderer::TileClass(int32_t level, uint8_t tileType)
{
    // tileType is a uint8_t, so the column index always lies within the 256 entries.
    return kClassTable.classes[std::clamp(level, 0, kClassLevels - 1)][tileType];
}

PResult RadarRenderer::initialize(assets::Game& assets)
{
    m_assets = &assets.radar;
    // The capacity covers one background, the 46 x 34 grid and four markers.
    PResult result = RenderBase::initialize(m_assets->mesh, m_assets->effect, m_assets->atlas,
                                            kCapacity, &cluster);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Height and aspect are set one after the other, each followed by a projection update, so the
    // matrix reflects both values.
    camera.m_height = 540.0f;
    camera.updateProjectionMatrix();
    camera.m_aspect = 16.0f / 9.0f;
    camera.updateProjectionMatrix();
    result = controller.bind(&camera);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Recorded only after a successful bind, so shutdown unbinds only what was bound.
    m_bound = true;
    camera.updateViewMatrices();
    return PE_NO_ERROR;
}

PResult RadarRenderer::initializeSprites()
{
    // Every slot returns to kNoSprite, so the next update adds fresh sprites instead of touching
    // stale indices.
    background = kNoSprite;
    grid.fill(kNoSprite);
    markers.fill(kNoSprite);
    return PE_NO_ERROR;
}

PResult RadarRenderer::render(Plinth::PRendering::PRenderer& renderer)
{
    // The previous camera is restored even when the base render fails, so layers drawn afterwards
    // keep their own camera.
    Plinth::PCamera* previous = renderer.m_currentCamera;
    renderer.setCamera(&camera);
    const PResult result = RenderBase::render(renderer);
    renderer.setCamera(previous);
    return result;
}

void RadarRenderer::shutdown()
{
    if (m_bound)
    {
        controller.unbind();
        m_bound = false;
    }
    cluster.deleteAll();
    // The cluster's objects are gone at this point, so the collection pointer is cleared as well.
    m_collection = nullptr;
}

void RadarRenderer::removeSprite(int32_t& sprite)
{
    // Removing an empty slot does nothing, so callers may remove the same slot repeatedly.
    if (sprite != kNoSprite)
    {
        m_collection->removeSprite(uint32_t(sprite));
        sprite = kNoSprite;
    }
}

PResult RadarRenderer::showSprite(int32_t& sprite, float width, float height, float depth, float x,
                                  float y, int32_t spriteId)
{
    PResult result = PE_NO_ERROR;
    // Size, rotation and depth are set only when the sprite is added; later calls change only its
    // position and frame.
    if (sprite == kNoSprite)
    {
        uint32_t added = 0;
        result = m_collection->addSprite(&added);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        // The slot is recorded before the setters run, so a sprite whose later setup fails can
        // still be removed.
        sprite = int32_t(added);
        result = m_collection->setSpriteSize(added, width, height);
        if (result == PE_NO_ERROR)
        {
            result = m_collection->setRotation(added, 0.0f);
        }
        if (result == PE_NO_ERROR)
        {
            result = m_collection->setDepth(added, depth);
        }
    }
    if (result == PE_NO_ERROR)
    {
        result = m_collection->setPosition(uint32_t(sprite), x, y);
    }
    if (result == PE_NO_ERROR)
    {
        result = setSpriteFrame(uint32_t(sprite), spriteId, false, false);
    }
    return result;
}

PResult RadarRenderer::update(float /*dt*/, const world::TileMap& tileMap,
                              const RadarPlayers& players, float left, float top)
{
    uint32_t column = 0;
    uint32_t row = 0;
    PictureTile(left, top, &column, &row);
    // A failed map returns before refresh. After a successful map, unmap always runs, and a
    // refresh error takes precedence over an unmap error.
    PResult result = m_collection->map();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    result = refresh(tileMap, players, column, row);
    const PResult unmapped = m_collection->unmap();
    return result != PE_NO_ERROR ? result : unmapped;
}

PResult RadarRenderer::refresh(const world::TileMap& tileMap, const RadarPlayers& players,
                               uint32_t column, uint32_t row)
{
    // Hiding the panel frees every sprite, so showing it again adds them back through showSprite.
    if (!players.miniMapVisible)
    {
        removeSprite(background);
        for (int32_t& sprite : grid)
        {
            removeSprite(sprite);
        }
        for (int32_t& marker : markers)
        {
            removeSprite(marker);
        }
        return PE_NO_ERROR;
    }

    const int32_t level = players.upgradeLevel;
    const uint32_t size = CellSize(level);
    const float cell = float(size);
    // Level 0 (size 6) gives 23 columns and 17 rows; level 7 (size 3) gives min(46, 36) = 36
    // columns and 34 rows; both fit the 46 x 34 grid.
    const uint32_t columns = std::min(139 / size, 36u);
    const uint32_t rows = std::min(103 / size, 1500u);
    // Cells beyond 21 columns (and 12 rows) are split evenly on either side of the start. Size 6
    // gives (23-21)/2 = 1 extra column and (17-12)/2 = 2 extra rows; size 3 gives 7 and 11.
    const uint32_t extraColumns = (std::max(columns, 21u) - 21) / 2;
    const uint32_t extraRows = (std::max(rows, 12u) - 12) / 2;
    // The inner min keeps the subtraction from wrapping. The result is at least 1 and at most 37 -
    // columns. With size 6, column 30 gives min(29, 14) = 14; with 36 columns it is always 1.
    const uint32_t firstColumn =
        std::min(std::max(column - std::min(column, extraColumns), 1u), 37 - columns);
    // The same bounds apply to rows: at least 1, and the last shown row is at most 1500.
    const uint32_t firstRow = std::min(std::max(row - std::min(row, extraRows), 1u), 1501 - rows);
    // Sprite edges on whole pixels, the grid centred on the panel.
    const float half = size % 2 == 0 ? 0.5f : 0.0f;
    // For size 6 and 23 columns: floor(11 * 6 + 0.5) = 66, so originX = 0.5 - 68.5 = -68. Column
    // 22 then lies at 64, and the grid is centred at -2.
    const float originX = half - (std::floor((float(columns) * 0.5f - 0.5f) * cell + 0.5f) + 2.5f);
    // For size 6 and 17 rows: floor(8 * 6 + 0.5) = 48, so originY = 48 + 408.5 + 0.5 = 457. Rows
    // step downward from there because y points up.
    const float originY = std::floor((float(rows) * 0.5f - 0.5f) * cell + 0.5f) + kPanelY + half;

    // The depths -3, -2 and -1 order the background, the tiles and the markers.
    PResult result =
        showSprite(background, 143.0f, 107.0f, -3.0f, kPanelX, kPanelY, m_assets->backgroundId);
    // The loops cover the whole 46 x 34 grid, so cells outside the current columns and rows get
    // class 0 and lose their sprites when the level changes.
    for (uint32_t i = 0; i < kGridColumns && result == PE_NO_ERROR; ++i)
    {
        for (uint32_t j = 0; j < kGridRows && result == PE_NO_ERROR; ++j)
        {
            // Column-major indexing: cell (i, j) sits at i * 34 + j.
            int32_t& sprite = grid[i * kGridRows + j];
            // Only cells inside the shown area are read, at columns firstColumn..36 and rows
            // firstRow..1500.
            const uint8_t tileClass =
                i < columns && j < rows
                    ? TileClass(level, tileMap.at(firstColumn + i, firstRow + j).tileType)
                    : 0;
            if (tileClass == 0)
            {
                removeSprite(sprite);
                continue;
            }
            result = showSprite(sprite, cell, cell, -2.0f, originX + cell * float(i),
                                originY - cell * float(j), m_assets->tileTypeIds[tileClass]);
        }
    }

    for (uint32_t p = 0; p < 4 && result == PE_NO_ERROR; ++p)
    {
        const int32_t colour = players.colour[p];
        // A marker needs an active player, a level above 0 and a colour that indexes characterIds.
        bool shown = players.active[p] && level > 0 && colour >= 0 &&
                     colour < int32_t(assets::game::Radar::kCharacterCount);
        int64_t tx = 0;
        int64_t ty = 0;
        // A position the movie gave that is no finite number a 64-bit
        // integer holds (NaN, an infinity, past 2^62) is in no cell.
        constexpr float kPositionLimit = 4.6e18f;
        // A NaN fails both comparisons, so it is excluded here along with the infinities and
        // oversized values.
        shown = shown && std::fabs(players.x[p]) < kPositionLimit &&
                std::fabs(players.y[p]) < kPositionLimit;
        if (shown)
        {
            // Truncation and integer division both go toward zero. x = 1250.7 gives tile 12; x =
            // -50 gives tile 0, which minus a firstColumn of at least 1 is negative, so that
            // marker is hidden.
            tx = int64_t(std::trunc(players.x[p])) / 100 - int64_t(firstColumn);
            ty = int64_t(std::trunc(players.y[p])) / 100 - int64_t(firstRow);
            // A player outside the shown cells gets no marker.
            shown = tx >= 0 && ty >= 0 && tx < int64_t(columns) && ty < int64_t(rows);
        }
        if (!shown)
        {
            removeSprite(markers[p]);
            continue;
        }
        // Markers use the same origin and cell size as the tiles, so a player's marker lands on
        // their tile's square.
        result = showSprite(markers[p], cell, cell, -1.0f, originX + cell * float(tx),
                            originY - cell * float(ty), m_assets->characterIds[colour]);
    }
    return result;
}

}  // namespace render
