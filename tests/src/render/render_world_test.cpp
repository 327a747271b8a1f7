// The world's layers and the radar on the sample content (llvmpipe,
// offscreen): where each layer puts its sprites and which frame they show,
// the tiles around the camera, the sky and horizon, animations and the
// surface's bobbing repair station, and the radar's view at each upgrade
// level, with what it removes; and when a layer's texels fall on pixel
// centres.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "PlinthError.h"
#include "assets/assets_test_support.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthTexture2D.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "sprite/PlinthSpriteCollection.h"
#include "sprite/PlinthUtilitySprite.h"
#include "src/assets/assets_sets.h"
#include "src/render/render_backgrounds.h"
#include "src/render/render_radar.h"
#include "src/world/world_tile_map.h"

namespace
{

using namespace OrevaultTest;
using Plinth::PE_NO_ERROR;
using Plinth::PSprite::PSpriteAttributes;
using Plinth::PSprite::PSpriteCollection;
using render::kNoSprite;

// A picture's rectangle in atlas coordinates: origin (u, v) and size (w, h). A mirrored picture
// shows as an origin moved to the far edge with a negated size, as the tiles and sky checks build
// it.
struct Rect
{
    float u, v, w, h;
};

// Each test gets a started engine, the content folder, the game's assets loaded onto a quad mesh
// with a minimal sprite effect, and a freshly reset tile map. The tests initialize the backgrounds
// or the radar themselves; TearDown shuts both down along with the assets.
class RenderWorldTest : public testing::Test
{
protected:
    // Any failed ASSERT here stops SetUp, and gtest then skips the test body.
    void SetUp() override
    {
        // Everything below needs the GL engine, so a failed start ends SetUp here with the
        // engine's message.
        ASSERT_TRUE(m_engine.error().empty()) << m_engine.error();
        // A sprite effect as far as sprite collections need it: a material
        // buffer with the atlas's texture record.
        Plinth::PRendering::PShaderParameterDefinition texture;
        // The single tweakable parameter is the texture record. It sits right after the buffer's
        // fixed part, and the buffer size ends where it ends, so the material buffer holds exactly
        // that part and one texture record.
        texture.m_name.set("TextureSampler");
        texture.m_parameterType = Plinth::PRendering::PARAMETER_TYPE_TEXTURE;
        texture.m_bufferLoc.m_offset = uint16_t(Plinth::PRendering::kParameterBufferFixedSize);
        texture.m_bufferLoc.m_size =
            uint16_t(sizeof(Plinth::PRendering::PShaderParameterCaptureBufferTexture2D));
        ASSERT_EQ(m_effect.m_tweakableShaderParameterDefinitions.add(texture), PE_NO_ERROR);
        m_effect.m_tweakableParameterBufferSize =
            uint16_t(texture.m_bufferLoc.m_offset + texture.m_bufferLoc.m_size);
        // Every sprite collection the assets build draws this quad, so it must exist before
        // initialize.
        m_quad = Plinth::PSprite::PUtilitySprite::GetInstance()->createQuadMesh();
        ASSERT_NE(m_quad, nullptr);
        ASSERT_EQ(m_assets.initialize(m_quad, &m_effect), PE_NO_ERROR)
            << Plinth::PError::GetLastError();
        // The tiles test relies on a reset map showing open sky at the world's top-left.
        m_map->reset();
    }
    void TearDown() override
    {
        // The layers and the radar are built from m_assets, so they are shut down before it.
        m_backgrounds.shutdown();
        m_radar.shutdown();
        m_assets.shutdown();
    }

