// Asset files with GL platform data, loaded after the engine's own start-up:
// start-up joins the geometry and rendering modules' classes into the GL
// loader's table and installs the loader, so that a whole file's index and
// vertex blocks, mesh segments, 2-D textures and sampler states take their
// data on Mesa's software renderer; a file whose objects claim more than its
// data holds fails and leaves no buffer mapped.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Engine/PlinthEngine.h"
#include "Geometry/PlinthMesh.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthType.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthPlatformLoaderGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

namespace
{

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using PGeometry::PDataBlockGL;
using PGeometry::PIndexDataBlockGL;
using PGeometry::PMeshSegment;
using PPlatform::PPlatformDataClassesGL;
using PPlatform::PPlatformLoaderGL;
using PRendering::PRenderContextLock;
using PRendering::PRenderInterfaceGL;
using PRendering::PSamplerState;
using PRendering::PTexture2D;
using PRendering::PTexture3D;
using PRendering::PTextureCubeMap;
using PSerialization::PBinary::PClusterHeader;
using PSerialization::PBinary::PPlatformDataLoader;
namespace Format = PSerialization::PBinary::PInternal;

uint32_t OffsetOf(const PClassDescriptor* descriptor, const char* member)
{
    const PClassDataMember* found = descriptor->findDataMember(member);
    EXPECT_NE(found, nullptr) << member;
    return found != nullptr ? uint32_t(found->m_offset) : 0;
}

// The file's platform data: the index block's six indices, then the
// segment's two; three vertices of two floats; a 4 x 2 RGBA8 image and its
// 2 x 1 second level.
const std::vector<uint8_t> kIndexData = {0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 0, 0, 1, 0, 2, 0};
const std::vector<uint8_t> kVertexData = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63};

std::vector<uint8_t> ImageLevel(uint32_t bytes, uint8_t first)
{
    std::vector<uint8_t> level(bytes);
    for (uint32_t i = 0; i < bytes; ++i)
    {
        level[i] = uint8_t(first + 3 * i);
    }
    return level;
}

const std::vector<uint8_t> kLevel0 = ImageLevel(4 * 2 * 4, 1);
const std::vector<uint8_t> kLevel1 = ImageLevel(2 * 1 * 4, 200);
// A 2 x 2 x 2 volume and a cube map of 1 x 1 faces, one level each.
const std::vector<uint8_t> kVolume = ImageLevel(2 * 2 * 2 * 4, 50);
const std::vector<uint8_t> kCubeFaces = ImageLevel(6 * 4, 90);

// Where the objects lie in the file.
enum FileList : uint32_t
{
    INDEX_BLOCKS,
    VERTEX_BLOCKS,
    SEGMENTS,
    TEXTURES,
    SAMPLERS,
    VOLUMES,
    CUBE_MAPS,
};

// Writes a value into an object at a byte offset.
template <typename T>
void Put(ClusterFile& file, uint32_t list, uint32_t offset, T value)
{
    std::memcpy(file.lists[list].objects.data() + offset, &value, sizeof(T));
}

