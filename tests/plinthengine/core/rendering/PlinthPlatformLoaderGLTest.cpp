// The loader of asset files' GL platform data, on Mesa's software renderer:
// buffers filled from the stream and handed to the cluster's objects, texture
// levels read by size, and the errors of short and hostile data.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthCluster.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "plinthengine/core/Serialization/LoaderTestClasses.h"
#include "plinthengine/core/Serialization/SerializationTestSupport.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthPlatformLoaderGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"
#include "support/PrintCapture.h"

namespace
{

using namespace Plinth;
using Plinth::PPlatform::PPlatformDataClassesGL;
using Plinth::PPlatform::PPlatformLoaderGL;
using Plinth::PPlatform::PPlatformTextureInfoGL;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;
using Plinth::PSerialization::PBinary::PClusterHeader;
using SerializationTest::BytesReader;

// What the fake object classes saw.
std::vector<std::pair<PBase*, uint32_t>> g_attached;
// Each upload is noted as one number, so face 2, level 1 is noted as 201; the pair stays readable
// only while a level is below 100.
std::vector<uint32_t> g_uploads;  // face * 100 + level
// Describe copies this into every texture the loader asks about, so all textures in one test
// report the same info; SetUp clears it.
PPlatformTextureInfoGL g_textureInfo;

// The one class that the fake buffer users and texture entries are keyed on; objects a test
// creates in its cluster with it are the ones handed to Attach, AttachVertex and Upload.
PClassDescriptor* ObjectClass()
{
    return PAssetReferenceImport::GetClassDescriptor();
}

// The interface attached to a test window, the context released so that the
// loader's own lock makes it current; the loader's classes reset afterwards.
class PlatformLoaderGLTest : public testing::Test
{
protected:
    // The interface is initialised inside its own lock scope, so the lock is let go before any
    // loader call takes it again; after that the recordings are cleared, slot 0 of both
    // buffer-user tables is pointed at the recording callbacks, and only then is the table
    // installed.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        {
            PRenderContextLock lock;
            const Plinth::PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
            ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), PE_NO_ERROR);
        }
        g_attached.clear();
        g_uploads.clear();
        g_textureInfo = {};
        m_classes.m_indexBufferUsers[0] = {ObjectClass(), &Attach};
        m_classes.m_vertexBufferUsers[0] = {ObjectClass(), &AttachVertex};
        PPlatformLoaderGL::SetPlatformDataClasses(&m_classes);
    }
    // The fixture's table is uninstalled first because it is a member that dies with the fixture;
    // the GL state cache is then put back to a default record, so the next test's context starts
    // without this one's cached state.
    void TearDown() override
    {
        PPlatformLoaderGL::SetPlatformDataClasses(nullptr);
        PRenderContextLock lock;
        PRenderInterfaceGL::getInstance().terminate();
        Plinth::PRendering::PGLStateCache = Plinth::PRendering::PGLStateCacheRecord{};
    }

    // Records the buffer exactly as given; the trailing argument is ignored.
    static PResult Attach(PBase* object, uint32_t buffer, uint32_t)
    {
        g_attached.emplace_back(object, buffer);
        return PE_NO_ERROR;
    }
    // Adds 1000 to the buffer so a test can tell vertex attachments from index attachments in the
    // same list.
    static PResult AttachVertex(PBase* object, uint32_t buffer, uint32_t)
    {
        g_attached.emplace_back(object, buffer + 1000);
        return PE_NO_ERROR;
    }
    // The object is ignored, so the result depends only on g_textureInfo.
    static void Describe(PBase*, PPlatformTextureInfoGL* info) { *info = g_textureInfo; }
    // Only face and level are kept; the last three arguments are dropped.
    static void Upload(PBase*, uint32_t face, uint32_t level, uint32_t, uint32_t, uint32_t)
    {
        g_uploads.push_back(face * 100 + level);
    }
    // Fills the slot for one shape (0 2-D, 1 3-D, 2 cube) with the recording callbacks; faceCount
    // is how many faces the loader walks for each level.
    void useTextures(uint32_t shape, uint32_t faceCount)
    {
        m_classes.m_textures[shape] = {ObjectClass(), faceCount, &Describe, nullptr, &Upload};
    }

    // The raw glBindBuffer calls go around the render interface, so the interface is also told to
    // bind 0 for both kinds of buffer once the bytes are read back.
    static std::vector<uint8_t> BufferBytes(GLenum target, uint32_t buffer, uint32_t size)
    {
        PRenderContextLock lock;
        std::vector<uint8_t> bytes(size);
        glBindBuffer(target, buffer);
        glGetBufferSubData(target, 0, size, bytes.data());
        glBindBuffer(target, 0);
        PRenderInterfaceGL::getInstance().bindVertexBuffer(0);
        PRenderInterfaceGL::getInstance().bindIndexBuffer(0);
        return bytes;
    }

    PlinthTest::GLTestContext m_gl{32, 32};
    PPlatformDataClassesGL m_classes;
};