    // A copy of a sprite's record.
    static PSpriteAttributes Sprite(PSpriteCollection* collection, int32_t sprite)
    {
        // Maps the collection, copies the record, and unmaps again, so the copy stays valid after
        // the unmap. If the lookup fails, the test records a failure and gets a
        // default-constructed record back.
        EXPECT_NE(sprite, kNoSprite);
        PSpriteAttributes copy;
        PSpriteAttributes* attributes = nullptr;
        EXPECT_EQ(collection->map(), PE_NO_ERROR);
        if (collection->getSpriteAttributes(uint32_t(sprite), &attributes) == PE_NO_ERROR)
        {
            copy = *attributes;
        }
        EXPECT_EQ(collection->unmap(), PE_NO_ERROR);
        return copy;
    }
    static Rect Picture(const Plinth::PSprite::PTextureAtlasInfo* atlas, int32_t id)
    {
        // The id indexes the atlas's sub-textures directly, so callers pass ids taken from the
        // assets or the atlas.
        const Plinth::PSprite::PSubTextureInfo& picture = atlas->m_subTextures[uint32_t(id)];
        return {picture.m_uOrigin, picture.m_vOrigin, picture.m_textureSizeX,
                picture.m_textureSizeY};
    }
    static void ExpectShows(const PSpriteAttributes& sprite, const Rect& rect)
    {
        // Exact comparisons: the layers are expected to copy the atlas values unchanged, or negate
        // them when mirroring.
        EXPECT_EQ(sprite.m_uOrigin, rect.u);
        EXPECT_EQ(sprite.m_vOrigin, rect.v);
        EXPECT_EQ(sprite.m_textureSizeX, rect.w);
        EXPECT_EQ(sprite.m_textureSizeY, rect.h);
    }

