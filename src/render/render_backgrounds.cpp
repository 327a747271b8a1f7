/*
 * Builds and moves the sprite layers drawn behind the game: the space sky, the surface and outpost
 * stations, the fixed gamma and boss pictures, and the visible cells of the world's tile map. Each
 * layer is set up in a shared cluster with its assets and a sprite capacity, places its fixed
 * sprites in initializeSprites, and on update maps its collection, changes sprites, then unmaps.
 * BackgroundAssetsManager runs every layer in a fixed order, turns the view's top-left position
 * into a tile column and row for the space and tile layers, and draws the layers in order.
 */
#include "src/render/render_backgrounds.h"

#include <algorithm>
#include <cmath>

#include "PlinthError.h"
#include "sprite/PlinthSpriteCollection.h"
#include "src/assets/assets_sets.h"
#include "src/world/world_tile_map.h"

namespace render
{

namespace
{

using Plinth::PE_NO_ERROR;
using Plinth::PResult;

// Runs the steps in order until one fails.
template <typename... Steps>
PResult FirstFailure(Steps&&... steps)
{
    // A fold over the comma operator runs the steps from left to right; once one returns an error,
    // the later steps are not called and that error is returned. With no steps the result is
    // PE_NO_ERROR.
    PResult result = PE_NO_ERROR;
    ((result == PE_NO_ERROR ? (result = steps(), 0) : 0), ...);
    return result;
}

// Maps the collection, runs body, unmaps; body's failure wins.
template <typename Body>
PResult Mapped(Plinth::PSprite::PSpriteCollection* collection, Body&& body)
{
    // A failed map returns at once, running neither body nor unmap. After a successful map, unmap
    // always runs, and its error is returned only when body succeeded.
    PResult result = collection->map();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    result = body();
    const PResult unmapped = collection->unmap();
    return result != PE_NO_ERROR ? result : unmapped;
}

// 2π as a float, used to wrap the bob phase.
constexpr float kTwoPi = 6.2831855f;
// One tile spans 100 world units on each side; columns and rows are turned into positions by this
// factor.
constexpr float kTile = 100.0f;

}  // namespace

void PictureTile(float left, float top, uint32_t* column, uint32_t* row)
{
    *column = std::min(uint32_t(std::max(left, 0.0f)) / 100, 17u);
    *row = std::min(uint32_t(std::max(top, 0.0f)) / 100, 1490u);
}

// ---------------------------------------------------------------------------
// Space

PResult SpaceBackground::initialize(assets::game::Space* assets, Plinth::PCluster* cluster)
{
    m_assets = assets;
    return RenderBase::initialize(assets->mesh, assets->effect, assets->atlas, kSpriteCount,
                                  cluster);
}

PResult SpaceBackground::initializeSprites()
{
    sprites.fill(kNoSprite);
    return PE_NO_ERROR;
}

PResult SpaceBackground::place(uint32_t index, uint32_t column, uint32_t row, float width,
                               float height, int32_t spriteId, bool flipX, bool flipY)
{
    // A slot's sprite is added the first time the slot is placed and reused afterward; a failed
    // add leaves the slot empty.
    if (sprites[index] == kNoSprite)
    {
        uint32_t sprite = 0;
        const PResult result = m_collection->addSprite(&sprite);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        sprites[index] = int32_t(sprite);
    }
    const uint32_t sprite = uint32_t(sprites[index]);
    // The position set is the sprite's centre, with y negated so rows run downward; for example
    // column 6, row 282, 600 by 600 gives centre (900, -28500).
    const float x = kTile * float(column);
    const float y = kTile * float(row);
    return FirstFailure(
        [&] { return m_collection->setSpriteSize(sprite, width, height); },
        [&] { return m_collection->setPosition(sprite, x + width / 2, -(y + height / 2)); },
        [&] { return setSpriteFrame(sprite, spriteId, flipX, flipY); });
}

PResult SpaceBackground::update(uint32_t column, uint32_t row)
{
    // For a row above 286 nothing is moved, and every sprite keeps its last placement.
    if (row > 286)
    {
        return PE_NO_ERROR;
    }
    return Mapped(m_collection,
                  [&]
                  {
                      // The window covers 15 rows and 33 columns of tiles, starting at the view's
                      // top-left tile.
                      for (uint32_t i = 0; i <= 14; ++i)
                      {
                          const uint32_t r = row + i;
                          for (uint32_t j = 0; j <= 32; ++j)
                          {
                              PResult result = PE_NO_ERROR;
                              // The horizon band: 6 x 6 tiles along row 282.
                              if (r >= 283 && j % 6 == 0 && j <= 27 && i % 6 == 0)
                              {
                                  // Placed only when the window reaches row 283, for i = 0, 6, 12.
                                  // j = 0, 6, ..., 24 gives slots 0 to 4, and c snaps to a
                                  // multiple of 6; for example column 10 with j 6 gives c 12 in
                                  // slot 1, not flipped because 12 % 9 is not 0.
                                  const uint32_t c = (column + j) / 6 * 6;
                                  result =
                                      place(j / 6, c, 282, 600.0f, 600.0f, 1, c % 9 == 0, false);
                              }
                              // The sky: strips of 12 x 3 tiles above it.
                              if (result == PE_NO_ERROR && r <= 281 && j % 12 == 0 && i % 3 == 0)
                              {
                                  // Sky slots start at 5: j = 0, 12, 24 give bases 5, 11, 17, plus
                                  // i / 3 for i = 0 to 12, so slots 5 to 21. For example column
                                  // 30, row 100, j 12, i 3 gives r 103, cx 36, d 102 and slot 12,
                                  // with neither flip since 36 % 24 and 102 % 4 are not 0.
                                  const uint32_t cx = (column + j) / 12 * 12;
                                  const uint32_t d = r / 3 * 3;
                                  result = place(5 + 6 * (j / 12) + i / 3, cx, d, 1200.0f, 300.0f,
                                                 0, cx % 24 == 0 && d % 2 == 0, d % 4 == 0);
                              }
                              if (result != PE_NO_ERROR)
                              {
                                  return result;
                              }
                          }
                      }
                      return PE_NO_ERROR;
                  });
}

// ---------------------------------------------------------------------------
// Surface

PResult SurfaceBackground::initialize(assets::game::Surface* assets, Plinth::PCluster* cluster)
{
    m_assets = assets;
    const PResult result =
        RenderBase::initialize(assets->mesh, assets->effect, assets->atlas, 16, cluster);
    if (result == PE_NO_ERROR)
    {
        // bobPhase is reset only when setup succeeds.
        bobPhase = 0.0f;
    }
    return result;
}

PResult SurfaceBackground::initializeSprites()
{
    uint32_t sprite = 0;
    const assets::game::Surface& a = *m_assets;
    // The static pictures share one throwaway sprite variable because their ids are not needed
    // later, while the animated parts keep their sprites in their own members for update.
    return FirstFailure(
        [&] { return addSprite(a.leftBackgroundId, 100, 29200, &sprite); },
        [&] { return addSprite(a.rightBackgroundId, 1900, 29200, &sprite); },
        [&] { return addSprite(a.fuelStationId, 276, 29600, &sprite); },
        [&] { return fuelGauge.start(685, 29802, a.fuelGaugeAnimation, m_collection); },
        [&] { return addSprite(a.refineryStationId, 1079, 29562, &sprite); },
        [&]
        { return refineryConveyor.start(1125, 29949, a.refineryConveyorAnimation, m_collection); },
        [&]
        { return refineryFurnace.start(1487, 29905, a.refineryFurnaceAnimation, m_collection); },
        [&] { return repairStation.start(2114, 29348, a.repairStationAnimation, m_collection); },
        [&] { return addSprite(a.shopStationId, 2867, 29714, &sprite); },
        [&] { return shopBelts.start(3200, 29759, a.shopBeltsAnimation, m_collection); });
}

PResult SurfaceBackground::update(float dt)
{
    // The phase grows 2 radians per second of dt and wraps by 2π; for example 6.2 plus 2 × 0.05
    // gives 6.3, which wraps to about 0.017.
    bobPhase = bobPhase + 2.0f * dt;
    if (bobPhase > kTwoPi)
    {
        bobPhase = bobPhase - kTwoPi;
    }
    return Mapped(
        m_collection,
        [&]
        {
            // The offset swings within about ±4.5 and is rounded half away from zero to a whole
            // unit between -4 and 4; for example 2.5 gives 3 and -0.4 gives 0.
            const float bob = float(std::sin(bobPhase) * 4.499f);
            const float rounded = bob > 0.0f ? std::floor(bob + 0.5f) : std::ceil(bob - 0.5f);
            // The sprite is the one the repair station animation created in initializeSprites.
            const uint32_t sprite = uint32_t(repairStation.sprite);
            return FirstFailure(
                [&] { return fuelGauge.update(dt, m_collection); },
                [&] { return refineryConveyor.update(dt, m_collection); },
                [&] { return refineryFurnace.update(dt, m_collection); },
                [&]
                {
                    Plinth::PSprite::PSpriteAttributes* attributes = nullptr;
                    PResult result = m_collection->getSpriteAttributes(sprite, &attributes);
                    if (result != PE_NO_ERROR)
                    {
                        return result;
                    }
                    // Top-left (2114, 29348 + bob), same size.
                    const float width = attributes->m_spriteSizeX;
                    const float height = attributes->m_spriteSizeY;
                    return m_collection->setPosition(sprite, 2114.0f + width / 2,
                                                     -((29348.0f + rounded) + height / 2));
                },
                [&] { return repairStation.update(dt, m_collection); },
                [&] { return shopBelts.update(dt, m_collection); });
        });
}

// ---------------------------------------------------------------------------
// Outposts, gamma and boss

PResult OutpostBackground::initialize(int32_t outpostRow, assets::game::Outpost* assets,
                                      Plinth::PCluster* cluster)
{
    row = outpostRow;
    m_assets = assets;
    return RenderBase::initialize(assets->mesh, assets->effect, assets->atlas, 16, cluster);
}

PResult OutpostBackground::initializeSprites()
{
    uint32_t sprite = 0;
    // The outpost's sprites sit at fixed offsets from y = 100 × row; for example row 50 puts the
    // fuel gauge at (1421, 5124).
    const float y = kTile * float(row);
    const assets::game::Outpost& a = *m_assets;
    return FirstFailure(
        [&] { return addSprite(a.leftBackgroundId, 100, y, &sprite); },
        [&] { return addSprite(a.rightBackgroundId, 1900, y, &sprite); },
        [&] { return fuelGauge.start(1421, y + 124, a.fuelGaugeAnimation, m_collection); },
        [&] {
            return refineryConveyor.start(1651, y + 196, a.refineryConveyorAnimation, m_collection);
        },
        [&] { return shopBelts.start(2246, y + 122, a.shopBeltsAnimation, m_collection); });
}

PResult OutpostBackground::update(float dt)
{
    return Mapped(m_collection,
                  [&]
                  {
                      return FirstFailure([&] { return fuelGauge.update(dt, m_collection); },
                                          [&] { return refineryConveyor.update(dt, m_collection); },
                                          [&] { return shopBelts.update(dt, m_collection); });
                  });
}

PResult GammaBackground::initialize(assets::game::Gamma* assets, Plinth::PCluster* cluster)
{
    m_assets = assets;
    return RenderBase::initialize(assets->mesh, assets->effect, assets->atlas, 1, cluster);
}

PResult GammaBackground::initializeSprites()
{
    uint32_t sprite = 0;
    return addSprite(m_assets->backgroundId, 2500, 76200, &sprite);
}

PResult BossBackground::initialize(assets::game::Boss* assets, Plinth::PCluster* cluster)
{
    m_assets = assets;
    return RenderBase::initialize(assets->mesh, assets->effect, assets->atlas, 2, cluster);
}

PResult BossBackground::initializeSprites()
{
    uint32_t sprite = 0;
    return FirstFailure([&] { return addSprite(m_assets->leftBackgroundId, 400, 149200, &sprite); },
                        [&]
                        { return addSprite(m_assets->rightBackgroundId, 1900, 149200, &sprite); });
}

// ---------------------------------------------------------------------------
// Tiles

PResult TilesBackground::initialize(assets::game::Tiles* assets, Plinth::PCluster* cluster)
{
    m_assets = assets;
    // Capacity is one sprite for each on-screen cell, kColumns × kRows.
    return RenderBase::initialize(assets->mesh, assets->effect, assets->atlas, kColumns * kRows,
                                  cluster);
}

PResult TilesBackground::initializeSprites()
{
    sprites.fill(kNoSprite);
    return PE_NO_ERROR;
}

PResult TilesBackground::update(const world::TileMap& tileMap, uint32_t column, uint32_t row)
{
    return Mapped(
        m_collection,
        [&]
        {
            for (uint32_t i = 0; i < kColumns; ++i)
            {
                for (uint32_t j = 0; j < kRows; ++j)
                {
                    const world::TileMapCell& cell = tileMap.at(column + i, row + j);
                    // Slots are laid out column by column: cell (i, j) uses index i × kRows + j.
                    int32_t& sprite = sprites[i * kRows + j];
                    // Tile types above 253 get no sprite; any sprite left in the slot is removed
                    // and the slot marked empty, so a sprite is added again when a drawable tile
                    // returns there.
                    if (cell.tileType > 253)
                    {
                        if (sprite != kNoSprite)
                        {
                            m_collection->removeSprite(uint32_t(sprite));
                            sprite = kNoSprite;
                        }
                        continue;
                    }
                    const uint32_t frame = world::tileAtlasFrame(cell.spriteId, cell.zone, 0);
                    const PResult result = FirstFailure(
                        [&]
                        {
                            // Only a newly added sprite is sized, to one tile; a reused sprite
                            // keeps its size.
                            if (sprite != kNoSprite)
                            {
                                return PE_NO_ERROR;
                            }
                            uint32_t added = 0;
                            const PResult added_result = m_collection->addSprite(&added);
                            if (added_result == PE_NO_ERROR)
                            {
                                sprite = int32_t(added);
                                return m_collection->setSpriteSize(added, kTile, kTile);
                            }
                            return added_result;
                        },
                        [&]
                        {
                            // Centred in its cell: column 3, row 10 gives (350, -1050).
                            return m_collection->setPosition(uint32_t(sprite),
                                                             kTile * float(column + i) + 50.0f,
                                                             -(kTile * float(row + j)) - 50.0f);
                        },
                        [&] { return m_collection->setRotation(uint32_t(sprite), cell.rotation); },
                        [&] {
                            return setSpriteFrame(uint32_t(sprite), int32_t(frame), cell.flipX != 0,
                                                  cell.flipY != 0);
                        });
                    if (result != PE_NO_ERROR)
                    {
                        return result;
                    }
                }
            }
            return PE_NO_ERROR;
        });
}

// ---------------------------------------------------------------------------
// The manager

PResult BackgroundAssetsManager::initialize(assets::Game& assets)
{
    // Layers are set up in this order in the shared cluster, and the first failure stops the rest.
    return FirstFailure([&] { return surface.initialize(&assets.surface, &cluster); },
                        [&] { return space.initialize(&assets.space, &cluster); },
                        [&] { return alpha.initialize(kAlphaRow, &assets.alpha, &cluster); },
                        [&] { return beta.initialize(kBetaRow, &assets.beta, &cluster); },
                        [&] { return gamma.initialize(&assets.gamma, &cluster); },
                        [&] { return delta.initialize(kDeltaRow, &assets.delta, &cluster); },
                        [&] { return boss.initialize(&assets.boss, &cluster); },
                        [&] { return tiles.initialize(&assets.tiles, &cluster); });
}

PResult BackgroundAssetsManager::update(float dt, const world::TileMap& tileMap, float left,
                                        float top)
{
    uint32_t column = 0;
    uint32_t row = 0;
    // For example left 1234, top 567 gives column 12, row 5, which the space and tile layers both
    // use.
    PictureTile(left, top, &column, &row);
    // Only the animated layers take dt, while space and tiles follow the view; gamma and boss are
    // not updated here.
    return FirstFailure([&] { return surface.update(dt); }, [&] { return alpha.update(dt); },
                        [&] { return beta.update(dt); }, [&] { return delta.update(dt); },
                        [&] { return space.update(column, row); },
                        [&] { return tiles.update(tileMap, column, row); });
}

PResult BackgroundAssetsManager::render(Plinth::PRendering::PRenderer& renderer)
{
    // Draw order is fixed: surface first and tiles last, and the first failing draw stops the
    // rest.
    return FirstFailure([&] { return surface.draw(renderer); },
                        [&] { return space.draw(renderer); }, [&] { return alpha.draw(renderer); },
                        [&] { return beta.draw(renderer); }, [&] { return gamma.draw(renderer); },
                        [&] { return delta.draw(renderer); }, [&] { return boss.draw(renderer); },
                        [&] { return tiles.draw(renderer); });
}

void BackgroundAssetsManager::shutdown()
{
    // Deletes everything in the shared cluster in one call rather than layer by layer.
    cluster.deleteAll();
}

}  // namespace render
