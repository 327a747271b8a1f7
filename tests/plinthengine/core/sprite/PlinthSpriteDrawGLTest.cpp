// Sprite collections drawn through the renderer on Mesa's software renderer
// with the tests' own sprite effect: a sprite's size, turn and place, the
// depth sort's order, 10,000 sprites from an atlas loaded from asset files
// of both byte orders and pointer widths against a golden image, and an
// edit between frames that shows in the next frame only.
//
// The golden image lies in tests/plinthengine/core/sprite/golden/. To record
// it again after an intended change, run
//   OREVAULT_UPDATE_GOLDEN=1 ctest -R SpriteDrawGLTest
// (or the test program with OREVAULT_UPDATE_GOLDEN=1) and look at the new
// image (a binary PPM) before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "SpriteAtlasFile.h"
#include "SpriteTestScene.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "support/GoldenImage.h"
#include "support/ProgramsReady.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

using namespace Plinth;
using namespace Plinth::PSprite;
using PlinthTest::SpriteTestScene;

namespace
{

constexpr uint32_t kBackground = 0xFF102040u;
constexpr int kGoldenSize = 128;
constexpr uint32_t kGoldenSprites = 10000;

uint32_t Pixel(const std::vector<uint32_t>& frame, int width, int x, int y)
{
    return frame[size_t(y) * size_t(width) + size_t(x)];
}

// A sprite of a picture of the scene's atlas.
void Place(PSpriteCollection& collection, uint32_t id, float x, float y, float size,
           uint32_t picture, float depth, float phi = 0.0f)
{
    const PlinthTest::SpritePicture rectangle = SpriteTestScene::Picture(picture);
    ASSERT_EQ(collection.setPosition(id, x, y), PE_NO_ERROR);
    ASSERT_EQ(collection.setSpriteSize(id, size, size), PE_NO_ERROR);
    ASSERT_EQ(collection.setRotation(id, phi), PE_NO_ERROR);
    ASSERT_EQ(collection.setDepth(id, depth), PE_NO_ERROR);
    ASSERT_EQ(collection.setSpriteTextureOriginNormalized(id, rectangle.u, rectangle.v),
              PE_NO_ERROR);
    ASSERT_EQ(collection.setSpriteTextureSizeNormalized(id, rectangle.width, rectangle.height),
              PE_NO_ERROR);
}

// Frames of the collections until the scene's programs are made: on a loaded
// machine they may still be compiling when a first frame is played.
::testing::AssertionResult DrawUntilProgramsMade(SpriteTestScene& scene,
                                                 const std::vector<PSpriteCollection*>& collections)
{
    return PlinthTest::DrawUntilProgramsMade([&] { return !scene.drawFrame(collections).empty(); },
                                             scene.programBindings());
}

TEST(SpriteDrawGLTest, ASpriteIsSizedTurnedAndPlacedAndTheDeepestDrawsBehind)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            SpriteTestScene scene(64, 64);
            ASSERT_TRUE(scene.isValid()) << scene.error();
            PSpriteCollection* sorted = scene.makeCollection(2, true);
            PSpriteCollection* unsorted = scene.makeCollection(2, false);
            ASSERT_NE(sorted, nullptr) << scene.error();
            ASSERT_NE(unsorted, nullptr) << scene.error();
            // Picture 0 in front (depth 5) is added before picture 1 behind
            // (depth -3): only the sort puts picture 0 on top.
            for (PSpriteCollection* collection : {sorted, unsorted})
            {
                collection->map();
                uint32_t front = 0;
                uint32_t back = 0;
                ASSERT_EQ(collection->addSprite(&front), PE_NO_ERROR);
                ASSERT_EQ(collection->addSprite(&back), PE_NO_ERROR);
                Place(*collection, front, 32, 32, 20, 0, 5.0f);
                Place(*collection, back, 32, 32, 20, 1, -3.0f);
                ASSERT_EQ(collection->unmap(), PE_NO_ERROR);
            }
            ASSERT_TRUE(DrawUntilProgramsMade(scene, {sorted}));
            const std::vector<uint32_t> sortedFrame = scene.drawFrame({sorted});
            const std::vector<uint32_t> unsortedFrame = scene.drawFrame({unsorted});
            ASSERT_EQ(sortedFrame.size(), 64u * 64u);
            ASSERT_EQ(unsortedFrame.size(), 64u * 64u);
            EXPECT_EQ(Pixel(sortedFrame, 64, 32, 32), SpriteTestScene::PictureColor(0));
            EXPECT_EQ(Pixel(unsortedFrame, 64, 32, 32), SpriteTestScene::PictureColor(1));
            EXPECT_EQ(Pixel(sortedFrame, 64, 5, 5), kBackground);