    // Members are destroyed in reverse order, so the engine declared first outlives every asset,
    // layer and collection below it.
    EngineOnGL m_engine;
    ContentFolder m_folder;
    Plinth::PGeometry::PMesh* m_quad = nullptr;
    Plinth::PRendering::PEffectVariant m_effect;
    assets::Game m_assets;
    // Kept on the heap, presumably because the whole map is large; SetUp resets it before each
    // test.
    std::unique_ptr<world::TileMap> m_map = std::make_unique<world::TileMap>();
    render::BackgroundAssetsManager m_backgrounds;
    render::RadarRenderer m_radar;
};

TEST_F(RenderWorldTest, LayersPlaceTheirPicturesByTheirTopLeftCorners)
{
    ASSERT_EQ(m_backgrounds.initialize(m_assets), PE_NO_ERROR) << Plinth::PError::GetLastError();
    render::SurfaceBackground& surface = m_backgrounds.surface;
    // The surface layer's sprites exist right after initialize; no update is needed.
    EXPECT_EQ(surface.getCollection()->getCurrentSpriteCount(), 10u);
    // The fuel station, 300 x 200 with its top-left at (276, 29600), is the
    // third sprite.
    const PSpriteAttributes station = Sprite(surface.getCollection(), 2);
    EXPECT_EQ(station.m_spriteSizeX, 300.0f);
    EXPECT_EQ(station.m_spriteSizeY, 200.0f);
    // Sprite positions are centres with y up. A top-left of (276, 29600) with a 300 x 200 size
    // gives (426, -29700).
    EXPECT_EQ(station.m_posX, 276.0f + 150.0f);
    EXPECT_EQ(station.m_posY, -(29600.0f + 100.0f));
    // A cosine of 1 means the sprite is unrotated.
    EXPECT_EQ(station.m_cosPhi, 1.0f);
    ExpectShows(station, Picture(surface.getAtlas(), m_assets.surface.fuelStationId));

    // An outpost's shop belts start at (2246, y + 122) on their first frame.
    const render::OutpostBackground& beta = m_backgrounds.beta;
    // Rows are 100 world pixels tall, so row 644 puts the outpost's top at 64400.
    EXPECT_EQ(beta.row, 644);
    const PSpriteAttributes belts = Sprite(beta.getCollection(), beta.shopBelts.sprite);
    EXPECT_EQ(belts.m_posX, 2246.0f + belts.m_spriteSizeX / 2);
    EXPECT_EQ(belts.m_posY, -(64400.0f + 122.0f + belts.m_spriteSizeY / 2));
    ExpectShows(belts, Picture(beta.getAtlas(),
                               int32_t(m_assets.beta.shopBeltsAnimation->m_subTextureIDs[0])));

    const PSpriteAttributes bossRight = Sprite(m_backgrounds.boss.getCollection(), 1);
    EXPECT_EQ(bossRight.m_posX, 1900.0f + bossRight.m_spriteSizeX / 2);
    // Gamma holds one sprite after initialize, but space and tiles hold none until an update
    // places them.
    EXPECT_EQ(m_backgrounds.gamma.getCollection()->getCurrentSpriteCount(), 1u);
    EXPECT_EQ(m_backgrounds.space.getCollection()->getCurrentSpriteCount(), 0u);
    EXPECT_EQ(m_backgrounds.tiles.getCollection()->getCurrentSpriteCount(), 0u);
}

TEST_F(RenderWorldTest, AnimationsStepEveryEightyMillisecondsAndTheRepairStationBobs)
{
    ASSERT_EQ(m_backgrounds.initialize(m_assets), PE_NO_ERROR) << Plinth::PError::GetLastError();
    render::SurfaceBackground& surface = m_backgrounds.surface;
    // 0.2 s: two frames of the four-frame gauge, 0.04 s kept.
    ASSERT_EQ(surface.update(0.2f), PE_NO_ERROR);
    EXPECT_EQ(surface.fuelGauge.frame, 2u);
    EXPECT_NEAR(surface.fuelGauge.time, 0.04f, 1e-6f);
    ExpectShows(Sprite(surface.getCollection(), surface.fuelGauge.sprite),
                Picture(surface.getAtlas(),
                        int32_t(m_assets.surface.fuelGaugeAnimation->m_subTextureIDs[2])));
    // A long step wraps round the frames.
    ASSERT_EQ(surface.update(0.33f), PE_NO_ERROR);
    EXPECT_EQ(surface.fuelGauge.frame, 2u);

    const float height =
        Sprite(surface.getCollection(), surface.repairStation.sprite).m_spriteSizeY;
    struct Bob
    {
        float phase;
        float top;
    };
    // Phases π/2 and 3π/2 are the two ends of the swing, with tops 8 pixels apart. A zero step has
    // the station placed from the phase just set.
    for (const Bob& bob : {Bob{1.5707964f, 29352.0f}, Bob{4.712389f, 29344.0f}})
    {
        surface.bobPhase = bob.phase;
        ASSERT_EQ(surface.update(0.0f), PE_NO_ERROR);
        EXPECT_EQ(Sprite(surface.getCollection(), surface.repairStation.sprite).m_posY,
                  -(bob.top + height / 2))
            << bob.phase;
    }
}

TEST_F(RenderWorldTest, TilesCoverThePictureAndFollowTheMap)
{
    ASSERT_EQ(m_backgrounds.initialize(m_assets), PE_NO_ERROR) << Plinth::PError::GetLastError();
    render::TilesBackground& tiles = m_backgrounds.tiles;
    // The world's top-left: every cell is open sky, no tile is drawn.
    ASSERT_EQ(m_backgrounds.update(0.0f, *m_map, 0.0f, 0.0f), PE_NO_ERROR);
    EXPECT_EQ(tiles.getCollection()->getCurrentSpriteCount(), 0u);

    // The camera at its right and bottom limits: columns 17 to 37, rows 1490
    // to 1501.
    m_map->at(17, 1490).setTile(25, 3);
    m_map->at(37, 1501).setTile(16, 3);
    m_map->at(16, 1490).setTile(25, 3);
    // Camera left 1880 and top 149120. The grid reaches one column and one row beyond the
    // picture's first cell: 18 − 1 = 17 to 3799 / 100 = 37, and 1491 − 1 = 1490 to 1501, so 21 x
    // 12 cells. Cell (16, 1490) lies left of the grid and gets no sprite.
    ASSERT_EQ(m_backgrounds.update(0.0f, *m_map, 1880.0f, 150200.0f - 1080.0f), PE_NO_ERROR);
    EXPECT_EQ(tiles.getCollection()->getCurrentSpriteCount(), 2u);
    // Sprites are indexed column by column, 12 rows each. Index 0 is cell (17, 1490), and 20 * 12
    // + 11 is cell (37, 1501).
    const int32_t corner = tiles.sprites[0];
    const PSpriteAttributes rock = Sprite(tiles.getCollection(), corner);
    // Cell centres: 17 * 100 + 50 across and −(1490 * 100 + 50) up.
    EXPECT_EQ(rock.m_posX, 1750.0f);
    EXPECT_EQ(rock.m_posY, -149050.0f);
    EXPECT_EQ(rock.m_spriteSizeX, 100.0f);
    ExpectShows(rock, Picture(tiles.getAtlas(), int32_t(world::tileAtlasFrame(25, 3, 0))));
    const int32_t last = tiles.sprites[20 * 12 + 11];
    EXPECT_EQ(Sprite(tiles.getCollection(), last).m_posX, 3750.0f);

    // A dug cell showing another tile keeps its sprite; one opened to the sky
    // loses it; a mirrored, turned variation shows mirrored.
    m_map->at(17, 1490).setTile(26, 3);
    m_map->at(17, 1490).flipX = 1;
    m_map->at(17, 1490).rotation = 1.5f;
    // Tile 255 is the open-sky case here, so this cell's sprite is released.
    m_map->at(37, 1501).setTile(255, 3);
    ASSERT_EQ(m_backgrounds.update(0.0f, *m_map, 1880.0f, 150200.0f - 1080.0f), PE_NO_ERROR);
    EXPECT_EQ(tiles.sprites[0], corner);
    EXPECT_EQ(tiles.sprites[20 * 12 + 11], kNoSprite);
    const PSpriteAttributes steel = Sprite(tiles.getCollection(), corner);
    const Rect picture = Picture(tiles.getAtlas(), int32_t(world::tileAtlasFrame(26, 3, 0)));
    // flipX mirrors only horizontally: u moves to the right edge and the width is negated, while v
    // and the height stay.
    ExpectShows(steel, {picture.u + picture.w, picture.v, -picture.w, picture.h});
    EXPECT_EQ(steel.m_phi, 1.5f);
    // Exact equality holds because the layer copies the rotation and computes its sine from the
    // same float.
    EXPECT_EQ(steel.m_sinPhi, std::sin(1.5f));
}

TEST_F(RenderWorldTest, TheSkyCoversTheRowsAboveTheHorizonBand)
{
    ASSERT_EQ(m_backgrounds.initialize(m_assets), PE_NO_ERROR) << Plinth::PError::GetLastError();
    render::SpaceBackground& space = m_backgrounds.space;
    // Arguments are a camera column and row. At row 0 the sky shows 3 x 5 strips of 1200 x 300 and
    // no band.
    ASSERT_EQ(space.update(0, 0), PE_NO_ERROR);
    // 3 columns of strips x 5 rows of strips, no band.
    EXPECT_EQ(space.getCollection()->getCurrentSpriteCount(), 15u);
    for (uint32_t index : {0u, 10u, 16u, 22u})
    {
        // These slots of the sky's sprite table stay empty at this camera.
        EXPECT_EQ(space.sprites[index], kNoSprite) << index;
    }
    // Strip 5: tile (0, 0), mirrored both ways.
    const PSpriteAttributes strip = Sprite(space.getCollection(), space.sprites[5]);
    // Strip 5 has its top-left at the world's corner: centre (600, −150).
    EXPECT_EQ(strip.m_posX, 600.0f);
    EXPECT_EQ(strip.m_posY, -150.0f);
    EXPECT_EQ(strip.m_spriteSizeY, 300.0f);
    const Rect sky = Picture(space.getAtlas(), 0);
    ExpectShows(strip, {sky.u + sky.w, sky.v + sky.h, -sky.w, -sky.h});

    // Row 280: the band of 600 x 600 pictures along row 282.
    ASSERT_EQ(space.update(5, 280), PE_NO_ERROR);
    const PSpriteAttributes band = Sprite(space.getCollection(), space.sprites[1]);
    EXPECT_EQ(band.m_posX, 600.0f + 300.0f);  // c = 6
    EXPECT_EQ(band.m_posY, -(28200.0f + 300.0f));
    const uint32_t count = space.getCollection()->getCurrentSpriteCount();
    // Below row 286 nothing changes.
    ASSERT_EQ(space.update(0, 287), PE_NO_ERROR);
    EXPECT_EQ(space.getCollection()->getCurrentSpriteCount(), count);
    EXPECT_EQ(Sprite(space.getCollection(), space.sprites[1]).m_posX, 900.0f);
}

TEST_F(RenderWorldTest, ASpriteIdOutsideTheAtlasIsRefused)
{
    ASSERT_EQ(m_backgrounds.initialize(m_assets), PE_NO_ERROR);
    render::GammaBackground& gamma = m_backgrounds.gamma;
    // setSpriteFrame writes records, so the collection must be mapped around it.
    ASSERT_EQ(gamma.getCollection()->map(), PE_NO_ERROR);
    // Gamma's atlas has one picture, so only id 0 is in range, with or without mirroring.
    EXPECT_EQ(gamma.setSpriteFrame(0, 1, false, false), Plinth::PE_OUT_OF_RANGE);
    EXPECT_EQ(gamma.setSpriteFrame(0, -1, false, false), Plinth::PE_OUT_OF_RANGE);
    EXPECT_EQ(gamma.setSpriteFrame(0, 0, true, false), PE_NO_ERROR);
    ASSERT_EQ(gamma.getCollection()->unmap(), PE_NO_ERROR);
}

// The first grid sprite's centre and the view for an upgrade level and a
// camera tile.
struct RadarCase
{
    // The radar's upgrade level.
    int32_t level;
    // The camera's top-left in world pixels, y down.
    float left;
    float top;
    // The view's size in cells, at most 46 columns by 34 rows.
    uint32_t columns;
    uint32_t rows;
    // The first grid sprite's centre.
    float originX;
    float originY;
};

TEST_F(RenderWorldTest, TheRadarCentresItsViewOnThePanel)
{
    ASSERT_EQ(m_radar.initialize(m_assets), PE_NO_ERROR) << Plinth::PError::GetLastError();
    // Solid ground everywhere but the top rows.
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 300; y < world::kTileMapRows; ++y)
        {
            // Rows 300 and below are solid ground, tile 16 in class 1, so every cell of these
            // views gets a square.
            m_map->at(x, y).setTile(16, 1);
        }
    }
    render::RadarPlayers players;
    players.miniMapVisible = true;
    // clang-format off
    const RadarCase cases[] = {
        {6, 0.0f, 40000.0f, 36, 34, -55.5f, 458.5f},
        {2, 0.0f, 40000.0f, 27, 20, -67.5f, 456.5f},
        {0, 500.0f, 40000.0f, 23, 17, -68.0f, 457.0f},
        {4, 500.0f, 40000.0f, 34, 25, -68.0f, 457.0f},
    };
    // clang-format on
    for (const RadarCase& row : cases)
    {
        SCOPED_TRACE(row.level);
        players.upgradeLevel = row.level;
        ASSERT_EQ(m_radar.update(0.0f, *m_map, players, row.left, row.top), PE_NO_ERROR);
        // Background, then every shown cell (all ground).
        EXPECT_EQ(m_radar.getCollection()->getCurrentSpriteCount(), 1 + row.columns * row.rows);
        const PSpriteAttributes first = Sprite(m_radar.getCollection(), m_radar.grid[0]);
        EXPECT_EQ(first.m_posX, row.originX);
        EXPECT_EQ(first.m_posY, row.originY);
        EXPECT_EQ(first.m_depth, -2.0f);
        // The grid is indexed column * 34 + row. The last shown cell is filled; the first slot of
        // the next column and the first row below the view stay empty.
        EXPECT_EQ(m_radar.grid[(row.columns - 1) * 34 + row.rows - 1] != kNoSprite, true);
        if (row.columns < 46)
        {
            EXPECT_EQ(m_radar.grid[row.columns * 34], kNoSprite);
        }
        if (row.rows < 34)
        {
            EXPECT_EQ(m_radar.grid[row.rows], kNoSprite);
        }
        // The panel sits at the same place and size at every level; only the grid inside it
        // changes.
        const PSpriteAttributes panel = Sprite(m_radar.getCollection(), m_radar.background);
        EXPECT_EQ(panel.m_posX, -2.5f);
        EXPECT_EQ(panel.m_posY, 408.5f);
        EXPECT_EQ(panel.m_spriteSizeX, 143.0f);
    }

    // Hidden: every sprite goes; shown again, they come back at once.
    players.miniMapVisible = false;
    // Hiding releases the background and every square and marker.
    ASSERT_EQ(m_radar.update(0.0f, *m_map, players, 0.0f, 40000.0f), PE_NO_ERROR);
    EXPECT_EQ(m_radar.getCollection()->getCurrentSpriteCount(), 0u);
    EXPECT_EQ(m_radar.background, kNoSprite);
    players.miniMapVisible = true;
    players.upgradeLevel = 1;
    ASSERT_EQ(m_radar.update(0.0f, *m_map, players, 0.0f, 40000.0f), PE_NO_ERROR);
    // Level 1 shows a 23 x 17 view, the same size as level 0.
    EXPECT_EQ(m_radar.getCollection()->getCurrentSpriteCount(), 1u + 23 * 17);

    // At level 1 a cell dug open loses its square on the next frame.
    const uint32_t firstRow = 400 - 2;
    // Tile 1 falls in class 0 at level 1, which gets no square; grid[1], cell (1, 399), stays
    // ground.
    m_map->at(1, firstRow).setTile(1, 1);
    ASSERT_EQ(m_radar.update(0.0f, *m_map, players, 0.0f, 40000.0f), PE_NO_ERROR);
    EXPECT_EQ(m_radar.grid[0], kNoSprite);
    EXPECT_NE(m_radar.grid[1], kNoSprite);
}

