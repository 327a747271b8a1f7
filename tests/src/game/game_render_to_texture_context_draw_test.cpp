// The render-to-texture context with the engine started on the software
// renderer: what initialisation creates for a viewport effect with a
// "ColorBuffer" parameter, the refusal of one without, the targets bound for
// drawing the frame, and the copy into the window, which leaves the window
// black outside the letterbox rectangle and reads a picture copied at its own
// size through a nearest-texel sampler.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshInstance.h"
#include "PlinthError.h"
#include "assets/assets_test_support.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTextureFormat.h"
#include "src/game/game_render_to_texture_context.h"
#include "tests/plinthengine/core/rendering/RendererGLTestSupport.h"

namespace
{

using namespace Plinth::PRendering;
using Plinth::PE_NO_ERROR;

// Buffer sizes handed to the owned test renderer for its capture records and for its commands.
constexpr uint32_t kCaptureBytes = 65536;
constexpr uint32_t kCommandBytes = 16 * 72 * 8;

// Each test gets a 64 x 64 window on the software renderer, a started render thread, an owned
// renderer, a viewport effect described by hand, and its own context.
class RenderToTextureContextDrawTest : public testing::Test
{
protected:
    // The engine member is built before this runs, so its error is checked first. The render
    // thread is started before the renderer is made, and TearDown undoes them in reverse order.
    void SetUp() override
    {
        ASSERT_TRUE(m_engine.error().empty()) << m_engine.error();
        ASSERT_EQ(PRenderThread::getInstance().initialize(), PE_NO_ERROR);
        m_renderer = std::make_unique<RendererGLTest::OwnedRenderer>(kCaptureBytes, kCommandBytes);
        ASSERT_EQ(m_renderer->initializeResult(), PE_NO_ERROR);
        DescribeViewportEffect(m_viewport);
    }
    // A viewport effect whose material buffer holds one texture record.
    static void DescribeViewportEffect(PEffectVariant& viewport)
    {
        PShaderParameterDefinition colourBuffer;
        colourBuffer.m_name.set("ColorBuffer");
        colourBuffer.m_parameterType = PARAMETER_TYPE_TEXTURE;
        // The texture record sits right after the fixed part of the parameter buffer, and the size
        // set below is that offset plus the record, so the buffer holds this one parameter.
        colourBuffer.m_bufferLoc.m_offset = uint16_t(kParameterBufferFixedSize);
        colourBuffer.m_bufferLoc.m_size = uint16_t(sizeof(PShaderParameterCaptureBufferTexture2D));
        ASSERT_EQ(viewport.m_tweakableShaderParameterDefinitions.resize(1), PE_NO_ERROR);
        viewport.m_tweakableShaderParameterDefinitions[0] = colourBuffer;
        viewport.m_tweakableParameterBufferSize =
            uint16_t(kParameterBufferFixedSize + sizeof(PShaderParameterCaptureBufferTexture2D));
    }
    // The context goes first, while the renderer and render thread still exist. Sync waits for
    // queued render-thread work before the renderer is destroyed, and the thread is terminated
    // last.
    void TearDown() override
    {
        m_context.reset();
        PRenderThread::getInstance().sync();
        m_renderer.reset();
        PRenderThread::getInstance().terminate();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    OrevaultTest::EngineOnGL m_engine{64, 64};
    std::unique_ptr<RendererGLTest::OwnedRenderer> m_renderer;
    PEffectVariant m_viewport;
    // Made at construction with nothing built; initializeMaterialParams is what creates its
    // targets, mesh and material.
    std::unique_ptr<game::RenderToTextureContext> m_context =
        std::make_unique<game::RenderToTextureContext>();
};

TEST_F(RenderToTextureContextDrawTest, InitialisationBuildsTargetsTriangleAndMaterial)
{
    // At 1920 x 1080, initialisation makes an RGBA8 colour target of that size without mipmaps, a
    // DEPTH24 depth target, and a one-material mesh instance pointing at the effect passed in.
    ASSERT_EQ(m_context->initializeMaterialParams(1920, 1080, &m_viewport), PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    ASSERT_NE(m_context->getColorBufferParameter(), nullptr);
    const PTexture2D* colour = m_context->getColorTarget()->getTexture2D();
    const PTexture2D* depth = m_context->getDepthTarget()->getTexture2D();
    EXPECT_EQ(colour->m_width, 1920u);
    EXPECT_EQ(colour->m_height, 1080u);
    EXPECT_EQ(colour->m_format, PTextureFormatBase::FindObject("RGBA8"));
    EXPECT_EQ(depth->m_format, PTextureFormatBase::FindObject("DEPTH24"));
    EXPECT_FALSE(colour->generatesMipmaps());
    // Sampler fields are compared as raw integers; the copy sampler in the last test has 0 where
    // this one's minification filter is 1.
    EXPECT_EQ(m_context->getSampler().m_minFilter, 1);
    EXPECT_EQ(m_context->getSampler().m_wrapT, 2);

    const PMeshInstance* instance = m_context->getMeshInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->m_materialSet->m_materials.getCount(), 1u);
    const PMaterial* material = instance->m_materialSet->m_materials[0];
    EXPECT_EQ(material->m_effectVariant, &m_viewport);
    // The triangle: one segment of two three-vertex blocks.
    const Plinth::PGeometry::PMeshSegment& segment = instance->m_mesh->m_meshSegments[0];
    EXPECT_EQ(segment.m_primitiveType, Plinth::PGeometry::PRIMITIVE_TRIANGLES);
    ASSERT_EQ(segment.m_vertexData.getCount(), 2u);
    EXPECT_EQ(segment.m_vertexData[0].m_elementCount, 3u);
    EXPECT_EQ(segment.m_vertexData[1].m_stride, 8u);
}

TEST_F(RenderToTextureContextDrawTest, ReleaseLetsGoOfTheMaterialBeforeItsEffectIsFreed)
{
    // The game frees its shader assets after the scene: the context's
    // material must be gone by then, and the context can start again.
    auto effect = std::make_unique<PEffectVariant>();
    DescribeViewportEffect(*effect);
    ASSERT_EQ(m_context->initializeMaterialParams(1920, 1080, effect.get()), PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    {
        // Release runs with the render context held. Afterwards the context reports no mesh,
        // target or parameter, so freeing the effect leaves nothing in the context pointing at it.
        PRenderContextLock lock;
        m_context->release();
    }
    EXPECT_EQ(m_context->getMeshInstance(), nullptr);
    EXPECT_EQ(m_context->getColorTarget(), nullptr);
    EXPECT_EQ(m_context->getColorBufferParameter(), nullptr);
    effect.reset();

    // A second initialisation on the released context builds a material for the fixture's effect,
    // not the freed one.
    ASSERT_EQ(m_context->initializeMaterialParams(1920, 1080, &m_viewport), PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    const PMeshInstance* instance = m_context->getMeshInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_materialSet->m_materials[0]->m_effectVariant, &m_viewport);
}

TEST_F(RenderToTextureContextDrawTest, AViewportEffectWithoutColorBufferIsRefused)
{
    PEffectVariant bare;
    // An effect with no tweakable parameters has no "ColorBuffer", so initialisation stops with
    // PE_UNSUPPORTED, leaves its reason as the last error and builds no colour target.
    EXPECT_EQ(m_context->initializeMaterialParams(1920, 1080, &bare), Plinth::PE_UNSUPPORTED);
    const std::string report = Plinth::PError::GetLastError();
    EXPECT_NE(report.find("game::RenderToTextureContext::initializeMaterialParams: Can not find "
                          "ColorBuffer parameter in shader."),
              std::string::npos)
        << report;
    EXPECT_EQ(m_context->getColorTarget(), nullptr);
}

TEST_F(RenderToTextureContextDrawTest, TheFrameIsDrawnIntoTheTargetsAndCopiedIntoTheWindow)
{
    ASSERT_EQ(m_context->initializeMaterialParams(1920, 1080, &m_viewport), PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    PRenderer& renderer = **m_renderer;
    // Binding the context's colour and depth targets sends the following clear into the picture
    // rather than the window.
    ASSERT_EQ(m_context->beginRenderToTexture(renderer), PE_NO_ERROR);
    EXPECT_EQ(renderer.m_colorTargets[0].m_renderTarget, m_context->getColorTarget());
    EXPECT_EQ(renderer.m_depthStencilTarget.m_renderTarget, m_context->getDepthTarget());
    ASSERT_EQ(renderer.setClearColor(1.0f, 0.0f, 0.0f, 1.0f), PE_NO_ERROR);
    ASSERT_EQ(renderer.beginScene(CLEAR_COLOR_AND_DEPTH), PE_NO_ERROR);
    ASSERT_EQ(renderer.endScene(), PE_NO_ERROR);

    // The window of 64 x 64 takes a 64 x 36 picture at y 14.
    ASSERT_EQ(m_context->renderToBackBuffer(0, 14, 64, 36, renderer), PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    // After the copy no colour target is bound, so drawing goes to the window with the post-effect
    // pass type. The viewport is the letterbox rectangle: 64 * 9 / 16 = 36 rows, centred at (64 -
    // 36) / 2 = 14.
    EXPECT_EQ(renderer.m_colorTargets[0].m_renderTarget, nullptr);
    EXPECT_EQ(renderer.m_sceneRenderPassType, &game::ApplyPostEffectPassType());
    EXPECT_EQ(renderer.m_viewport[1], 14);
    EXPECT_EQ(renderer.m_viewport[3], 36);
    // The material now reads the colour target through the context's sampler.
    const PMaterial* material = m_context->getMeshInstance()->m_materialSet->m_materials[0];
    // The copy stores the colour target's texture and the chosen sampler in the material's
    // parameter buffer, at the ColorBuffer parameter's place.
    const auto* record = static_cast<const PShaderParameterCaptureBufferTexture2D*>(
        material->m_parameterBuffer->getParameterPointer(*m_context->getColorBufferParameter()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_texture, m_context->getColorTarget()->getTexture2D());
    EXPECT_EQ(record->m_samplerState, &m_context->getSampler());
    ASSERT_EQ(renderer.flip(), PE_NO_ERROR);
    // Flip and sync make the render thread finish the copy before the window is read back.
    ASSERT_EQ(renderer.flushAndSyncRenderThread(), PE_NO_ERROR);

    // The bars are black.
    PRenderContextLock lock;
    uint32_t pixel = 0xFFFFFFFFu;
    // Row 4 lies in the 14-row bar below the picture. The pixel starts as all ones, so a read that
    // writes nothing cannot pass as black.
    glReadPixels(32, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    EXPECT_EQ(pixel, 0u);
}

TEST_F(RenderToTextureContextDrawTest, APictureCopiedAtItsOwnSizeIsReadTexelForTexel)
{
    // The picture here is 64 x 36, exactly the letterbox size for the 64 x 64 window.
    ASSERT_EQ(m_context->initializeMaterialParams(64, 36, &m_viewport), PE_NO_ERROR)
        << Plinth::PError::GetLastError();
    const PSamplerState& copy = m_context->getCopySampler();
    EXPECT_EQ(copy.m_minFilter, 0);
    EXPECT_EQ(copy.m_magFilter, 0);
    EXPECT_EQ(copy.m_wrapS, 2);
    EXPECT_EQ(copy.m_wrapT, 2);
    const PMaterial* material = m_context->getMeshInstance()->m_materialSet->m_materials[0];
    // Copies into the given rectangle and returns the sampler the copy stored for ColorBuffer, or
    // null when no record is found.
    const auto samplerOfCopy = [&](int32_t x, int32_t y, int32_t width, int32_t height)
    {
        EXPECT_EQ(m_context->renderToBackBuffer(x, y, width, height, **m_renderer), PE_NO_ERROR)
            << Plinth::PError::GetLastError();
        const auto* record = static_cast<const PShaderParameterCaptureBufferTexture2D*>(
            material->m_parameterBuffer->getParameterPointer(
                *m_context->getColorBufferParameter()));
        return record != nullptr ? record->m_samplerState : nullptr;
    };
    // 64 x 36 into the 64 x 64 window at y 14: texel for pixel.
    EXPECT_EQ(samplerOfCopy(0, 14, 64, 36), &m_context->getCopySampler());
    // Scaled either way, the linear filter blends.
    EXPECT_EQ(samplerOfCopy(0, 0, 64, 64), &m_context->getSampler());
    // One row short of the picture's height already counts as scaled, so the size must match in
    // height as well as width to get the copy sampler.
    EXPECT_EQ(samplerOfCopy(0, 14, 64, 35), &m_context->getSampler());
    // Flip and sync so the three queued copies are done before TearDown releases the context and
    // renderer.
    ASSERT_EQ((*m_renderer)->flip(), PE_NO_ERROR);
    ASSERT_EQ((*m_renderer)->flushAndSyncRenderThread(), PE_NO_ERROR);
}

}  // namespace