// Only the three sizes are set; every other header field keeps its default.
PClusterHeader Header(uint32_t index, uint32_t vertex, uint32_t pixel)
{
    PClusterHeader header;
    header.m_indexBufferSize = index;
    header.m_vertexBufferSize = vertex;
    header.m_maxTextureBufferSize = pixel;
    return header;
}

// Twelve bytes against a header of 4 index and 8 vertex bytes: the first 4 must land in the index
// buffer and the next 8 in the vertex buffer. With two objects, each attaching both buffers, there
// are 4 attachments, and entry 2 is the first vertex one.
TEST_F(PlatformLoaderGLTest, IndexAndVertexDataFillTheClusterBuffers)
{
    PCluster cluster;
    PBase* objects = cluster.create(2, ObjectClass());
    ASSERT_NE(objects, nullptr);
    BytesReader stream(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    PPlatformLoaderGL loader;
    EXPECT_EQ(PPlatformLoaderGL::getPlatformID(), 0x5043474Cu);
    ASSERT_EQ(loader.allocateDataForPlatform(&cluster, Header(4, 8, 0)), PE_NO_ERROR);
    ASSERT_NE(cluster.getIndexBuffer(), 0u);
    ASSERT_NE(cluster.getVertexBuffer(), 0u);
    ASSERT_EQ(loader.readDataForPlatform(stream, &cluster), PE_NO_ERROR);
    // The buffers are read back only after the loader is released.
    loader.releaseDataForPlatform();
    // A position of 12 shows that both blocks were read in full and nothing more.
    EXPECT_EQ(stream.getPosition(), 12u);
    EXPECT_EQ(BufferBytes(GL_ELEMENT_ARRAY_BUFFER, cluster.getIndexBuffer(), 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(BufferBytes(GL_ARRAY_BUFFER, cluster.getVertexBuffer(), 8),
              (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(g_attached.size(), 4u);
    EXPECT_EQ(g_attached[0].second, cluster.getIndexBuffer());
    EXPECT_EQ(g_attached[2].second, cluster.getVertexBuffer() + 1000);
}

// With all sizes zero, no buffer is made and none of the stream's 3 bytes is read.
TEST_F(PlatformLoaderGLTest, NoPlatformDataCreatesAndReadsNothing)
{
    PCluster cluster;
    BytesReader stream(std::vector<uint8_t>{1, 2, 3});
    PPlatformLoaderGL loader;
    ASSERT_EQ(loader.allocateDataForPlatform(&cluster, Header(0, 0, 0)), PE_NO_ERROR);
    ASSERT_EQ(loader.readDataForPlatform(stream, &cluster), PE_NO_ERROR);
    EXPECT_EQ(cluster.getIndexBuffer(), 0u);
    EXPECT_EQ(cluster.getVertexBuffer(), 0u);
    EXPECT_EQ(stream.getPosition(), 0u);
}

// With the index users cleared, the 4 index bytes must still be read, so that the data after them
// stays in place; nothing is attached.
TEST_F(PlatformLoaderGLTest, IndexBytesAreConsumedWithoutIndexBlocks)
{
    m_classes.m_indexBufferUsers[0] = {};
    PCluster cluster;
    BytesReader stream(std::vector<uint8_t>{1, 2, 3, 4});
    PPlatformLoaderGL loader;
    ASSERT_EQ(loader.allocateDataForPlatform(&cluster, Header(4, 0, 0)), PE_NO_ERROR);
    ASSERT_EQ(loader.readDataForPlatform(stream, &cluster), PE_NO_ERROR);
    EXPECT_EQ(stream.getPosition(), 4u);
    EXPECT_TRUE(g_attached.empty());
}

// Two bytes cannot fill 4 index and 4 vertex bytes. The read fails, and after release the vertex
// buffer must not be left mapped or leave a GL error behind.
TEST_F(PlatformLoaderGLTest, AShortReadFailsAndTheMappingIsReleased)
{
    PCluster cluster;
    BytesReader stream(std::vector<uint8_t>{1, 2});
    PPlatformLoaderGL loader;
    ASSERT_EQ(loader.allocateDataForPlatform(&cluster, Header(4, 4, 0)), PE_NO_ERROR);
    // Catches the loader's error print, so it does not reach the test output.
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(loader.readDataForPlatform(stream, &cluster), PE_UNKNOWN_ERROR);
    loader.releaseDataForPlatform();
    PRenderContextLock lock;
    GLint mapped = GL_TRUE;
    glBindBuffer(GL_ARRAY_BUFFER, cluster.getVertexBuffer());
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    PRenderInterfaceGL::getInstance().bindVertexBuffer(0);
    EXPECT_EQ(mapped, GL_FALSE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct TextureCase
{
    const char* name;
    uint32_t shape;  // 0 2-D, 1 3-D, 2 cube
    PPlatformTextureInfoGL info;
    // Each entry is the size of one read the loader should ask for, in order, each face's levels
    // before the next face's.
    std::vector<uint32_t> levelBytes;  // per face, in order
};

void PrintTo(const TextureCase& c, std::ostream* out)
{
    *out << c.name;
}

// clang-format off
const TextureCase kTextureCases[] = {
    {"MipChainHalvesToOne", 0, {8, 2, 1, 3, 32, true, false}, {64, 16, 8, 4}},
    {"NoMipmapsReadsOneLevel", 0, {4, 4, 1, 0, 8, true, false}, {16}},
    {"BlockCompressedRoundsUpToFour", 0, {2, 2, 1, 0, 4, true, true}, {8}},
    {"VolumeHalvesItsDepth", 1, {2, 2, 4, 1, 8, true, false}, {16, 2}},
    {"CubeFacesEachRunTheirLevels", 2, {2, 2, 1, 1, 8, true, false},
     {4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1}},
};
// clang-format on

class PlatformLoaderTextureTest : public PlatformLoaderGLTest,
                                  public testing::WithParamInterface<TextureCase>
{
};

// Every byte is 7, and there are 5 more bytes than the levels need, so no read runs short;
// matching m_requests exactly shows the loader reads only what each level needs, in the expected
// sizes and order.
TEST_P(PlatformLoaderTextureTest, ReadsEachLevelBySize)
{
    const TextureCase& c = GetParam();
    g_textureInfo = c.info;
    // Cube maps walk six faces; 2-D and volume textures walk one.
    useTextures(c.shape, c.shape == 2 ? 6 : 1);
    PCluster cluster;
    ASSERT_NE(cluster.create(1, ObjectClass()), nullptr);
    uint32_t total = 0;
    for (uint32_t bytes : c.levelBytes)
    {
        total += bytes;
    }
    BytesReader stream(std::vector<uint8_t>(total + 5, 7));
    PPlatformLoaderGL loader;
    // A largest image of 64 bytes admits every level in the table, the largest being 64.
    ASSERT_EQ(loader.allocateDataForPlatform(&cluster, Header(0, 0, 64)), PE_NO_ERROR);
    ASSERT_EQ(loader.readDataForPlatform(stream, &cluster), PE_NO_ERROR);
    EXPECT_EQ(stream.m_requests, c.levelBytes);
    // One upload per level read, faces included.
    EXPECT_EQ(g_uploads.size(), c.levelBytes.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlatformLoaderTextureTest, testing::ValuesIn(kTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlatformLoaderGLTest, HostileTexturesAreRefused)
{
    useTextures(0, 1);
    PCluster cluster;
    ASSERT_NE(cluster.create(1, ObjectClass()), nullptr);
    struct Case
    {
        PPlatformTextureInfoGL info;
        PResult result;
        const char* message;
    };
    const Case cases[] = {
        {{4, 4, 1, 0, 32, false, false},
         PE_INSUFFICIENT_INFORMATION,
         "its format and dimensions have not been set"},
        // 64 bytes of level against a 32-byte largest image.
        {{4, 4, 1, 0, 32, true, false}, PE_CORRUPT_DATA, "larger than the file's largest image"},
        {{4, 4, 1, 40, 8, true, false}, PE_CORRUPT_DATA, "at most 32 levels exist"},
    };
    // Each case gets a fresh loader and a 256-byte stream against a 32-byte largest image, so only
    // the info decides the outcome.
    for (const Case& c : cases)
    {
        g_textureInfo = c.info;
        BytesReader stream(std::vector<uint8_t>(256, 1));
        PPlatformLoaderGL loader;
        ASSERT_EQ(loader.allocateDataForPlatform(&cluster, Header(0, 0, 32)), PE_NO_ERROR);
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(loader.readDataForPlatform(stream, &cluster), c.result) << c.message;
        // Released after each failed read, before the next case allocates again.
        loader.releaseDataForPlatform();
        EXPECT_TRUE(capture.contains(PRINT_ERROR, c.message)) << capture.all();
        // The refusal must come before any byte is asked of the stream.
        EXPECT_TRUE(stream.m_requests.empty());
    }
}

// Whole files through the asset-file reader's platform hook: the loader is
// handed the header before the objects load and the stream after them.
TEST_F(PlatformLoaderGLTest, TheReaderHandsFilesToTheInstalledLoader)
{
    LoaderTest::PrepareLoaderTests();
    Plinth::PPlatform::InstallPlatformLoaderGL();
    // Only index users are set, and keyed on the file's node class, so every recorded attachment
    // is a node taking the index buffer.
    m_classes.m_indexBufferUsers[0] = {LoaderTest::LoadNode::GetClassDescriptor(), &Attach};
    m_classes.m_vertexBufferUsers[0] = {};
    PlinthTest::AssetFile::ClusterFile file = LoaderTest::MakeSceneFile();
    file.indexData = {9, 8, 7, 6, 5, 4, 3, 2};
    file.vertexData = {1, 2, 3, 4};
    {
        LoaderTest::Loaded loaded = LoaderTest::LoadFile(file);
        ASSERT_EQ(loaded.result, PE_NO_ERROR);
        EXPECT_EQ(BufferBytes(GL_ELEMENT_ARRAY_BUFFER, loaded.cluster->getIndexBuffer(), 8),
                  file.indexData);
        EXPECT_EQ(BufferBytes(GL_ARRAY_BUFFER, loaded.cluster->getVertexBuffer(), 4),
                  file.vertexData);
        // Every node of the file, leaves included, takes the index buffer.
        EXPECT_EQ(g_attached.size(),
                  LoaderTest::ObjectsOf(*loaded.cluster, LoaderTest::LoadNode::GetClassDescriptor())
                      .size());
        // Without this, a file with no nodes would pass the count check with nothing attached.
        ASSERT_FALSE(g_attached.empty());
    }

    // Images shorter than the header's largest image: the header check
    // refuses the file before the pixel buffer is made, and the texture
    // takes no level.
    g_textureInfo = {4, 4, 1, 0, 32, true, false};
    // The file's nodes now also stand for 2-D textures with one face, using the recording describe
    // and upload callbacks.
    m_classes.m_textures[0] = {LoaderTest::LoadNode::GetClassDescriptor(), 1, &Describe, nullptr,
                               &Upload};
    file.imageData = {1, 2, 3};
    file.maxTextureBufferSize = 64;
    {
        PlinthTest::PrintCapture capture;
        LoaderTest::Loaded loaded = LoaderTest::LoadFile(file);
        EXPECT_EQ(loaded.result, PE_CORRUPT_DATA);
        EXPECT_TRUE(g_uploads.empty());
    }
    // The hook is cleared, so later tests do not reach a loader whose class table TearDown
    // removes.
    Plinth::PSerialization::PBinary::SetPlatformDataLoader(nullptr);
}

}  // namespace
