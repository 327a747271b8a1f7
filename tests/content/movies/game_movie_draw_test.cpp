// The sample game movie drawn the way the game draws it: through the engine's
// movie classes into the colour target, by the render thread, on Mesa's
// software renderer. Each vehicle is a square of its player's colour.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <Scaleform/GFx/MovieProgram.h>

#include <fstream>
#include <vector>

#include "content/movies/game_movie.h"
#include "content/movies/movie_file.h"
#include "plinthengine/core/rendering/RendererGLTestSupport.h"
#include "scaleform/PlinthScaleformMovie.h"
#include "scaleform/PlinthUtilityScaleform.h"
#include "src/flash/flash_collision.h"
#include "src/flash/flash_shared_state.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/world/world_collision_system.h"
#include "src/world/world_tile_ids.h"
#include "src/world/world_tile_map.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth;
using Scaleform::GFx::Value;

class GameMovieDrawTest : public RendererGLTest::RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
        m_as2Support = new Scaleform::GFx::AS2Support();
        PScaleform::PScaleformMovieBase::SetAS2Support(m_as2Support);
        m_path = m_folder.file("game.swf");
        std::string error;
        ASSERT_TRUE(movies::writeMovieFile(m_path, {}, &error)) << error;
        Scaleform::GFx::RegisterMovieProgram(m_path, &movies::makeGameMovieProgram);
        ASSERT_EQ(GameCharacters::initialize(), 0);
    }
    void TearDown() override
    {
        GameCharacters::shutdown();
        Scaleform::GFx::UnregisterMovieProgram(m_path);
        PScaleform::PScaleformMovieBase::SetAS2Support(nullptr);
        m_as2Support->Release();
        m_module.terminate();
        RendererFixture::TearDown();
    }

    PScaleform::PUtilityScaleform m_module;
    Scaleform::GFx::AS2Support* m_as2Support = nullptr;
    PlinthTest::TempFolder m_folder;
    std::string m_path;
};

TEST_F(GameMovieDrawTest, TheFirstPlayersVehicleIsDrawnWhereTheCameraCentresIt)
{
    // The game's steps run here, on the main thread, as the collision system
    // asks; the drawing, which waits on the render thread, has a time limit.
    auto map = std::make_unique<world::TileMap>();
    map->reset();
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 1; y < 301; ++y)
        {
            map->at(x, y).tileType = world::kTileOpenSpace;
        }
    }
    PScaleform::PScaleformMovie* movie =
        PScaleform::PScaleformMovie::Create(1920, 1080, m_path.c_str());
    ASSERT_NE(movie->getMovie(), nullptr);
    ASSERT_EQ(movie->advance(0.0f, 1, true), PE_NO_ERROR);
    world::CollisionSystem::instance().initialize();
    world::CollisionSystem::instance().setTileMap(map.get());
    FlashSharedState state;
    ASSERT_EQ(state.link(movie->getMovie(), map.get()), PE_NO_ERROR);
    state.startMapTransfer(*map);
    while (!state.isMapTransferDone())
    {
        state.stepMapTransfer();
    }
    Value gameStart;
    movie->getMovie()->CreateObject(&gameStart);
    Value characters;
    movie->getMovie()->CreateArray(&characters);
    for (double character : {0.0, -1.0, -1.0, -1.0})
    {
        characters.PushBack(Value(character));
    }
    gameStart.SetMember("m_playerCharacters", characters);
    state.setGameStart(gameStart);
    Vectormath::Scalar::Aos::Vector3 camera(0.0f, 0.0f, 0.0f);
    uint32_t awards[4] = {};
    // One frame: the vehicle is placed and makes its first move.
    ASSERT_EQ(movie->advance(1.0f / 60.0f, 1, true), PE_NO_ERROR);
    state.update(&camera, *map, awards);
    state.unlink();

    std::vector<uint8_t> data(size_t(1920) * 1080 * 4);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            RendererGLTest::OwnedRenderer renderer(65536, 65536);
            ASSERT_EQ(renderer.initializeResult(), PE_NO_ERROR);
            RendererGLTest::TargetTexture target(1920, 1080);
            PRendering::PRenderer& r = *renderer;
            ASSERT_EQ(r.setColorTarget(&target.binding, 0), PE_NO_ERROR);
            ASSERT_EQ(r.setClearColorARGB(0xFF000000), PE_NO_ERROR);
            ASSERT_EQ(r.beginScene(Plinth::PRendering::CLEAR_COLOR), PE_NO_ERROR);
            ASSERT_EQ(movie->render(&r), PE_NO_ERROR);
            ASSERT_EQ(r.endScene(), PE_NO_ERROR);
            ASSERT_EQ(r.setColorTarget(nullptr, 0), PE_NO_ERROR);
            ASSERT_EQ(r.submit(), PE_NO_ERROR);
            // The movie waits for its draw before it goes.
            movie->~PScaleformMovie();
            Free(movie);

            PRendering::PRenderContextLock lock;
            glBindTexture(GL_TEXTURE_2D, target.texture.getGLName(0));
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        });
    flash::extensions::releaseCollisionPlacements();

    // Stage (x, y) from the top; GL rows from the bottom.
    auto texel = [&](int x, int y)
    {
        const uint8_t* p = &data[(size_t(1079 - y) * 1920 + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    // The camera follows the only vehicle, which so sits in the middle.
    EXPECT_EQ(texel(960, 540), 0xE04040u);
    EXPECT_EQ(texel(960 - 35, 540 + 35), 0xE04040u);
    EXPECT_EQ(texel(960 + 60, 540), 0x000000u);
    EXPECT_EQ(texel(10, 10), 0x000000u);
}

}  // namespace
