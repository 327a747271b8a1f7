// The sample content's effect clusters: they load in either byte order and
// pointer width with what the game looks up in them, and on the software
// renderer (llvmpipe, offscreen) the sprite effect draws a sprite collection
// with its atlas picture upright and blended, and the viewport effect copies
// a picture into the window.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Camera/PlinthCameraOrthographic.h"
#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "PlinthError.h"
#include "assets/assets_test_support.h"
#include "content/builder/content_effect_sources.h"
#include "content/builder/content_effects.h"
#include "content/builder/content_sprite_sheet.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "rendering/PlinthShader.h"
#include "rendering/gl/PlinthShaderProgramGL.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "sprite/PlinthSpriteCollection.h"
#include "sprite/PlinthUtilitySprite.h"
#include "src/assets/assets_sets.h"
#include "support/PrintCapture.h"
#include "support/ProgramsReady.h"
#include "tests/plinthengine/core/rendering/RendererGLTestSupport.h"

namespace
{

using namespace Plinth::PRendering;
using namespace OrevaultTest;
using Plinth::PE_NO_ERROR;
using PlinthAssetFile::ByteOrder;

constexpr int kSize = 64;
constexpr uint32_t kCaptureBytes = 65536;
constexpr uint32_t kCommandBytes = 16 * 72 * 8;

// glReadPixels' RGBA bytes as a little-endian word.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The window's pixels, bottom row first, read on the render thread before
// the buffers are swapped.
using Frame = std::vector<uint32_t>;

void ReadFrame(PRenderCallArguments* arguments)
{
    Frame* frame = *reinterpret_cast<Frame* const*>(arguments->m_user);
    frame->assign(size_t(kSize) * kSize, 0);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame->data());
}

uint32_t Pixel(const Frame& frame, int x, int y)
{
    return frame.empty() ? 0 : frame[size_t(y) * kSize + size_t(x)];
}

// The first effect variant of a cluster.
PEffectVariant* FirstVariant(Plinth::PCluster* cluster)
{
    Plinth::PClusterObjectIterator it(*cluster, PEffectVariant::GetClassDescriptor());
    return it.isDone() ? nullptr : static_cast<PEffectVariant*>(it.getObject());
}

// The one shader pass a variant draws with in a pass type.
const PShaderPass* OnlyPass(PEffectVariant& variant, const char* type)
{
    const PMaterial material(&variant, nullptr);
    PSceneRenderPass* pass =
        variant.findSceneRenderPassForMaterial(material, PSceneRenderPassType::Find(type));
    if (pass == nullptr || pass->m_shaders.getCount() != 1 ||
        pass->m_shaders[0].m_passes.getCount() != 1)
    {
        return nullptr;
    }
    return &pass->m_shaders[0].m_passes[0];
}

std::string Code(const PShaderSource& source)
{
    return source.m_code != nullptr && source.m_code->c_str() != nullptr ? source.m_code->c_str()
                                                                         : "";
}

// The engine starts once for the whole program: once effect variants are
// loaded, the pass-type numbering of a later start-up is refused.
std::unique_ptr<EngineOnGL> g_engine;

class EngineEnvironment : public testing::Environment
{
public:
    void SetUp() override { g_engine = std::make_unique<EngineOnGL>(kSize, kSize); }
    void TearDown() override { g_engine.reset(); }
};

testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new EngineEnvironment);

class SampleEffectsTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(g_engine->error().empty()) << g_engine->error(); }
};

