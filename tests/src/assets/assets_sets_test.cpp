// The asset sets on the sample content, loaded on the software renderer: the
// game's nine area sets find every name in both byte orders; a cluster that
// lacks a name, shows frames outside its atlas or does not load fails with
// its set's messages and frees every cluster; the effect sets take the first
// effect variant of each cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "assets/assets_test_support.h"
#include "content/assetfile/RuntimeLayout.h"
#include "content/builder/content_sprite_sets.h"
#include "rendering/PlinthEffectVariant.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "src/assets/assets_sets.h"
#include "support/PrintCapture.h"

namespace
{

using namespace OrevaultTest;
using content::SpriteSheet;
using Plinth::PRINT_ERROR;
using Plinth::PRINT_WARNING;
using PlinthAssetFile::ByteOrder;

// Each test gets a fresh EngineOnGL, constructed with the fixture and torn down after TearDown, so
// the engine and render interface start and stop once per test.
class AssetSetsTest : public testing::Test
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no set is loaded when the
    // context, engine start or render interface failed; the stored message is printed with the
    // failure.
    void SetUp() override { ASSERT_TRUE(m_engine.error().empty()) << m_engine.error(); }

    // Walks every path slot of a set and expects its cluster pointer to be null, naming the path
    // of any cluster left loaded. Tests call it after shutdown and after a failed initialize to
    // show that nothing stays held.
    static void ExpectAllFreed(const assets::Base& set)
    {
        for (uint32_t i = 0; i < set.getPathCount(); ++i)
        {
            EXPECT_EQ(set.getCluster(i), nullptr) << set.getPath(i);
        }
    }

    EngineOnGL m_engine;
};

// A sheet without the named animation.
SpriteSheet Without(SpriteSheet sheet, const std::string& name)
{
    // The sheet arrives by value, so the caller's copy is untouched. Every animation with that
    // name is erased, and a name that is absent leaves the sheet as it was.
    std::erase_if(sheet.animations,
                  [&](const content::SheetAnimation& animation) { return animation.name == name; });
    return sheet;
}

// One on-disk layout for ContentFolder to write: a byte order and a pointer width in bytes, which
// is compared with sizeof(void*) to choose between the prebuilt sample and rewritten clusters.
struct Layout
{
    ByteOrder order;
    uint32_t pointerWidth;
};

class AssetSetsLayoutTest : public AssetSetsTest, public testing::WithParamInterface<Layout>
{
};

// In both byte orders and as written by programs of both pointer widths.
INSTANTIATE_TEST_SUITE_P(BothOrdersAndWidths, AssetSetsLayoutTest,
                         testing::Values(Layout{ByteOrder::LITTLE, uint32_t(sizeof(void*))},
                                         Layout{ByteOrder::BIG, uint32_t(sizeof(void*))},
                                         Layout{ByteOrder::LITTLE, 4u}, Layout{ByteOrder::BIG, 4u}),
                         [](const testing::TestParamInfo<Layout>& info)
                         {
                             // Names each instance from its layout, e.g. Big8 for big-endian with
                             // 8-byte pointers or Little4 for a 4-byte writer.
                             return std::string(info.param.order == ByteOrder::BIG ? "Big"
                                                                                   : "Little") +
                                    std::to_string(info.param.pointerWidth);
                         });

