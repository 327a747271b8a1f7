// RadarRenderer: the mini-map panel at the top centre of the picture, the
// tiles around the camera drawn as small squares coloured by their kind and
// a marker for each active player. It draws with its own orthographic camera
// on the picture's centre (1920 x 1080 units, y up) and its own cluster. How
// much it shows grows with the players' mini-map upgrade level. Main thread
// only.
#pragma once

#include <array>
#include <cstdint>

#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthWorldMatrixFlyController.h"
#include "ObjectModel/PlinthCluster.h"
#include "src/render/render_base.h"

namespace assets
{
class Game;
}

namespace assets::game
{
class Radar;
}

namespace world
{
class TileMap;
}

namespace render
{

// What the radar reads of the game movie's shared state in one frame.
struct RadarPlayers
{
    bool miniMapVisible = false;
    int32_t upgradeLevel = 0;
    std::array<bool, 4> active{};
    // World pixels, y down as the movie counts it.
    std::array<float, 4> x{};
    std::array<float, 4> y{};
    std::array<int32_t, 4> colour{};
};

// Reads the radar's view of a shared state that offers the movie's
// isMiniMapVisible, getMiniMapUpgradeLevel, isPlayerActive and
// getPlayerPosition (y negated, colour index out).
template <class SharedState>
RadarPlayers ReadRadarPlayers(const SharedState& state);

class RadarRenderer : public RenderBase
{
public:
    static constexpr uint32_t kGridColumns = 46;
    static constexpr uint32_t kGridRows = 34;
    static constexpr uint32_t kCapacity = 1 + kGridColumns * kGridRows + 4;
    // The panel's centre in radar coordinates.
    static constexpr float kPanelX = -2.5f;
    static constexpr float kPanelY = 408.5f;

    RadarRenderer() = default;

    Plinth::PResult initialize(assets::Game& assets);
    // left and top: the picture's top-left corner in world pixels, y down.
    Plinth::PResult update(float dt, const world::TileMap& tileMap, const RadarPlayers& players,
                           float left, float top);
    template <class SharedState>
    Plinth::PResult update(float dt, const world::TileMap& tileMap, const SharedState& state,
                           float left, float top)
    {
        return update(dt, tileMap, ReadRadarPlayers(state), left, top);
    }
    // Draws with the radar's camera, then makes the renderer's camera current
    // again.
    Plinth::PResult render(Plinth::PRendering::PRenderer& renderer) override;
    void shutdown();

    // The cell size in pixels of an upgrade level (levels past the table's
    // end use its last entry).
    static uint32_t CellSize(int32_t level);
    // The class (0: not drawn) of a tile type at an upgrade level.
    static uint8_t TileClass(int32_t level, uint8_t tileType);

    int32_t background = kNoSprite;
    std::array<int32_t, 4> markers{};
    // 34 per column, column by column.
    std::array<int32_t, kGridColumns * kGridRows> grid{};
    Plinth::PCameraOrthographic camera;
    Plinth::PWorldMatrixFlyController controller;
    Plinth::PCluster cluster;

protected:
    Plinth::PResult initializeSprites() override;

private:
    // Removes a sprite when present.
    void removeSprite(int32_t& sprite);
    // Adds a sprite of size x size with depth and no rotation when absent,
    // then places it and shows sub-texture spriteId.
    Plinth::PResult showSprite(int32_t& sprite, float width, float height, float depth, float x,
                               float y, int32_t spriteId);
    Plinth::PResult refresh(const world::TileMap& tileMap, const RadarPlayers& players,
                            uint32_t column, uint32_t row);

    assets::game::Radar* m_assets = nullptr;
    bool m_bound = false;
};

template <class SharedState>
RadarPlayers ReadRadarPlayers(const SharedState& state)
{
    RadarPlayers players;
    players.miniMapVisible = state.isMiniMapVisible();
    players.upgradeLevel = state.getMiniMapUpgradeLevel();
    for (int32_t p = 0; p < 4; ++p)
    {
        players.active[p] = state.isPlayerActive(p);
        if (players.active[p])
        {
            int32_t colour = 0;
            const auto position = state.getPlayerPosition(p, &colour);
            players.x[p] = position.getX();
            // The position comes with y negated; the radar wants the movie's.
            players.y[p] = -position.getY();
            players.colour[p] = colour;
        }
    }
    return players;
}

}  // namespace render