// An index block, a vertex block, a mesh segment drawing that vertex block
// with indices of its own, a texture with two levels, a sampler state, a
// volume texture and a cube map.
ClusterFile MakeGeometryFile()
{
    PClassDescriptor* const indexClass = PIndexDataBlockGL::GetClassDescriptor();
    PClassDescriptor* const vertexClass = PDataBlockGL::GetClassDescriptor();
    PClassDescriptor* const segmentClass = PMeshSegment::GetClassDescriptor();
    ClusterFile file = NewFileOfRuntimeClasses(
        {indexClass, vertexClass, segmentClass, PTexture2D::GetClassDescriptor(),
         PSamplerState::GetClassDescriptor(), PTexture3D::GetClassDescriptor(),
         PTextureCubeMap::GetClassDescriptor()});
    for (const char* name : {"PIndexDataBlockGL", "PDataBlockGL", "PMeshSegment", "PTexture2D",
                             "PSamplerState", "PTexture3D", "PTextureCubeMap"})
    {
        file.addList(name, 1);
    }

    file.set(INDEX_BLOCKS, 0, "m_elementCount", uint32_t(6));
    file.set(INDEX_BLOCKS, 0, "m_type", uint8_t(PTYPEID_INDEX16));
    file.set(INDEX_BLOCKS, 0, "m_maximumIndex", uint32_t(2));
    file.set(INDEX_BLOCKS, 0, "m_dataSize", uint32_t(12));

    file.set(VERTEX_BLOCKS, 0, "m_stride", uint32_t(8));
    file.set(VERTEX_BLOCKS, 0, "m_elementCount", uint32_t(3));
    file.set(VERTEX_BLOCKS, 0, "m_dataSize", uint32_t(24));

    file.set(SEGMENTS, 0, "m_primitiveType", uint32_t(2));
    const uint32_t indices = OffsetOf(segmentClass, "m_indexData");
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_elementCount"), uint32_t(2));
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_type"), uint8_t(PTYPEID_INDEX16));
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_dataSize"), uint32_t(4));
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_offsetInIndexBuffer"), uint32_t(12));
    // Its indices are 1 and 2; a loaded block's indices must lie in its range.
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_minimumIndex"), uint32_t(1));
    Put(file, SEGMENTS, indices + OffsetOf(indexClass, "m_maximumIndex"), uint32_t(2));
    // The segment's vertex blocks are the file's one block.
    file.lists[SEGMENTS].pointerFixups.push_back(
        {file.getMemberIndex("PMeshSegmentGL", "m_vertexData"), 0, 0, VERTEX_BLOCKS, 0, 1,
         Format::kNoUserFixup});

    file.userFixups.push_back({"PTextureFormatBase", false, NameData("RGBA8"), {}, {}});
    for (const uint32_t list : {TEXTURES, VOLUMES, CUBE_MAPS})
    {
        file.lists[list].pointerFixups.push_back(
            {file.getMemberIndex("PTextureCommonBase", "m_format"), 0, 0, 0, 0, 0, 0});
        // The levels come from the file rather than from GL's generation.
        file.set(list, 0, "m_textureFlags", int32_t(0));
    }
    file.set(TEXTURES, 0, "m_width", uint32_t(4));
    file.set(TEXTURES, 0, "m_height", uint32_t(2));
    file.set(TEXTURES, 0, "m_mipmapCount", uint32_t(1));
    file.set(TEXTURES, 0, "m_maxMipLevel", uint32_t(1));
    file.set(VOLUMES, 0, "m_width", uint32_t(2));
    file.set(VOLUMES, 0, "m_height", uint32_t(2));
    file.set(VOLUMES, 0, "m_depth", uint32_t(2));
    file.set(CUBE_MAPS, 0, "m_size", uint32_t(1));

    file.indexData = kIndexData;
    file.vertexData = kVertexData;
    file.imageData = kLevel0;
    for (const std::vector<uint8_t>* image : {&kLevel1, &kVolume, &kCubeFaces})
    {
        file.imageData.insert(file.imageData.end(), image->begin(), image->end());
    }
    file.maxTextureBufferSize = uint32_t(kLevel0.size());
    return file;
}

template <class T>
T* OnlyObject(const PCluster& cluster)
{
    PClusterObjectIterator it(cluster, T::GetClassDescriptor());
    return it.isDone() ? nullptr : PFromBase<T>(it.getObject());
}

// Passes every call on to the installed loader, noting the buffers the
// cluster was given, so that a test can look at them after a failed load
// has destroyed its cluster.
class BufferWatch final : public PPlatformDataLoader
{
public:
    explicit BufferWatch(PPlatformDataLoader* loader) : m_loader(loader) {}

    PResult allocateDataForPlatform(PCluster* cluster, const PClusterHeader& header) override
    {
        const PResult result = m_loader->allocateDataForPlatform(cluster, header);
        m_indexBuffer = cluster->getIndexBuffer();
        m_vertexBuffer = cluster->getVertexBuffer();
        return result;
    }
    PResult readDataForPlatform(PSerialization::PStreamReader& stream, PCluster* cluster) override
    {
        return m_loader->readDataForPlatform(stream, cluster);
    }
    void unmapData() override { m_loader->unmapData(); }

    uint32_t m_indexBuffer = 0;
    uint32_t m_vertexBuffer = 0;

private:
    PPlatformDataLoader* m_loader;
};