            // A 40 x 8 sprite turned a quarter turn stands upright, its centre
            // at (20, 40) with y growing upwards.
            PSpriteCollection* turned = scene.makeCollection(1, false);
            ASSERT_NE(turned, nullptr) << scene.error();
            turned->map();
            uint32_t id = 0;
            ASSERT_EQ(turned->addSprite(&id), PE_NO_ERROR);
            Place(*turned, id, 20, 40, 8, 2, 0.0f, float(M_PI / 2));
            ASSERT_EQ(turned->setSpriteSize(id, 40, 8), PE_NO_ERROR);
            ASSERT_EQ(turned->unmap(), PE_NO_ERROR);
            const std::vector<uint32_t> frame = scene.drawFrame({turned});
            ASSERT_EQ(frame.size(), 64u * 64u);
            EXPECT_NE(Pixel(frame, 64, 20, 55), kBackground);
            EXPECT_NE(Pixel(frame, 64, 20, 25), kBackground);
            EXPECT_EQ(Pixel(frame, 64, 20, 62), kBackground);
            EXPECT_EQ(Pixel(frame, 64, 35, 40), kBackground);
            EXPECT_EQ(Pixel(frame, 64, 5, 40), kBackground);
        },
        PlinthTest::kProgramsReadyLimit + std::chrono::seconds(90));
}

// Deterministic draws for the golden scene.
class Lcg
{
public:
    explicit Lcg(uint32_t seed) : m_state(seed) {}
    float next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return float(m_state >> 8) / float(1u << 24);
    }

private:
    uint32_t m_state;
};

// The golden scene's sprites, each from a picture of the loaded atlas.
void FillGoldenSprites(PSpriteCollection& collection, const PTextureAtlasInfo& atlas)
{
    Lcg random(27);
    collection.map();
    for (uint32_t i = 0; i < kGoldenSprites; ++i)
    {
        uint32_t id = 0;
        ASSERT_EQ(collection.addSprite(&id), PE_NO_ERROR);
        const float x = random.next() * kGoldenSize;
        const float y = random.next() * kGoldenSize;
        const float size = 3.0f + random.next() * 9.0f;
        const float phi = random.next() * 6.2831853f;
        const float depth = random.next() * 200.0f - 100.0f;
        const uint32_t picture = uint32_t(random.next() * 16.0f) % 16;
        const PSubTextureInfo& rectangle = atlas.m_subTextures[picture];
        ASSERT_EQ(collection.setPosition(id, x, y), PE_NO_ERROR);
        ASSERT_EQ(collection.setSpriteSize(id, size, size * 0.75f), PE_NO_ERROR);
        ASSERT_EQ(collection.setRotation(id, phi), PE_NO_ERROR);
        ASSERT_EQ(collection.setDepth(id, depth), PE_NO_ERROR);
        ASSERT_EQ(collection.setSpriteTextureOriginNormalized(id, rectangle.m_uOrigin,
                                                              rectangle.m_vOrigin),
                  PE_NO_ERROR);
        ASSERT_EQ(collection.setSpriteTextureSizeNormalized(id, rectangle.m_textureSizeX,
                                                            rectangle.m_textureSizeY),
                  PE_NO_ERROR);
    }
    ASSERT_EQ(collection.unmap(), PE_NO_ERROR);
}

TEST(SpriteDrawGLTest, TenThousandSpritesFromALoadedAtlasMatchTheGoldenImage)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            SpriteTestScene scene(kGoldenSize, kGoldenSize);
            ASSERT_TRUE(scene.isValid()) << scene.error();
            std::vector<PlinthTest::AtlasRectangle> pictures;
            for (uint32_t i = 0; i < 16; ++i)
            {
                const PlinthTest::SpritePicture picture = SpriteTestScene::Picture(i);
                pictures.push_back({picture.u, picture.v, picture.width, picture.height});
            }
            std::vector<uint32_t> first;
            for (const uint32_t width : {uint32_t(sizeof(void*)), 4u})
            {
                for (const auto order : {PlinthTest::AssetFile::ByteOrder::LITTLE,
                                         PlinthTest::AssetFile::ByteOrder::BIG})
                {
                    SCOPED_TRACE(testing::Message()
                                 << "width " << width << " big-endian "
                                 << (order == PlinthTest::AssetFile::ByteOrder::BIG));
                    PlinthTest::TempFolder folder;
                    const std::string path = folder.file("atlas.plinth");
                    PlinthTest::AssetFile::WriteClusterFile(
                        PlinthTest::SpriteAtlasFile(width, order, pictures), path);
                    PCluster* cluster = nullptr;
                    ASSERT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_NO_ERROR)
                        << PError::GetLastError();
                    PClusterObjectIterator it(*cluster, PTextureAtlasInfo::GetClassDescriptor());
                    ASSERT_FALSE(it.isDone());
                    const auto* atlas = PFromBase<PTextureAtlasInfo>(it.getObject());
                    ASSERT_EQ(atlas->m_subTextures.getCount(), 16u);

                    PSpriteCollection* collection = scene.makeCollection(kGoldenSprites, true);
                    ASSERT_NE(collection, nullptr) << scene.error();
                    FillGoldenSprites(*collection, *atlas);
                    cluster->destroy(kClusterDestroyFree);
                    ASSERT_TRUE(DrawUntilProgramsMade(scene, {collection}));
                    const std::vector<uint32_t> frame = scene.drawFrame({collection});
                    ASSERT_EQ(frame.size(), size_t(kGoldenSize) * kGoldenSize);
                    if (first.empty())
                    {
                        first = frame;
                        PlinthTest::ExpectMatchesGolden(OREVAULT_GOLDEN_DIR, "sprites10000.ppm",
                                                        frame, kGoldenSize, kGoldenSize);
                    }
                    else
                    {
                        EXPECT_EQ(frame, first);
                    }
                }
            }
        },
        PlinthTest::kProgramsReadyLimit + std::chrono::seconds(90));
}