TEST_F(RenderWorldTest, RadarMarkersShowActivePlayersInsideTheView)
{
    ASSERT_EQ(m_radar.initialize(m_assets), PE_NO_ERROR) << Plinth::PError::GetLastError();
    render::RadarPlayers players;
    players.miniMapVisible = true;
    players.upgradeLevel = 1;
    players.active = {true, true, false, true};
    // Player 0 in cell (5, 400); player 1 far above the view; player 3 with a
    // colour index outside the characters.
    players.x = {550.0f, 550.0f, 0.0f, 550.0f};
    players.y = {40050.0f, 100.0f, 0.0f, 40050.0f};
    // Player 3's colour 12 lies outside the character pictures, so it gets no marker.
    players.colour = {3, 0, 0, 12};
    ASSERT_EQ(m_radar.update(0.0f, *m_map, players, 0.0f, 40000.0f), PE_NO_ERROR);
    ASSERT_NE(m_radar.markers[0], kNoSprite);
    EXPECT_EQ(m_radar.markers[1], kNoSprite);
    EXPECT_EQ(m_radar.markers[2], kNoSprite);
    EXPECT_EQ(m_radar.markers[3], kNoSprite);
    // First column 1 and row 398: cell (4, 2) of the view.
    const PSpriteAttributes marker = Sprite(m_radar.getCollection(), m_radar.markers[0]);
    EXPECT_EQ(marker.m_posX, -68.0f + 6.0f * 4);
    EXPECT_EQ(marker.m_posY, 457.0f - 6.0f * 2);
    // Markers use depth −1, while grid squares use −2.
    EXPECT_EQ(marker.m_depth, -1.0f);
    ExpectShows(marker, Picture(m_radar.getAtlas(), m_assets.radar.characterIds[3]));

    // Positions no 64-bit integer holds are in no cell.
    const float kInfinity = std::numeric_limits<float>::infinity();
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), kInfinity, -kInfinity, 1e30f, -1e30f})
    {
        players.x[0] = bad;
        players.y[3] = bad;
        players.colour[3] = 3;
        ASSERT_EQ(m_radar.update(0.0f, *m_map, players, 0.0f, 40000.0f), PE_NO_ERROR);
        EXPECT_EQ(m_radar.markers[0], kNoSprite) << bad;
        EXPECT_EQ(m_radar.markers[3], kNoSprite) << bad;
    }
    // Restores the earlier positions and colour.
    players.x[0] = 550.0f;
    players.y[3] = 40050.0f;
    players.colour[3] = 12;

    // Level 0 shows no markers.
    players.upgradeLevel = 0;
    ASSERT_EQ(m_radar.update(0.0f, *m_map, players, 0.0f, 40000.0f), PE_NO_ERROR);
    EXPECT_EQ(m_radar.markers[0], kNoSprite);
}