// The engine started as the application starts it, with the render
// interface on a test window.
class PlatformLoaderWiringTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        ASSERT_EQ(InitializeEngine(), PE_NO_ERROR) << PError::GetLastError();
        PRenderContextLock lock;
        const PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);
    }
    void TearDown() override
    {
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
        }
        {
            PRenderContextLock lock;
            PRenderInterfaceGL::getInstance().terminate();
            PRendering::PGLStateCache = PRendering::PGLStateCacheRecord{};
        }
        TerminateEngine();
    }

    PResult load(const ClusterFile& file)
    {
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("geometry.plinth");
        WriteClusterFile(file, path);
        return PCluster::LoadAssetFile(&m_cluster, path.c_str());
    }

    static std::vector<uint8_t> BufferBytes(GLenum target, GLuint buffer, size_t size)
    {
        PRenderContextLock lock;
        std::vector<uint8_t> bytes(size);
        glBindBuffer(target, buffer);
        glGetBufferSubData(target, 0, GLsizeiptr(size), bytes.data());
        glBindBuffer(target, 0);
        PRenderInterfaceGL::getInstance().bindVertexBuffer(0);
        PRenderInterfaceGL::getInstance().bindIndexBuffer(0);
        return bytes;
    }

    static bool IsMapped(GLenum target, GLuint buffer)
    {
        PRenderContextLock lock;
        GLint mapped = GL_TRUE;
        glBindBuffer(target, buffer);
        glGetBufferParameteriv(target, GL_BUFFER_MAPPED, &mapped);
        glBindBuffer(target, 0);
        PRenderInterfaceGL::getInstance().bindVertexBuffer(0);
        PRenderInterfaceGL::getInstance().bindIndexBuffer(0);
        return mapped != GL_FALSE;
    }

    // One level of a texture bound to target, read from image (the target
    // itself, or a cube map's face).
    static std::vector<uint8_t> TextureLevel(GLenum target, GLenum image, GLuint texture,
                                             GLint level, size_t size)
    {
        PRenderContextLock lock;
        std::vector<uint8_t> bytes(size);
        glBindTexture(target, texture);
        glGetTexImage(image, level, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(target, 0);
        return bytes;
    }

    PlinthTest::GLTestContext m_gl{32, 32};
    PCluster* m_cluster = nullptr;
};