TEST_P(AssetSetsLayoutTest, GameFindsEveryNameOfTheSampleContent)
{
    {
        // The folder becomes the working folder, so the game's relative cluster paths resolve
        // inside it. The inner block destroys game, then capture, then folder, so the working
        // folder is restored last.
        ContentFolder folder(GetParam().order, GetParam().pointerWidth);
        PlinthTest::PrintCapture capture;
        assets::Game game;
        ASSERT_EQ(game.initialize(nullptr, nullptr), Plinth::PE_NO_ERROR)
            << Plinth::PError::GetLastError();
        EXPECT_EQ(capture.text(PRINT_ERROR), "");
        // The reader notes each layout that differs from the program's; the
        // sets warn of nothing.
        EXPECT_EQ(capture.text(PRINT_WARNING).find("Assets"), std::string::npos);

        // Sprite ids are the sheets' picture indices.
        EXPECT_EQ(game.surface.leftBackgroundId, 0);
        EXPECT_EQ(game.surface.rightBackgroundId, 1);
        EXPECT_EQ(game.surface.fuelStationId, 2);
        EXPECT_EQ(game.surface.refineryStationId, 3);
        EXPECT_EQ(game.surface.shopStationId, 4);
        EXPECT_EQ(game.boss.leftBackgroundId, 0);
        EXPECT_EQ(game.boss.rightBackgroundId, 1);
        EXPECT_EQ(game.gamma.backgroundId, 0);
        EXPECT_EQ(game.radar.backgroundId, 0);
        // Radar ids run one after another after the background at 0: tile types take 1 to 12 and
        // characters 13 to 22, so characterIds[0] is 13, right after tileTypeIds[11] at 12.
        for (uint32_t i = 0; i < 12; ++i)
        {
            EXPECT_EQ(game.radar.tileTypeIds[i], int32_t(1 + i));
        }
        for (uint32_t i = 0; i < 10; ++i)
        {
            EXPECT_EQ(game.radar.characterIds[i], int32_t(13 + i));
        }
        // The three outposts share the Outpost type and the same expectations. The door animation
        // must point at the very atlas its own outpost holds, not just at an equal one.
        for (const assets::game::Outpost* outpost : {&game.alpha, &game.beta, &game.delta})
        {
            EXPECT_EQ(outpost->leftBackgroundId, 0);
            EXPECT_EQ(outpost->rightBackgroundId, 1);
            ASSERT_NE(outpost->shopDoorAnimation, nullptr);
            EXPECT_STREQ(outpost->shopDoorAnimation->m_name.c_str(), "shopDoor");
            EXPECT_EQ(outpost->shopDoorAnimation->getSubTextureCount(), 4u);
            EXPECT_EQ(outpost->shopDoorAnimation->m_textureAtlasInfo, outpost->atlas);
        }
        ASSERT_NE(game.surface.repairStationAnimation, nullptr);
        EXPECT_EQ(game.surface.repairStationAnimation->getSubTextureCount(), 2u);
        EXPECT_NE(game.surface.refineryFurnaceAnimation, nullptr);

        // Every frame of the tile map's sprites has its picture.
        ASSERT_NE(game.tiles.atlas, nullptr);
        // Exact sub-texture counts pin the atlases as the sample content builds them, so a frame
        // lost or added in the build fails here.
        EXPECT_EQ(game.tiles.atlas->m_subTextures.getCount(), 661u);
        ASSERT_NE(game.space.atlas, nullptr);
        EXPECT_EQ(game.space.atlas->m_subTextures.getCount(), 2u);
        ASSERT_NE(game.space.atlas->m_texture, nullptr);
        // The sky strip is 1200 x 300 texture pixels.
        const Plinth::PSprite::PSubTextureInfo& sky = game.space.atlas->m_subTextures[0];
        // A u origin of 0 and a width of 1 mean the strip spans its texture's full width. The
        // height is only required to be positive.
        EXPECT_EQ(sky.m_uOrigin, 0.0f);
        EXPECT_EQ(sky.m_textureSizeX, 1.0f);
        EXPECT_GT(sky.m_textureSizeY, 0.0f);

        // Shutdown must clear every cluster slot, which ExpectAllFreed checks path by path.
        game.shutdown();
        ExpectAllFreed(game);
    }
}