// A 1920 x 1080 picture's orthographic view (y up) with its top-left corner
// at (left, -top) in world units, indexed [column][row].
struct PictureView
{
    // Column-major: m[3] holds the translation.
    float m[4][4] = {};

    // Maps world x = left to −1 and y = −top to +1. For example, left 940 at scale 1 gives m[3][0]
    // = −1 − 940 / 960, and 940 * 2 / 1920 brings it back to −1.
    PictureView(double left, double top, double scale = 1.0)
    {
        m[0][0] = float(scale * 2.0 / 1920.0);
        m[1][1] = float(scale * 2.0 / 1080.0);
        m[2][2] = 1.0f;
        m[3][0] = float(-1.0 - scale * left * 2.0 / 1920.0);
        m[3][1] = float(1.0 + scale * top * 2.0 / 1080.0);
        m[3][3] = 1.0f;
    }
};

// A sprite showing the 1200 x 300 texel rectangle at texel (0, 8) of a
// 1200 x 616 atlas at its own size, its top-left corner at (x, -y).
PSpriteAttributes SkyStrip(float x, float y)
{
    PSpriteAttributes sprite;
    sprite.m_spriteSizeX = 1200.0f;
    sprite.m_spriteSizeY = 300.0f;
    sprite.m_posX = x + 600.0f;
    sprite.m_posY = -(y + 150.0f);
    sprite.m_uOrigin = 0.0f;
    // Texel row 8 of 616. The full width of 1.0 spans all 1200 texels.
    sprite.m_vOrigin = 8.0f / 616.0f;
    sprite.m_textureSizeX = 1.0f;
    sprite.m_textureSizeY = 300.0f / 616.0f;
    return sprite;
}