TEST_F(PlatformLoaderWiringTest, AWholeFileGivesEveryObjectItsData)
{
    ASSERT_EQ(load(MakeGeometryFile()), PE_NO_ERROR) << PError::GetLastError();
    const GLuint indexBuffer = m_cluster->getIndexBuffer();
    const GLuint vertexBuffer = m_cluster->getVertexBuffer();
    ASSERT_NE(indexBuffer, 0u);
    ASSERT_NE(vertexBuffer, 0u);
    EXPECT_EQ(BufferBytes(GL_ELEMENT_ARRAY_BUFFER, indexBuffer, kIndexData.size()), kIndexData);
    EXPECT_EQ(BufferBytes(GL_ARRAY_BUFFER, vertexBuffer, kVertexData.size()), kVertexData);
    EXPECT_FALSE(IsMapped(GL_ELEMENT_ARRAY_BUFFER, indexBuffer));
    EXPECT_FALSE(IsMapped(GL_ARRAY_BUFFER, vertexBuffer));

    const PIndexDataBlockGL* indices = OnlyObject<PIndexDataBlockGL>(*m_cluster);
    const PDataBlockGL* vertices = OnlyObject<PDataBlockGL>(*m_cluster);
    const PMeshSegment* segment = OnlyObject<PMeshSegment>(*m_cluster);
    ASSERT_NE(indices, nullptr);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(segment, nullptr);
    EXPECT_TRUE(indices->isAllocated());
    EXPECT_EQ(indices->getGLBuffer(0), indexBuffer);
    EXPECT_TRUE(vertices->isAllocated());
    EXPECT_EQ(vertices->getGLBuffer(0), vertexBuffer);
    // The segment's own index block, and the vertex block it shares with
    // the file's list.
    EXPECT_TRUE(segment->m_indexData.isAllocated());
    EXPECT_EQ(segment->m_indexData.getGLBuffer(0), indexBuffer);
    EXPECT_EQ(segment->m_indexData.m_offsetInIndexBuffer, 12u);
    ASSERT_EQ(segment->m_vertexData.getCount(), 1u);
    EXPECT_EQ(&segment->m_vertexData[0], vertices);

    const PTexture2D* texture = OnlyObject<PTexture2D>(*m_cluster);
    ASSERT_NE(texture, nullptr);
    const GLuint textureName = texture->getGLName(0);
    ASSERT_NE(textureName, 0u);
    EXPECT_EQ(texture->getTarget(), static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(TextureLevel(GL_TEXTURE_2D, GL_TEXTURE_2D, textureName, 0, kLevel0.size()), kLevel0);
    EXPECT_EQ(TextureLevel(GL_TEXTURE_2D, GL_TEXTURE_2D, textureName, 1, kLevel1.size()), kLevel1);

    const PTexture3D* volume = OnlyObject<PTexture3D>(*m_cluster);
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->getGLName(0), 0u);
    EXPECT_EQ(TextureLevel(GL_TEXTURE_3D, GL_TEXTURE_3D, volume->getGLName(0), 0, kVolume.size()),
              kVolume);
    const PTextureCubeMap* cube = OnlyObject<PTextureCubeMap>(*m_cluster);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(cube->getGLName(0), 0u);
    for (uint32_t face = 0; face < 6; ++face)
    {
        EXPECT_EQ(
            TextureLevel(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                         cube->getGLName(0), 0, 4),
            std::vector<uint8_t>(kCubeFaces.begin() + 4 * face, kCubeFaces.begin() + 4 * face + 4))
            << "face " << face;
    }

    const PSamplerState* sampler = OnlyObject<PSamplerState>(*m_cluster);
    ASSERT_NE(sampler, nullptr);
    EXPECT_TRUE(sampler->isBound());
    ASSERT_NE(sampler->getGLName(), 0u);
    {
        PRenderContextLock lock;
        EXPECT_EQ(glIsSampler(sampler->getGLName()), GL_TRUE);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Counts the GL objects the loader has textures make, passing each call on.
int g_texturesMade = 0;
PResult (*g_makeTexture)(PBase*) = nullptr;
PResult CountedMakeTexture(PBase* texture)
{
    ++g_texturesMade;
    return g_makeTexture(texture);
}

// A texture whose dimensions the file's images cannot fill is refused before
// its GL objects are made, so a small damaged file does not have the driver
// make gigabytes of storage first.
TEST_F(PlatformLoaderWiringTest, ATextureLargerThanTheFilesImagesIsRefusedBeforeItsStorage)
{
    ClusterFile file = MakeGeometryFile();
    file.set(TEXTURES, 0, "m_width", uint32_t(16384));
    file.set(TEXTURES, 0, "m_height", uint32_t(16384));
    file.set(TEXTURES, 0, "m_mipmapCount", uint32_t(14));
    const PPlatformDataClassesGL* const installed = PPlatformLoaderGL::GetPlatformDataClasses();
    ASSERT_NE(installed, nullptr);
    PPlatformDataClassesGL counted = *installed;
    g_makeTexture = counted.m_textures[0].m_createGLObject;
    ASSERT_NE(g_makeTexture, nullptr);
    counted.m_textures[0].m_createGLObject = &CountedMakeTexture;
    g_texturesMade = 0;
    PPlatformLoaderGL::SetPlatformDataClasses(&counted);
    PResult result;
    {
        PlinthTest::PrintCapture capture;
        result = load(file);
    }
    PPlatformLoaderGL::SetPlatformDataClasses(installed);
    EXPECT_EQ(result, PE_CORRUPT_DATA);
    EXPECT_EQ(m_cluster, nullptr);
    // The file is named, with its path.
    EXPECT_NE(
        std::string(PError::GetLastError()).find("Texture level 0 of 1073741824 bytes in file '/"),
        std::string::npos)
        << PError::GetLastError();
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("/geometry.plinth' is larger than the file's largest image (32 bytes)"),
              std::string::npos)
        << PError::GetLastError();
    EXPECT_EQ(g_texturesMade, 0);

    // The whole file makes its texture through the same call.
    g_texturesMade = 0;
    PPlatformLoaderGL::SetPlatformDataClasses(&counted);
    result = load(MakeGeometryFile());
    PPlatformLoaderGL::SetPlatformDataClasses(installed);
    EXPECT_EQ(result, PE_NO_ERROR) << PError::GetLastError();
    EXPECT_EQ(g_texturesMade, 1);
}

struct DamageCase
{
    const char* name;
    std::function<void(ClusterFile&)> damage;
    PResult expected;
    const char* report;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

// clang-format off
const DamageCase kDamageCases[] = {
    // Blocks whose bytes reach past the file's 16 index and 24 vertex bytes.
    {"IndexBlockPastItsBuffer",
     [](ClusterFile& f) { f.set(INDEX_BLOCKS, 0, "m_offsetInIndexBuffer", uint32_t(6)); },
     PE_CORRUPT_DATA, "Data block of 12 bytes at offset 6 lies outside its 16 byte buffer"},
    {"SegmentIndicesPastTheirBuffer",
     [](ClusterFile& f)
     {
         Put(f, SEGMENTS,
             OffsetOf(PMeshSegment::GetClassDescriptor(), "m_indexData") +
                 OffsetOf(PIndexDataBlockGL::GetClassDescriptor(), "m_dataSize"),
             uint32_t(0xFFFFFFF8));
     },
     PE_CORRUPT_DATA, "lies outside its 16 byte buffer"},
    // An index past the block's declared maximum would be drawn from vertices
    // no draw checks.
    {"IndexPastItsBlocksMaximum",
     [](ClusterFile& f) { f.set(INDEX_BLOCKS, 0, "m_maximumIndex", uint32_t(1)); },
     PE_CORRUPT_DATA, "Index 2 (2) of an index data block lies outside its range 0 to 1"},
    {"VertexBlockPastItsBuffer",
     [](ClusterFile& f) { f.set(VERTEX_BLOCKS, 0, "m_dataSize", uint32_t(25)); },
     PE_CORRUPT_DATA, "Data block of 25 bytes at offset 0 lies outside its 24 byte buffer"},
    // More levels than a 4 x 2 texture has: no level is read into a texture
    // without GL objects.
    {"MipCountBeyondTheTexture",
     [](ClusterFile& f) { f.set(TEXTURES, 0, "m_mipmapCount", uint32_t(3)); },
     PE_OUT_OF_RANGE, "A mipmap count of 3 does not fit a largest dimension of 4"},
    // A chain whose level 0 has no depth grows at level 1, where the halving
    // stops at 1: its 64 bytes do not fit the file's 32-byte largest image.
    {"VolumeLevelLargerThanItsFirst",
     [](ClusterFile& f)
     {
         f.set(VOLUMES, 0, "m_width", uint32_t(8));
         f.set(VOLUMES, 0, "m_height", uint32_t(8));
         f.set(VOLUMES, 0, "m_depth", uint32_t(0));
         f.set(VOLUMES, 0, "m_mipmapCount", uint32_t(1));
         // The file holds the level's bytes; only the buffer is too small.
         f.imageData.resize(f.imageData.size() + 64);
     },
     PE_CORRUPT_DATA, "Texture level 1 of 64 bytes in file '"},
    // Storage past GL's limit is never asked of the driver, even when the
    // file holds the texture's bytes.
    {"TextureLargerThanGLAllows",
     [](ClusterFile& f)
     {
         f.set(TEXTURES, 0, "m_width", uint32_t(1));
         f.set(TEXTURES, 0, "m_height", uint32_t(65536));
         f.maxTextureBufferSize = 65536 * 4;
         f.imageData.resize(f.maxTextureBufferSize);
     },
     PE_OUT_OF_RANGE, "A largest dimension of 65536 is more than GL allows"},
};
// clang-format on

class PlatformLoaderWiringDamage : public PlatformLoaderWiringTest,
                                   public testing::WithParamInterface<DamageCase>
{
};

TEST_P(PlatformLoaderWiringDamage, FailsCleanlyAndLeavesNothingMapped)
{
    const DamageCase& c = GetParam();
    ClusterFile file = MakeGeometryFile();
    c.damage(file);
    PPlatformDataLoader* const installed = PSerialization::PBinary::GetPlatformDataLoader();
    ASSERT_NE(installed, nullptr);
    BufferWatch watch(installed);
    PSerialization::PBinary::SetPlatformDataLoader(&watch);
    PResult result;
    {
        PlinthTest::PrintCapture capture;
        result = load(file);
    }
    PSerialization::PBinary::SetPlatformDataLoader(installed);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(m_cluster, nullptr);
    EXPECT_NE(std::string(PError::GetLastError()).find(c.report), std::string::npos)
        << PError::GetLastError();
    ASSERT_NE(watch.m_indexBuffer, 0u);
    ASSERT_NE(watch.m_vertexBuffer, 0u);
    EXPECT_FALSE(IsMapped(GL_ELEMENT_ARRAY_BUFFER, watch.m_indexBuffer));
    EXPECT_FALSE(IsMapped(GL_ARRAY_BUFFER, watch.m_vertexBuffer));
    PRenderContextLock lock;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Files, PlatformLoaderWiringDamage, testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
