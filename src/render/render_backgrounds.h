// The world's background layers, drawn under the game movie with the
// application's orthographic camera in world pixels: the space sky, the
// surface with its stations, an outpost at the top of three depth zones, the
// gamma facility, the boss room and the ground tiles around the camera.
// BackgroundAssetsManager holds the layers and the cluster their materials
// and sprite collections live in, initialises them from the game's assets at
// each game start, updates and draws them each frame in a fixed order. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>

#include "ObjectModel/PlinthCluster.h"
#include "src/render/render_base.h"

namespace assets
{
class Game;
}

namespace assets::game
{
class Boss;
class Gamma;
class Outpost;
class Space;
class Surface;
class Tiles;
}  // namespace assets::game

namespace world
{
class TileMap;
}

namespace render
{

class SpaceBackground : public RenderBase
{
public:
    static constexpr uint32_t kSpriteCount = 23;

    Plinth::PResult initialize(assets::game::Space* assets, Plinth::PCluster* cluster);
    // Places the sky strips and the horizon band for the picture whose
    // top-left tile is (column, row); nothing below row 286.
    Plinth::PResult update(uint32_t column, uint32_t row);

    std::array<int32_t, kSpriteCount> sprites{};

protected:
    Plinth::PResult initializeSprites() override;

private:
    // Creates sprite index when absent, sizes and places it with its top-left
    // at tile (column, row), and shows sub-texture spriteId.
    Plinth::PResult place(uint32_t index, uint32_t column, uint32_t row, float width, float height,
                          int32_t spriteId, bool flipX, bool flipY);

    assets::game::Space* m_assets = nullptr;
};

class SurfaceBackground : public RenderBase
{
public:
    Plinth::PResult initialize(assets::game::Surface* assets, Plinth::PCluster* cluster);
    Plinth::PResult update(float dt);

    SpriteAnimation fuelGauge;
    SpriteAnimation refineryConveyor;
    SpriteAnimation refineryFurnace;
    SpriteAnimation repairStation;
    SpriteAnimation shopBelts;
    // Radians; the repair station bobs with it.
    float bobPhase = 0.0f;

protected:
    Plinth::PResult initializeSprites() override;

private:
    assets::game::Surface* m_assets = nullptr;
};

class OutpostBackground : public RenderBase
{
public:
    Plinth::PResult initialize(int32_t row, assets::game::Outpost* assets,
                               Plinth::PCluster* cluster);
    Plinth::PResult update(float dt);

    // The tile row of the outpost's top.
    int32_t row = 0;
    SpriteAnimation fuelGauge;
    SpriteAnimation refineryConveyor;
    SpriteAnimation shopBelts;

protected:
    Plinth::PResult initializeSprites() override;

private:
    assets::game::Outpost* m_assets = nullptr;
};

class GammaBackground : public RenderBase
{
public:
    Plinth::PResult initialize(assets::game::Gamma* assets, Plinth::PCluster* cluster);

protected:
    Plinth::PResult initializeSprites() override;

private:
    assets::game::Gamma* m_assets = nullptr;
};

class BossBackground : public RenderBase
{
public:
    Plinth::PResult initialize(assets::game::Boss* assets, Plinth::PCluster* cluster);

protected:
    Plinth::PResult initializeSprites() override;

private:
    assets::game::Boss* m_assets = nullptr;
};

class TilesBackground : public RenderBase
{
public:
    static constexpr uint32_t kColumns = 21;
    static constexpr uint32_t kRows = 12;

    Plinth::PResult initialize(assets::game::Tiles* assets, Plinth::PCluster* cluster);
    // Shows the 21 x 12 cells from (column, row): open-to-the-sky cells
    // (tile types 254 and 255) lose their sprite, every other cell shows its
    // tile's frame in its zone.
    Plinth::PResult update(const world::TileMap& tileMap, uint32_t column, uint32_t row);

    // 12 per column, column by column.
    std::array<int32_t, kColumns * kRows> sprites{};

protected:
    Plinth::PResult initializeSprites() override;

private:
    assets::game::Tiles* m_assets = nullptr;
};

class BackgroundAssetsManager
{
public:
    // The top rows of the three outposts.
    static constexpr int32_t kAlphaRow = 444;
    static constexpr int32_t kBetaRow = 644;
    static constexpr int32_t kDeltaRow = 894;

    BackgroundAssetsManager() = default;
    BackgroundAssetsManager(const BackgroundAssetsManager&) = delete;
    BackgroundAssetsManager& operator=(const BackgroundAssetsManager&) = delete;

    // Stops at the first failure.
    Plinth::PResult initialize(assets::Game& assets);
    // left and top: the picture's top-left corner in world pixels, y down.
    Plinth::PResult update(float dt, const world::TileMap& tileMap, float left, float top);
    Plinth::PResult render(Plinth::PRendering::PRenderer& renderer);
    // Deletes every object of the cluster; initialize builds them again.
    void shutdown();

    SpaceBackground space;
    SurfaceBackground surface;
    OutpostBackground alpha;
    OutpostBackground beta;
    GammaBackground gamma;
    OutpostBackground delta;
    BossBackground boss;
    TilesBackground tiles;
    Plinth::PCluster cluster;
};

// The tile of the picture's top-left corner: trunc(max(left, 0)) / 100 and
// the same for top, limited to column 17 and row 1490 (the last whose 21 x 12
// view lies inside the world).
void PictureTile(float left, float top, uint32_t* column, uint32_t* row);

}  // namespace render