TEST(TexelsOnPixelCentres, OnlyWholePixelViewsOfUnrotatedSpritesAtTheirOwnSize)
{
    struct Case
    {
        const char* what;
        PictureView view;
        PSpriteAttributes sprite;
        int32_t width;
        bool expected;
    };
    // Takes its sprite by value, so each case changes its own copy of the strip.
    const auto changed = [](PSpriteAttributes sprite, auto&& change)
    {
        change(sprite);
        return sprite;
    };
    // The strip's top-left is (1200, 27900): 260 pixels right of and 100 below the picture's
    // corner at (940, 27800).
    const PSpriteAttributes strip = SkyStrip(1200.0f, 27900.0f);
    const Case cases[] = {
        {"whole-pixel camera", PictureView(940, 27800), strip, 1920, true},
        {"mirrored both ways", PictureView(940, 27800),
         changed(strip,
                 [](PSpriteAttributes& s)
                 {
                     s.m_uOrigin += s.m_textureSizeX;
                     s.m_textureSizeX = -s.m_textureSizeX;
                     s.m_vOrigin += s.m_textureSizeY;
                     s.m_textureSizeY = -s.m_textureSizeY;
                 }),
         1920, true},
        {"camera between pixels", PictureView(940.5, 27800), strip, 1920, false},
        {"camera a quarter pixel up", PictureView(940, 27800.25), strip, 1920, false},
        {"zoomed view", PictureView(940, 27800, 1.5), strip, 1920, false},
        {"viewport of another width", PictureView(940, 27800), strip, 1280, false},
        {"rotated sprite", PictureView(940, 27800),
         changed(strip,
                 [](PSpriteAttributes& s)
                 {
                     s.m_sinPhi = 1.0f;
                     s.m_cosPhi = 0.0f;
                 }),
         1920, false},
        {"stretched sprite", PictureView(940, 27800),
         changed(strip, [](PSpriteAttributes& s) { s.m_spriteSizeX = 1300.0f; }), 1920, false},
        {"edge between pixels", PictureView(940, 27800),
         changed(strip, [](PSpriteAttributes& s) { s.m_posX += 0.5f; }), 1920, false},
        {"half-pixel height, low edge whole", PictureView(940, 27800),
         changed(strip,
                 [](PSpriteAttributes& s)
                 {
                     // The bottom edge stays on a whole pixel (−28200) while the top moves to
                     // −27899.5. The texture height keeps one texel per pixel, yet the answer is
                     // still false.
                     s.m_spriteSizeY += 0.5f;
                     s.m_posY += 0.25f;
                     s.m_textureSizeY = s.m_spriteSizeY / 616.0f;
                 }),
         1920, false},
        {"rectangle between texels", PictureView(940, 27800),
         changed(strip, [](PSpriteAttributes& s) { s.m_vOrigin = 8.5f / 616.0f; }), 1920, false},
        {"beyond the exact range", PictureView(940, 44000), SkyStrip(1200.0f, 44100.0f), 1920,
         false},
    };
    for (const Case& c : cases)
    {
        // Arguments: the view, viewport width and height, the sprites and their count, and the
        // atlas's size in texels.
        EXPECT_EQ(render::TexelsOnPixelCentres(c.view.m, c.width, 1080, &c.sprite, 1, 1200, 616),
                  c.expected)
            << c.what;
    }
    // One sprite that does not fit keeps the whole layer linear; none fits.
    const PSpriteAttributes pair[] = {
        strip, changed(strip, [](PSpriteAttributes& s) { s.m_spriteSizeY = 301.0f; })};
    EXPECT_FALSE(
        render::TexelsOnPixelCentres(PictureView(940, 27800).m, 1920, 1080, pair, 2, 1200, 616));
    // With no sprites there is nothing to refuse, so the answer is true.
    EXPECT_TRUE(
        render::TexelsOnPixelCentres(PictureView(940, 27800).m, 1920, 1080, pair, 0, 1200, 616));
}

