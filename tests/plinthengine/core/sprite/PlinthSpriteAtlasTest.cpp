// Atlases and animations: defaults, frames added by script, names, arrays of
// pictures that grow and shrink, and the three classes loaded from
// writer-made asset files in both byte orders and both pointer widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Geometry/PlinthUtilityGeometry.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "SpriteAtlasFile.h"
#include "rendering/PlinthResourceClasses.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "sprite/PlinthUtilitySprite.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"

using namespace Plinth;
using namespace Plinth::PSprite;
using namespace PlinthTest::AssetFile;

namespace
{

class SpriteAtlasTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        GetStringClassDescriptor()->declare();
        PSerialization::RegisterSerializationModule().initialize();
        PRendering::DeclareResourceClasses();
        static PGeometry::PUtilityGeometry s_geometry;
        s_geometry.initialize();
        PSprite::RegisterSpriteModule().initialize();
    }
};

// A default picture has a null name, origin (0, 0) and size (1, 1) in texture units, so it spans
// the whole texture; a default atlas has no texture and an empty picture array.
TEST_F(SpriteAtlasTest, DefaultsCoverTheWholeTexture)
{
    const PSubTextureInfo picture;
    EXPECT_EQ(picture.m_name.c_str(), nullptr);
    EXPECT_EQ(picture.m_uOrigin, 0.0f);
    EXPECT_EQ(picture.m_vOrigin, 0.0f);
    EXPECT_EQ(picture.m_textureSizeX, 1.0f);
    EXPECT_EQ(picture.m_textureSizeY, 1.0f);
    const PTextureAtlasInfo atlas;
    EXPECT_EQ(atlas.m_texture, nullptr);
    EXPECT_EQ(atlas.m_subTextures.getCount(), 0u);
}

// Frames are appended in call order and may repeat: adding 7, 7, 2 keeps all three entries in that
// order.
TEST_F(SpriteAtlasTest, AnimationsGrowFrameByFrameAndKeepTheirName)
{
    PSpriteAnimationInfo animation;
    EXPECT_EQ(animation.getSubTextureCount(), 0u);
    for (uint32_t id : {7u, 7u, 2u})
    {
        ASSERT_EQ(animation.addSubTextureID(id), PE_NO_ERROR);
    }
    ASSERT_EQ(animation.getSubTextureCount(), 3u);
    EXPECT_EQ(animation.m_subTextureIDs[0], 7u);
    EXPECT_EQ(animation.m_subTextureIDs[1], 7u);
    EXPECT_EQ(animation.m_subTextureIDs[2], 2u);

    animation.setName("backgroundLeft");
    // Handing setName the buffer it already owns checks that setting a name from its own text
    // leaves the text intact.
    animation.setName(animation.m_name.c_str());  // its own text
    EXPECT_STREQ(animation.m_name.c_str(), "backgroundLeft");
    // Each of these methods is found by name on the class descriptor, which is how callers outside
    // C++ reach them.
    for (const char* method : {"addSubTextureID", "setName", "getSubTextureCount"})
    {
        EXPECT_NE(PSpriteAnimationInfo::GetClassDescriptor()->findMethod(method), nullptr);
    }
    // A null name leaves c_str() null rather than pointing at any text.
    animation.setName(nullptr);
    EXPECT_EQ(animation.m_name.c_str(), nullptr);

    // A copy owns copies of the name and the frames.
    animation.setName("walk");
    // The copy must hold its own name buffer and frame storage, so the pointers differ while the
    // contents match.
    const PSpriteAnimationInfo copy = animation;
    EXPECT_NE(copy.m_name.c_str(), animation.m_name.c_str());
    EXPECT_STREQ(copy.m_name.c_str(), "walk");
    EXPECT_NE(copy.m_subTextureIDs.getElements(), animation.m_subTextureIDs.getElements());
    EXPECT_EQ(copy.m_subTextureIDs[2], 2u);
}

// resizeWithPreserve keeps the leading elements, default-builds any new ones, and on shrinking
// keeps only the front.
TEST_F(SpriteAtlasTest, PictureArraysKeepTheirElementsWhenResized)
{
    PArray<PSubTextureInfo, 4> pictures;
    ASSERT_EQ(pictures.resize(2), PE_NO_ERROR);
    pictures[0].m_name.set("a");
    pictures[1].m_name.set("b");
    pictures[1].m_uOrigin = 0.5f;
    // Growing from 2 to 4 keeps slots 0 and 1 with their edits; slots 2 and 3 come out as default
    // pictures with a null name and size 1.
    ASSERT_EQ(pictures.resizeWithPreserve(4), PE_NO_ERROR);
    EXPECT_STREQ(pictures[0].m_name.c_str(), "a");
    EXPECT_STREQ(pictures[1].m_name.c_str(), "b");
    EXPECT_EQ(pictures[1].m_uOrigin, 0.5f);
    EXPECT_EQ(pictures[3].m_name.c_str(), nullptr);
    EXPECT_EQ(pictures[3].m_textureSizeX, 1.0f);
    // Shrinking to 1 drops slots 1 to 3 and leaves slot 0 as it was.
    ASSERT_EQ(pictures.resizeWithPreserve(1), PE_NO_ERROR);
    ASSERT_EQ(pictures.getCount(), 1u);
    EXPECT_STREQ(pictures[0].m_name.c_str(), "a");
}