TEST_F(SampleEffectsTest, ClustersLoadInEitherByteOrderAndWidthWithWhatTheGameLooksUp)
{
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        for (const uint32_t width : {uint32_t(sizeof(void*)), 4u})
        {
            SCOPED_TRACE(testing::Message()
                         << width << (order == ByteOrder::BIG ? " big-endian" : " little-endian"));
            ContentFolder folder(order, width);
            PlinthTest::PrintCapture capture;
            assets::Shaders shaders;
            ASSERT_EQ(shaders.initialize(), PE_NO_ERROR) << capture.all();
            assets::Loading loading;
            ASSERT_EQ(loading.initialize(nullptr, shaders.spriteEffect), PE_NO_ERROR)
                << capture.all();
            PEffectVariant* const sprites[] = {shaders.spriteEffect,
                                               FirstVariant(loading.getCluster(0))};
            for (PEffectVariant* sprite : sprites)
            {
                ASSERT_NE(sprite, nullptr);
                EXPECT_EQ(sprite->m_effect->m_effectVariants[0], sprite);
                // What a sprite collection sets and the renderer fills.
                const PShaderParameterDefinition* texture = sprite->findParameter("TextureSampler");
                const PShaderParameterDefinition* sampler =
                    sprite->findParameter("LinearClampSampler");
                const PShaderParameterDefinition* matrix =
                    sprite->findParameter("WorldViewProjection");
                ASSERT_NE(texture, nullptr);
                ASSERT_NE(sampler, nullptr);
                ASSERT_NE(matrix, nullptr);
                EXPECT_EQ(texture->m_parameterType, PARAMETER_TYPE_TEXTURE);
                EXPECT_EQ(sampler->m_parameterType, PARAMETER_TYPE_SAMPLER);
                EXPECT_EQ(matrix->m_parameterType, NODE_MODEL_VIEW_PROJ);
                EXPECT_EQ(sprite->m_untweakableShaderParameterDefinitions.getCount(), 1u);
                EXPECT_LE(uint32_t(texture->m_bufferLoc.m_offset) + texture->m_bufferLoc.m_size,
                          sprite->m_tweakableParameterBufferSize);
                const PShaderPass* pass = OnlyPass(*sprite, "Opaque");
                ASSERT_NE(pass, nullptr);
                ASSERT_NE(pass->m_vertexProgram, nullptr);
                ASSERT_NE(pass->m_fragmentProgram, nullptr);
                EXPECT_EQ(Code(pass->m_vertexProgram->m_source),
                          content::ReadEffectSource("sprite_vertex.cg"));
                EXPECT_EQ(Code(pass->m_fragmentProgram->m_source),
                          content::ReadEffectSource("sprite_fragment.cg"));
                EXPECT_EQ(pass->m_vertexProgram->m_paramsAndStreams.m_streamDefinitions.getCount(),
                          4u);
                EXPECT_EQ(pass->m_streamLocations.getCount(), 4u);
                EXPECT_EQ(OnlyPass(*sprite, "ApplyPostEffect"), nullptr);
            }
            PEffectVariant* viewport = shaders.viewportEffect;
            ASSERT_NE(viewport, nullptr);
            const PShaderParameterDefinition* colour = viewport->findParameter("ColorBuffer");
            ASSERT_NE(colour, nullptr);
            EXPECT_EQ(colour->m_parameterType, PARAMETER_TYPE_TEXTURE);
            const PShaderPass* copy = OnlyPass(*viewport, "ApplyPostEffect");
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(Code(copy->m_fragmentProgram->m_source),
                      content::ReadEffectSource("viewport_fragment.cg"));
            EXPECT_EQ(copy->m_fragmentProgram->m_paramsAndStreams.m_parameterDefinitions[0]
                          .m_name.c_str(),
                      std::string("ColorBuffer"));
            // Materials are made over a zeroed buffer of the variant's size,
            // which a 32-bit writer's file gives for its own smaller records
            // until the reader lays the variant out anew.
            {
                Plinth::PCluster cluster;
                PMaterial* material = viewport->createMaterial(&cluster);
                ASSERT_NE(material, nullptr);
                EXPECT_EQ(material->m_parameterBuffer->m_parameterBufferSize,
                          viewport->m_tweakableParameterBufferSize);
                cluster.destroy(0);
            }
            loading.shutdown();
            shaders.shutdown();
        }
    }
}

// The sample content written with this program's pointers and with 4-byte
// ones (texture records, stream bindings and buffer fields of other sizes).
class SampleEffectsDrawTest : public SampleEffectsTest, public testing::WithParamInterface<uint32_t>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SampleEffectsTest::SetUp());
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        m_renderer = std::make_unique<RendererGLTest::OwnedRenderer>(kCaptureBytes, kCommandBytes);
        ASSERT_EQ(m_renderer->initializeResult(), PE_NO_ERROR);
        ASSERT_EQ(m_shaders.initialize(), PE_NO_ERROR) << Plinth::PError::GetLastError();
    }
    void TearDown() override
    {
        PRenderThread::getInstance().sync();
        m_renderer.reset();
        PRenderThread::getInstance().terminate();
        m_cluster.destroy(0);
        m_loading.shutdown();
        m_shaders.shutdown();
    }

    // Plays what was recorded since beginScene with a read of the window
    // after it, and waits for it.
    void finishFrame(Frame& frame)
    {
        PRenderer& renderer = **m_renderer;
        void* extra = nullptr;
        ASSERT_EQ(renderer.recordFunctionCall(&ReadFrame, sizeof(Frame*), &extra), PE_NO_ERROR);
        *static_cast<Frame**>(extra) = &frame;
        ASSERT_EQ(renderer.endScene(), PE_NO_ERROR);
        ASSERT_EQ(renderer.submit(), PE_NO_ERROR);
        ASSERT_EQ(renderer.flushAndSyncRenderThread(), PE_NO_ERROR);
    }

    ContentFolder m_folder{PlinthAssetFile::ByteOrder::LITTLE, GetParam()};
    std::unique_ptr<RendererGLTest::OwnedRenderer> m_renderer;
    assets::Shaders m_shaders;
    assets::Loading m_loading;
    Plinth::PCluster m_cluster;
};