TEST_F(AssetSetsTest, AMissingClusterIsLoggedOnceAndFreesTheOthers)
{
    ContentFolder folder;
    // Only the boss cluster is removed, so clusters that did load must be released again when the
    // set fails.
    folder.remove("assets/GL/facilities/boss.ags.plinth");
    PlinthTest::PrintCapture capture;
    assets::Game game;
    EXPECT_EQ(game.initialize(nullptr, nullptr), Plinth::PE_RESOURCE_UNAVAILABLE);
    // After the engine's own report of the file.
    const std::string errors = capture.text(PRINT_ERROR);
    // The tail begins with the quoted path that ends the engine's own report. The check therefore
    // proves that the set's two lines come last and directly after that report.
    const std::string tail =
        "'assets/GL/facilities/boss.ags.plinth'\n"
        "Game Assets: failed to load asset.\nGame Assets: failed to load clusters.\n";
    // Checked first because, when the error text is shorter than the tail, the start index wraps
    // around and substr would throw std::out_of_range.
    ASSERT_GE(errors.size(), tail.size());
    EXPECT_EQ(errors.substr(errors.size() - tail.size()), tail) << errors;
    // find and rfind agree only when the phrase occurs at most once. With the tail check it occurs
    // exactly once, so no second cluster failure is reported.
    EXPECT_EQ(errors.find("failed to load asset."), errors.rfind("failed to load asset."));
    // The radar cluster's trace line shows that loading reached clusters other than the missing
    // one; ExpectAllFreed then finds them released.
    EXPECT_TRUE(capture.contains(Plinth::PRINT_TRACE,
                                 "Game Assets: loading assets/GL/radar/radar.ags.plinth\n"));
    ExpectAllFreed(game);
    // No area set was initialised.
    EXPECT_EQ(game.tiles.atlas, nullptr);
    EXPECT_EQ(game.radar.atlas, nullptr);
}

// One row of the validation table: the cluster file, a builder for its sample sheet, the animation
// to drop, the error text that must open the output, and the last PError report, or nullptr where
// it is not checked.
struct MissingCase
{
    const char* path;
    // A function, so each row builds a fresh sheet to edit.
    SpriteSheet (*sheet)();
    const char* removed;
    // The validation lines, then the report.
    std::string lines;
    const char* report;
};

TEST_F(AssetSetsTest, AClusterLackingANameFailsValidationWithItsSetsMessage)
{
    // Dropping the radar's characters list leaves all ten characters unfound, one line each for 0
    // to 9 in order. The lines are built here by an immediately invoked lambda.
    const std::string radarCharacters = []
    {
        std::string lines;
        for (int i = 0; i < 10; ++i)
        {
            lines += "Game Radar Assets: failed to find character " + std::to_string(i) +
                     " in _cluster.\n";
        }
        return lines;
    }();
    // clang-format off
    const MissingCase cases[] = {
        {"assets/GL/facilities/surface.ags.plinth", &content::SurfaceSheet, "shopDoor",
         "Game Surface Assets: failed to find shop door animation in _cluster.\n",
         "src\\assets\\assets_area_sets(0): assets::game::Surface::validate: Game Surface Assets: failed validation."},
        {"assets/GL/facilities/surface.ags.plinth", &content::SurfaceSheet, "backgroundLeft",
         "Game Surface Assets: failed to find left background in _cluster.\n", nullptr},
        {"assets/GL/facilities/beta.ags.plinth", &content::BetaOutpostSheet, "repairArm",
         "Game Outpost Assets: failed to find repair arm animation in _cluster.\n", nullptr},
        {"assets/GL/facilities/gamma.ags.plinth", &content::GammaSheet, "background",
         "Game Gamma Outpost Assets: failed to find background in _cluster.\n", nullptr},
        {"assets/GL/facilities/boss.ags.plinth", &content::BossSheet, "bossRoomRight",
         "Game Boss Assets: failed to find right boss room background in _cluster.\n", nullptr},
        {"assets/GL/radar/radar.ags.plinth", &content::RadarSheet, "characters",
         radarCharacters, nullptr},
    };
    // clang-format on
    for (const MissingCase& row : cases)
    {
        // Labels any failure with its row, since all rows share one test.
        SCOPED_TRACE(std::string(row.path) + " without " + row.removed);
        // A new folder, capture and game for each row, so one row's replaced file or messages
        // cannot reach the next.
        ContentFolder folder;
        folder.replace(row.path, Without(row.sheet(), row.removed));
        PlinthTest::PrintCapture capture;
        assets::Game game;
        EXPECT_EQ(game.initialize(nullptr, nullptr), Plinth::PE_RESOURCE_UNAVAILABLE);
        const std::string errors = capture.text(PRINT_ERROR);
        // The set's lines, its report, the file, then the set's failure.
        EXPECT_EQ(errors.find(row.lines), 0u) << errors;
        EXPECT_NE(errors.find("Game Assets: " + std::string(row.path) + " failed validation.\n"),
                  std::string::npos)
            << errors;
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "Game Assets: failed initialization.\n"));
        // Only rows with a report compare the last PError message; here that is the first row, for
        // the surface set.
        if (row.report != nullptr)
        {
            // The report's line number is not pinned.
            std::string last = Plinth::PError::GetLastError();
            // The line number sits between the first '(' and ')'. For example,
            // '...assets_area_sets(57): ...' becomes '...assets_area_sets(0): ...', which matches
            // the row's text whatever the source line is.
            const size_t open = last.find('(');
            const size_t close = last.find(')');
            ASSERT_NE(open, std::string::npos);
            ASSERT_NE(close, std::string::npos);
            // Rebuilt rather than replaced in place: GCC 12 at -O3 warns
            // falsely (-Wrestrict) on the in-place replace.
            last = last.substr(0, open + 1) + "0" + last.substr(close);
            EXPECT_EQ(last, row.report);
        }
        ExpectAllFreed(game);
    }
}