// ---------------------------------------------------------------------------
// Loading

ClusterFile AddNamedPicturesAndAnimation(ClusterFile& file, const ClassLayout& picture,
                                         const ClassLayout& animation, uint32_t atlases);

// A file of one atlas with three pictures in its array, two named pictures of
// their own and an animation of frames 2, 0, 1 over the atlas. A file of
// another pointer width has the array's pictures rebuilt one by one.
ClusterFile AtlasFile(uint32_t width, ByteOrder order)
{
    // Three pictures side by side at u = 0, 0.25 and 0.5, each 0.25 wide, starting at v = 0.5 and
    // 0.5 high.
    std::vector<PlinthTest::AtlasRectangle> pictures;
    for (uint32_t i = 0; i < 3; ++i)
    {
        pictures.push_back({0.25f * float(i), 0.5f, 0.25f, 0.5f});
    }
    // The layouts of both picture classes are read back from the file just written, so the added
    // lists use the member offsets that file declares.
    ClusterFile file = PlinthTest::SpriteAtlasFile(width, order, pictures);
    const ClassLayout picture = *file.findClass("PSubTextureInfo");
    const ClassLayout animation = *file.findClass("PSpriteAnimationInfo");
    // The last argument is the list index of the atlas, which the animation's pointer fixup
    // targets.
    return AddNamedPicturesAndAnimation(file, picture, animation, 0);
}

ClusterFile AddNamedPicturesAndAnimation(ClusterFile& file, const ClassLayout& picture,
                                         const ClassLayout& animation, uint32_t atlases)
{
    // addList returns the index of a new list holding that many objects of the named class.
    const uint32_t named = file.addList("PSubTextureInfo", 2);
    const uint32_t animations = file.addList("PSpriteAnimationInfo", 1);
    const char* names[2] = {"grass", "rock"};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const std::vector<uint8_t> text = NameData(names[i]);
        // The name's bytes are appended to the list's own data; the fixup then points object i's
        // m_name at them, with the text's length.
        const uint32_t at = file.lists[named].appendArray(text.data(), uint32_t(text.size()), 1, 2);
        file.lists[named].arrayFixups.push_back(
            {OffsetForm(picture.findMember("m_name")->offset), i, uint32_t(text.size()), at});
        // The sizes come out as 0.125 for "grass" and 0.25 for "rock", which the loading test
        // checks on the second picture.
        file.set(named, i, "m_textureSizeX", 0.125f * float(i + 1));
    }

    const std::vector<uint8_t> text = NameData("backgroundLeft");
    const uint32_t nameAt =
        file.lists[animations].appendArray(text.data(), uint32_t(text.size()), 1, 2);
    file.lists[animations].arrayFixups.push_back(
        {OffsetForm(animation.findMember("m_name")->offset), 0, uint32_t(text.size()), nameAt});
    const uint32_t frames[3] = {2, 0, 1};
    // The frames are stored as 4-byte elements, one per frame.
    const uint32_t framesAt = file.lists[animations].appendArray(frames, 3, 4, 4);
    // This fixup names its member by member index, where the name fixups above use OffsetForm of
    // the member's offset.
    file.lists[animations].arrayFixups.push_back(
        {file.getMemberIndex("PSpriteAnimationInfo", "m_subTextureIDs"), 0, 3, framesAt});
    // This pointer fixup makes object 0's m_textureAtlasInfo point at object 0 of the atlas list.
    file.lists[animations].pointerFixups.push_back(
        {file.getMemberIndex("PSpriteAnimationInfo", "m_textureAtlasInfo"), 0, 0, atlases, 0, 0,
         PSerialization::PBinary::PInternal::kNoUserFixup});
    return file;
}

// Collects every object of class T that the cluster iterator visits, in visiting order; the
// loading test indexes the results in the order the file lists them.
template <class T>
std::vector<T*> ObjectsOf(PCluster& cluster)
{
    std::vector<T*> objects;
    for (PClusterObjectIterator it(cluster, T::GetClassDescriptor()); !it.isDone(); it.advance())
    {
        objects.push_back(PFromBase<T>(it.getObject()));
    }
    return objects;
}