TEST(RadarTables, CellSizesAndClassesByLevel)
{
    // Cells shrink with the level: 6 pixels at level 0, 5 at level 3, 3 at level 7.
    EXPECT_EQ(render::RadarRenderer::CellSize(0), 6u);
    EXPECT_EQ(render::RadarRenderer::CellSize(3), 5u);
    EXPECT_EQ(render::RadarRenderer::CellSize(7), 3u);
    // Levels outside the tables use their last row.
    EXPECT_EQ(render::RadarRenderer::CellSize(99), 3u);
    // A negative level gets level 0's size.
    EXPECT_EQ(render::RadarRenderer::CellSize(-4), 6u);
    // clang-format off
    struct Row { int32_t level; uint8_t tile; uint8_t tileClass; };
    // Each row is a level, a tile id, and the class the radar gives it. At level 0 tiles 1 and 255
    // share class 1. At level 1 tiles 1, 2 and 255 fall in class 0, which the dig check shows gets
    // no square. Level 9 answers as level 6 does.
    const Row rows[] = {
        {0, 1, 1}, {0, 255, 1},
        {1, 0, 1}, {1, 1, 0}, {1, 2, 0}, {1, 3, 1}, {1, 80, 1}, {1, 255, 0},
        {3, 80, 2}, {3, 85, 3}, {3, 89, 4}, {3, 90, 5}, {3, 100, 1},
        {4, 107, 6}, {4, 25, 1},
        {5, 25, 7}, {5, 26, 8}, {5, 28, 9}, {5, 29, 11}, {5, 35, 6}, {5, 254, 11},
        {6, 42, 6}, {9, 42, 6},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        EXPECT_EQ(render::RadarRenderer::TileClass(row.level, row.tile), row.tileClass)
            << row.level << " " << int(row.tile);
    }
}

}  // namespace