TEST_F(AssetSetsTest, FramesOutsideTheirAtlasCountAsNotFound)
{
    ContentFolder folder;
    SpriteSheet gamma = content::GammaSheet();
    // A single frame 5 against an atlas of one sub-texture, as the expected message says, so the
    // background is reported first as outside its atlas and then as not found.
    gamma.animations[0].frames = {5};
    folder.replace("assets/GL/facilities/gamma.ags.plinth", gamma);
    SpriteSheet alpha = content::AlphaOutpostSheet();
    for (content::SheetAnimation& animation : alpha.animations)
    {
        if (animation.name == "shopBelts")
        {
            // One frame past the atlas among the valid ones is enough to fail the whole animation.
            // The message is matched only up to the atlas size, which this test does not pin.
            animation.frames.push_back(4000);
        }
    }
    folder.replace("assets/GL/facilities/alpha.ags.plinth", alpha);
    PlinthTest::PrintCapture capture;
    assets::Game game;
    // Both the gamma and the alpha errors appear, so validation goes on past the first set that
    // fails and reports each one.
    EXPECT_EQ(game.initialize(nullptr, nullptr), Plinth::PE_RESOURCE_UNAVAILABLE);
    const std::string errors = capture.text(PRINT_ERROR);
    EXPECT_NE(errors.find("Game Gamma Outpost Assets: animation \"background\" in _cluster shows "
                          "sub-texture 5, outside its atlas of 1.\n"
                          "Game Gamma Outpost Assets: failed to find background in _cluster.\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Game Outpost Assets: animation \"shopBelts\" in _cluster shows "
                          "sub-texture 4000, outside its atlas of "),
              std::string::npos)
        << errors;
    EXPECT_NE(
        errors.find("Game Outpost Assets: failed to find shop belts animation in _cluster.\n"),
        std::string::npos);
    ExpectAllFreed(game);
}