TEST_F(SpriteAtlasTest, AtlasesAndAnimationsLoadFromAssetFiles)
{
    // One pass uses the build's own pointer width and one uses 4 bytes, each in both byte orders;
    // on a build with 4-byte pointers both widths are the same.
    for (const uint32_t width : {uint32_t(sizeof(void*)), 4u})
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(testing::Message()
                         << "width " << width << " big-endian " << (order == ByteOrder::BIG));
            PlinthTest::TempFolder folder;
            const std::string path = folder.file("sprites.plinth");
            // The file is written to disk and loaded back; a successful load sets cluster.
            WriteClusterFile(AtlasFile(width, order), path);
            PCluster* cluster = nullptr;
            ASSERT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_NO_ERROR)
                << PError::GetLastError();
            const auto atlases = ObjectsOf<PTextureAtlasInfo>(*cluster);
            const auto named = ObjectsOf<PSubTextureInfo>(*cluster);
            const auto animations = ObjectsOf<PSpriteAnimationInfo>(*cluster);
            ASSERT_EQ(atlases.size(), 1u);
            ASSERT_EQ(named.size(), 2u);
            ASSERT_EQ(animations.size(), 1u);

            const PTextureAtlasInfo& atlas = *atlases[0];
            // The file gives the atlas no texture, so the loaded pointer stays null.
            EXPECT_EQ(atlas.m_texture, nullptr);
            ASSERT_EQ(atlas.m_subTextures.getCount(), 3u);
            for (uint32_t i = 0; i < atlas.m_subTextures.getCount(); ++i)
            {
                // The array's pictures got no name fixup, so each loaded name is null.
                EXPECT_EQ(atlas.m_subTextures[i].m_name.c_str(), nullptr);
                EXPECT_EQ(atlas.m_subTextures[i].m_uOrigin, 0.25f * float(i));
                EXPECT_EQ(atlas.m_subTextures[i].m_vOrigin, 0.5f);
                EXPECT_EQ(atlas.m_subTextures[i].m_textureSizeX, 0.25f);
                EXPECT_EQ(atlas.m_subTextures[i].m_textureSizeY, 0.5f);
            }
            EXPECT_STREQ(named[0]->m_name.c_str(), "grass");
            EXPECT_STREQ(named[1]->m_name.c_str(), "rock");
            // Picture 1 was written with 0.125 × (1 + 1) = 0.25.
            EXPECT_EQ(named[1]->m_textureSizeX, 0.25f);

            const PSpriteAnimationInfo& animation = *animations[0];
            EXPECT_STREQ(animation.m_name.c_str(), "backgroundLeft");
            // The pointer fixup must resolve to the atlas object that was loaded in the same
            // cluster.
            EXPECT_EQ(animation.m_textureAtlasInfo, &atlas);
            ASSERT_EQ(animation.getSubTextureCount(), 3u);
            EXPECT_EQ(animation.m_subTextureIDs[0], 2u);
            EXPECT_EQ(animation.m_subTextureIDs[2], 1u);
            // A frame turns into its picture through the atlas.
            EXPECT_EQ(atlas.m_subTextures[animation.m_subTextureIDs[0]].m_uOrigin, 0.5f);
            // The cluster is freed on each pass, before that pass's temporary folder goes away.
            cluster->destroy(kClusterDestroyFree);
        }
    }
}

// Pictures of another layout are rebuilt once per array fixup into room the
// list sets aside from its own bytes; a file that hands one run of pictures
// to arrays again and again asks for more than its bytes hold and is refused.
TEST_F(SpriteAtlasTest, PicturesSharedByManyArraysOfANarrowFileAreRefused)
{
    // The file starts from the atlas file with 4-byte pointers. Its single array fixup is then
    // copied three times, so four arrays claim the same run of pictures.
    ClusterFile file = AtlasFile(4, ByteOrder::LITTLE);
    const uint32_t atlases = 0;
    ASSERT_EQ(file.lists[atlases].arrayFixups.size(), 1u);
    for (int i = 0; i < 3; ++i)
    {
        file.lists[atlases].arrayFixups.push_back(file.lists[atlases].arrayFixups[0]);
    }
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("shared.plinth");
    WriteClusterFile(file, path);
    PCluster* cluster = nullptr;
    // The load fails as corrupt data and returns no cluster. The error text names the shortage of
    // room.
    EXPECT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_CORRUPT_DATA);
    EXPECT_EQ(cluster, nullptr);
    EXPECT_NE(std::string(PError::GetLastError()).find("have no room to be rebuilt"),
              std::string::npos)
        << PError::GetLastError();
}

}  // namespace