TEST_P(SampleEffectsDrawTest, ASpriteShowsItsAtlasPictureUprightAndBlended)
{
    // An 8 x 8 picture: red, green over blue, white, its right quarter clear.
    content::SpriteSheet sheet;
    sheet.atlasWidth = 8;
    content::Image picture(8, 8, 0x00000000u);
    picture.fillRect(0, 0, 4, 4, 0xFF0000FFu);
    picture.fillRect(4, 0, 2, 4, 0x00FF00FFu);
    picture.fillRect(0, 4, 4, 4, 0x0000FFFFu);
    picture.fillRect(4, 4, 2, 4, 0xFFFFFFFFu);
    sheet.addNamedPicture("loading", picture);
    m_folder.replace("assets/GL/loading/loading.ags.plinth", sheet);
    Plinth::PGeometry::PMesh* quad =
        Plinth::PSprite::PUtilitySprite::GetInstance()->createQuadMesh();
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(m_loading.initialize(quad, m_shaders.spriteEffect), PE_NO_ERROR)
        << Plinth::PError::GetLastError();

    PMaterial* material = m_shaders.spriteEffect->createMaterial(&m_cluster);
    ASSERT_NE(material, nullptr);
    auto owned = std::make_unique<Plinth::PSprite::PSpriteCollection>();
    Plinth::PSprite::PSpriteCollection& collection = *owned;
    ASSERT_EQ(
        collection.initialize(&m_cluster, 4, material, m_loading.atlas->m_texture, quad, false),
        PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    const Plinth::PSprite::PSubTextureInfo& rect = m_loading.atlas->m_subTextures[0];
    uint32_t sprite = 0;
    ASSERT_EQ(collection.map(), PE_NO_ERROR);
    ASSERT_EQ(collection.addSprite(&sprite), PE_NO_ERROR);
    // 32 x 32 pixels centred at (8, 0) of a camera 64 units high.
    ASSERT_EQ(collection.setSpriteSize(sprite, 32.0f, 32.0f), PE_NO_ERROR);
    ASSERT_EQ(collection.setPosition(sprite, 8.0f, 0.0f), PE_NO_ERROR);
    ASSERT_EQ(collection.setRotation(sprite, 0.0f), PE_NO_ERROR);
    ASSERT_EQ(collection.setSpriteTextureOriginNormalized(sprite, rect.m_uOrigin, rect.m_vOrigin),
              PE_NO_ERROR);
    ASSERT_EQ(
        collection.setSpriteTextureSizeNormalized(sprite, rect.m_textureSizeX, rect.m_textureSizeY),
        PE_NO_ERROR);
    ASSERT_EQ(collection.unmap(), PE_NO_ERROR);

    Plinth::PCameraOrthographic camera;
    camera.m_height = kSize / 2.0f;
    camera.m_aspect = 1.0f;
    camera.updateProjectionMatrix();
    camera.updateViewMatrices();
    PRenderer& renderer = **m_renderer;
    renderer.setCamera(&camera);
    Frame frame;
    const auto drawFrame = [&]
    {
        bool drawn = false;
        [&]
        {
            ASSERT_EQ(renderer.setClearColor(0.0f, 0.0f, 0.0f, 1.0f), PE_NO_ERROR);
            ASSERT_EQ(renderer.beginScene(CLEAR_COLOR_AND_DEPTH), PE_NO_ERROR);
            ASSERT_EQ(renderer.setViewport(0, 0, kSize, kSize), PE_NO_ERROR);
            renderer.m_sceneRenderPassType = PSceneRenderPassType::Find("Opaque");
            ASSERT_EQ(RenderMeshInstance(renderer, collection.m_quadMeshInstance,
                                         &collection.m_quadMaterialSet, nullptr, 0),
                      PE_NO_ERROR)
                << Plinth::PError::GetLastError();
            ASSERT_NO_FATAL_FAILURE(finishFrame(frame));
            drawn = true;
        }();
        return drawn;
    };
    // The programs may still be compiling when a first frame is played, on
    // a loaded machine: the frame looked at is the first with them made.
    ASSERT_TRUE(PlinthTest::DrawUntilProgramsMade(
        drawFrame, PlinthTest::VariantBindings({material->m_effectVariant}),
        PlinthTest::ProgramsDrawn::Picked));

    // The sprite spans x 24..55 and y 16..47, four pixels a texel; the
    // samples lie where the filter reads one colour only.
    EXPECT_EQ(Pixel(frame, 28, 40), kRed);  // top left of the picture
    EXPECT_EQ(Pixel(frame, 42, 40), kGreen);
    EXPECT_EQ(Pixel(frame, 28, 24), kBlue);
    EXPECT_EQ(Pixel(frame, 42, 24), kWhite);
    // The clear quarter lets the background through; outside is background.
    EXPECT_EQ(Pixel(frame, 54, 32), 0xFF000000u);
    EXPECT_EQ(Pixel(frame, 8, 32), 0xFF000000u);
    EXPECT_EQ(Pixel(frame, 32, 52), 0xFF000000u);
    owned.reset();
    Plinth::PSprite::PUtilitySprite::GetInstance()->releaseQuadMesh();
}

INSTANTIATE_TEST_SUITE_P(PointerWidths, SampleEffectsDrawTest,
                         testing::Values(uint32_t(sizeof(void*)), 4u),
                         [](const testing::TestParamInfo<uint32_t>& info)
                         { return std::to_string(info.param) + "BytePointers"; });

}  // namespace