TEST_F(AssetSetsTest, ListsOfAnotherLengthAndUnknownNamesOnlyWarn)
{
    ContentFolder folder;
    SpriteSheet radar = content::RadarSheet();
    for (content::SheetAnimation& animation : radar.animations)
    {
        if (animation.name == "tileTypes")
        {
            // An extra frame gives 13 tile types where the radar expects 12.
            animation.frames.push_back(0);
        }
    }
    folder.replace("assets/GL/radar/radar.ags.plinth", radar);
    SpriteSheet gamma = content::GammaSheet();
    // An animation name the gamma set does not know, with one frame.
    gamma.animations.push_back({"sparkle", {0}});
    folder.replace("assets/GL/facilities/gamma.ags.plinth", gamma);
    PlinthTest::PrintCapture capture;
    assets::Game game;
    ASSERT_EQ(game.initialize(nullptr, nullptr), Plinth::PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    // The exact text allows only these two warnings, the gamma one before the radar one.
    EXPECT_EQ(capture.text(PRINT_WARNING),
              "Game Gamma Outpost Assets: encountered an unexpected animation in _cluster.\n"
              "Game Radar Assets: encountered an unexpected number of tile types in _cluster.\n");
    // The first twelve tile types are still mapped; the surplus frame is ignored.
    EXPECT_EQ(game.radar.tileTypeIds[11], 12);
    game.shutdown();
}

// A cluster of count effect variants.
void WriteEffectCluster(const std::filesystem::path& path, uint32_t count)
{
    // The file knows only the effect variant class. A count of 0 writes no list, which gives a
    // cluster without any effect variant.
    PlinthAssetFile::ClusterFile file = PlinthAssetFile::NewFileOfRuntimeClasses(
        {Plinth::PRendering::PEffectVariant::GetClassDescriptor()});
    if (count != 0)
    {
        file.addList("PEffectVariant", count);
    }
    // create_directories makes the folder when the path is new and does nothing when it already
    // exists.
    std::filesystem::create_directories(path.parent_path());
    PlinthAssetFile::WriteClusterFile(file, path.string());
}

TEST_F(AssetSetsTest, ShadersTakeTheFirstEffectVariantOfEachCluster)
{
    ContentFolder folder;
    // Two variants in the sprite cluster and one in the viewport cluster; the set takes the first
    // of each.
    WriteEffectCluster(folder.root() / "assets/GL/shaders/sprite.cgfx.plinth", 2);
    WriteEffectCluster(folder.root() / "assets/GL/shaders/viewport.cgfx.plinth", 1);
    assets::Shaders shaders;
    ASSERT_EQ(shaders.initialize(), Plinth::PE_NO_ERROR) << Plinth::PError::GetLastError();
    EXPECT_NE(shaders.spriteEffect, nullptr);
    EXPECT_NE(shaders.viewportEffect, nullptr);
    shaders.shutdown();
    // Shutdown clears the effect pointers as well as the clusters.
    EXPECT_EQ(shaders.spriteEffect, nullptr);
    ExpectAllFreed(shaders);

    // A viewport cluster without an effect.
    WriteEffectCluster(folder.root() / "assets/GL/shaders/viewport.cgfx.plinth", 0);
    PlinthTest::PrintCapture capture;
    // The same set is initialized again after shutdown, now with a viewport cluster that holds no
    // effect variant.
    EXPECT_EQ(shaders.initialize(), Plinth::PE_RESOURCE_UNAVAILABLE);
    // The sprite cluster still loads and only the viewport lookup fails; the exact text allows no
    // other error.
    EXPECT_EQ(capture.text(PRINT_ERROR),
              "Shaders: could not find viewport shader.\nShaders: failed initialization.\n");
    // The sprite effect found before the failure is cleared again, and every cluster is released.
    EXPECT_EQ(shaders.spriteEffect, nullptr);
    ExpectAllFreed(shaders);
}

TEST_F(AssetSetsTest, LoadingFindsTheAtlasOfItsSecondCluster)
{
    ContentFolder folder;
    // Only the effect cluster is written here; the atlas must still be found in the sample's other
    // cluster.
    WriteEffectCluster(folder.root() / "assets/GL/loading/loading.cgfx.plinth", 1);
    assets::Loading loading;
    ASSERT_EQ(loading.initialize(nullptr, nullptr), Plinth::PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    ASSERT_NE(loading.atlas, nullptr);
    ASSERT_NE(loading.atlas->m_texture, nullptr);
    EXPECT_EQ(loading.atlas->m_subTextures[0].m_uOrigin, 0.0f);
    loading.shutdown();
    EXPECT_EQ(loading.atlas, nullptr);
    ExpectAllFreed(loading);

    // Freeing a set never loaded prints nothing.
    PlinthTest::PrintCapture capture;
    // A second free of a set that is already shut down returns no error and prints nothing at any
    // level.
    EXPECT_EQ(loading.freeClusters(), Plinth::PE_NO_ERROR);
    EXPECT_EQ(capture.all(), "");
}

}  // namespace