// With two instance buffers the main thread writes the next frame's records
// while the render thread may still draw the previous frame: a sprite moved
// after a frame was recorded shows in the next frame, never in that one.
TEST(SpriteDrawGLTest, AnEditBetweenFramesShowsInTheNextFrameOnly)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            SpriteTestScene scene(kGoldenSize, kGoldenSize);
            ASSERT_TRUE(scene.isValid()) << scene.error();
            PSpriteCollection* collection = scene.makeCollection(kGoldenSprites, true);
            ASSERT_NE(collection, nullptr) << scene.error();
            ASSERT_EQ(collection->setBufferCount(2), PE_NO_ERROR);
            PTextureAtlasInfo atlas;
            ASSERT_EQ(atlas.m_subTextures.resize(16), PE_NO_ERROR);
            for (uint32_t i = 0; i < 16; ++i)
            {
                const PlinthTest::SpritePicture picture = SpriteTestScene::Picture(i);
                atlas.m_subTextures[i].m_uOrigin = picture.u;
                atlas.m_subTextures[i].m_vOrigin = picture.v;
                atlas.m_subTextures[i].m_textureSizeX = picture.width;
                atlas.m_subTextures[i].m_textureSizeY = picture.height;
            }
            FillGoldenSprites(*collection, atlas);
            ASSERT_TRUE(DrawUntilProgramsMade(scene, {collection}));
            const std::vector<uint32_t> before = scene.drawFrame({collection});

            // Frame 1 is recorded and handed over, not waited for; then
            // sprite 0 moves to the middle, in front of all, white.
            std::vector<uint32_t> frame1;
            std::vector<uint32_t> frame2;
            ASSERT_EQ(scene.recordFrame({collection}, &frame1), PE_NO_ERROR);
            PSpriteAttributes* moved = nullptr;
            collection->map();
            ASSERT_EQ(collection->getSpriteAttributes(0, &moved), PE_NO_ERROR);
            const float oldX = moved->m_posX;
            const float oldY = moved->m_posY;
            Place(*collection, 0, 64, 64, 24, 7, 1000.0f);
            ASSERT_EQ(collection->unmap(), PE_NO_ERROR);
            ASSERT_EQ(scene.recordFrame({collection}, &frame2), PE_NO_ERROR);
            scene.sync();

            ASSERT_EQ(frame1.size(), before.size());
            ASSERT_EQ(frame2.size(), before.size());
            EXPECT_EQ(frame1, before);
            EXPECT_EQ(Pixel(frame2, kGoldenSize, 64, 64), SpriteTestScene::PictureColor(7));
            // Nothing else changed: only pixels near the sprite's old and new
            // places differ.
            size_t changed = 0;
            for (int y = 0; y < kGoldenSize; ++y)
            {
                for (int x = 0; x < kGoldenSize; ++x)
                {
                    if (Pixel(frame2, kGoldenSize, x, y) == Pixel(before, kGoldenSize, x, y))
                    {
                        continue;
                    }
                    ++changed;
                    const float nearNew = std::hypot(float(x) - 64.0f, float(y) - 64.0f);
                    const float nearOld = std::hypot(float(x) - oldX, float(y) - oldY);
                    EXPECT_TRUE(nearNew < 18.0f || nearOld < 10.0f) << x << ", " << y;
                }
            }
            EXPECT_GT(changed, 400u);
        },
        PlinthTest::kProgramsReadyLimit + std::chrono::seconds(90));
}

}  // namespace
