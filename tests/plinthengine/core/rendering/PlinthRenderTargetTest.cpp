// Render targets: their link to the texture, viewport sizes by kind, the
// cluster helper, and the render interface's refusal of targets it cannot
// draw into (checked before GL objects are made, no GL error left behind).
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <functional>
#include <string>
#include <vector>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthResourceClasses.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "support/PrintCapture.h"
#include "support/TimeLimit.h"
#include "tests/plinthengine/core/rendering/RendererGLTestSupport.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;
using RendererGLTest::OwnedRenderer;
using RendererGLTest::TargetTexture;

// ---------------------------------------------------------------------------
// The target and its texture

TEST(RenderTargetTest, TheFirstTargetOverATextureKeepsItsLink)
{
    PTexture2D texture;
    texture.setDimensions(32, 16, GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA8), 0);
    {
        PRenderTarget first(&texture);
        EXPECT_EQ(first.m_renderTargetFlags, RENDERTARGET_FLAG_RESOLVE_ON_UNBIND);
        EXPECT_EQ(first.m_msaaType, 0);
        EXPECT_NE(texture.m_textureFlags & TEXTURE_FLAG_RENDER_TARGET, 0);
        {
            PRenderTarget second(&texture);
            EXPECT_EQ(texture.m_renderTarget, &first);
        }
        // The second target's end leaves the first one's link alone.
        EXPECT_EQ(texture.m_renderTarget, &first);
        EXPECT_NE(texture.m_textureFlags & TEXTURE_FLAG_RENDER_TARGET, 0);
    }
    EXPECT_EQ(texture.m_renderTarget, nullptr);
    EXPECT_EQ(texture.m_textureFlags & TEXTURE_FLAG_RENDER_TARGET, 0);

    // A texture that goes first is forgotten by its target.
    auto* doomed = new PTexture2D;
    PRenderTarget target(doomed);
    delete doomed;
    EXPECT_EQ(target.m_texture, nullptr);
}

TEST(RenderTargetTest, ViewportSizesFollowTheKindOfTexture)
{
    PTexture2D flat;
    flat.setDimensions(48, 20, GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA8), 0);
    PTextureCubeMap cube;
    cube.m_size = 256;
    PTexture3D volume;
    PRenderTarget target(&flat);
    uint32_t width = 7;
    uint32_t height = 7;
    ASSERT_EQ(target.getViewportSize(&width, &height), PE_NO_ERROR);
    EXPECT_EQ(width, 48u);
    EXPECT_EQ(height, 20u);

    PlinthTest::PrintCapture capture;
    target.m_kind = RENDERTARGET_KIND_CUBE_MAP;
    target.m_texture = &cube;
    ASSERT_EQ(target.getViewportSize(&width, &height), PE_NO_ERROR);
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 256u);
    target.m_kind = RENDERTARGET_KIND_3D;
    target.m_texture = &volume;
    EXPECT_EQ(target.getViewportSize(&width, &height), PE_WRONG_TYPE);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Unable to get a viewport for 3D textures."));
    target.m_texture = nullptr;
    EXPECT_EQ(target.getViewportSize(&width, &height), PE_NOT_INITIALIZED);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Texture is invalid."));
    target.m_kind = 9;
    width = 5;
    EXPECT_EQ(target.getViewportSize(&width, &height), PE_NO_ERROR);
    EXPECT_EQ(width, 5u);
    target.m_kind = RENDERTARGET_KIND_2D;
    target.m_texture = &flat;
}

TEST(RenderTargetTest, TheClusterHelperBuildsATargetTheClusterOwns)
{
    PTexture2D texture;
    texture.setDimensions(1920, 1080, GetBuiltInTextureFormat(TEXTURE_FORMAT_RGBA8), 0);
    {
        PCluster cluster;
        PRenderTarget* target = CreateRenderTarget(&cluster, &texture);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->m_texture, &texture);
        EXPECT_EQ(texture.m_renderTarget, target);
        EXPECT_NE(cluster.findInstanceList(target), nullptr);
        EXPECT_EQ(CreateRenderTarget(nullptr, &texture), nullptr);
    }
    // Destroying the cluster destroyed the target, which let go of the
    // texture.
    EXPECT_EQ(texture.m_renderTarget, nullptr);
}

TEST(RenderTargetTest, AFileOrScriptBuildsTargetsOverTheDefaultTexture)
{
    RegisterObjectModelClasses();
    PClassDescriptorBase::initialize();
    DeclareResourceClasses();
    DeclareResourceClassesGL();
    PNamespace::GetGlobalNamespace()->initializeClasses();
    PClassDescriptor* descriptor = PNamespace::GetGlobalNamespace()->findClass("PRenderTarget");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_NE(descriptor->findDataMember("m_msaaType"), nullptr);
    EXPECT_NE(descriptor->findDataMember("m_renderTargetFlags"), nullptr);
    const auto* defaults = static_cast<const PRenderTarget*>(descriptor->getDefaultObject());
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->m_renderTargetFlags, RENDERTARGET_FLAG_RESOLVE_ON_UNBIND);
    EXPECT_EQ(defaults->m_msaaType, 0);
    const auto* texture = static_cast<const PTexture2D*>(
        PNamespace::GetGlobalNamespace()->findClass("PTexture2D")->getDefaultObject());
    EXPECT_EQ(defaults->m_texture, texture);
    // Building the defaults left the default texture unlinked.
    EXPECT_EQ(texture->m_renderTarget, nullptr);
    EXPECT_EQ(texture->m_textureFlags & TEXTURE_FLAG_RENDER_TARGET, 0);
}

// ---------------------------------------------------------------------------
// Targets the render interface refuses

using RenderTargetGLTest = RendererGLTest::RendererFixture;

struct RefusedTargets
{
    const char* m_name;
    // Binds the targets on the renderer before a scene is begun.
    std::function<void(PRenderer&, std::vector<std::unique_ptr<TargetTexture>>&)> m_bind;
    // Printed by the render thread while the scene is refused.
    std::vector<std::string> m_reports;
};

TEST_F(RenderTargetGLTest, TargetsThatCannotBeDrawnIntoRefuseTheScene)
{
    const GLint maximumSamples = GetInteger(GL_MAX_SAMPLES_EXT);
    // Type 5 stands for 4 samples, which the context may well have.
    int missing = std::min(maximumSamples + 1, 255);
    missing += missing == kMSAATypeFourSamples ? 1 : 0;
    const uint8_t missingType = static_cast<uint8_t>(missing);
    using Targets = std::vector<std::unique_ptr<TargetTexture>>;
    auto add = [](Targets& targets, uint32_t width, uint32_t height,
                  PBuiltInTextureFormat format = TEXTURE_FORMAT_RGBA8, uint8_t msaa = 0)
    {
        return targets.emplace_back(std::make_unique<TargetTexture>(width, height, format, msaa))
            .get();
    };
    const std::string missingSamples = "The MSAA type (" + std::to_string(missingType) +
                                       ") asks for " + std::to_string(missingType) +
                                       " samples; this context offers at most " +
                                       std::to_string(maximumSamples) + ".";
    // Kinds other than 2-D cannot be drawn into.
    PTextureCubeMap cube;
    cube.m_size = 16;
    PRenderTarget cubeTarget(nullptr);
    cubeTarget.m_kind = RENDERTARGET_KIND_CUBE_MAP;
    cubeTarget.m_texture = &cube;
    PRenderTargetBinding cubeBinding;
    cubeBinding.set(&cubeTarget, 0);
    const RefusedTargets cases[] = {
        // Sizes and slots from files and callers.
        {"size 0",
         [&](PRenderer& r, Targets& t) { r.setColorTarget(&add(t, 0, 0)->binding, 0); },
         {"The render target's size (0 x 0) cannot be drawn into",
          "There was an error setting up the FBO - beginScene() failed."}},
        {"mip level past the last",
         [&](PRenderer& r, Targets& t)
         {
             TargetTexture* target = add(t, 16, 16);
             target->binding.m_mipLevel = 40;
             r.setColorTarget(&target->binding, 0);
         },
         {"The render target's mip level (40) is past the texture's last level (4)"}},
        {"MRT sizes differ",
         [&](PRenderer& r, Targets& t)
         {
             r.setColorTarget(&add(t, 16, 16)->binding, 0);
             r.setColorTarget(&add(t, 8, 16)->binding, 1);
         },
         {"RTT Warning : Width of targeted mip of textures 0 (Width:16 Mip:0) and 1 (Width:8 "
          "Mip:0) differ"}},
        {"depth target smaller than colour",
         [&](PRenderer& r, Targets& t)
         {
             r.setColorTarget(&add(t, 16, 16)->binding, 0);
             r.setDepthStencilTarget(&add(t, 16, 8, TEXTURE_FORMAT_DEPTH24S8)->binding);
         },
         {"RTT Warning : Height of targeted mip of depth/stencil target (Height:8 Mip:0) is less "
          "than color target 0 (Height:16 Mip:0)"}},
        {"MSAA types differ",
         [&](PRenderer& r, Targets& t)
         {
             r.setColorTarget(&add(t, 16, 16)->binding, 0);
             r.setColorTarget(&add(t, 16, 16, TEXTURE_FORMAT_RGBA8, kMSAATypeFourSamples)->binding,
                              1);
         },
         {"MSAA types on selected color/depthStencil targets do not match:",
          "ColorTarget[1] MSAA Type : 5"}},
        {"an MSAA type the context lacks",
         [&](PRenderer& r, Targets& t)
         { r.setColorTarget(&add(t, 16, 16, TEXTURE_FORMAT_RGBA8, missingType)->binding, 0); },
         {missingSamples}},
        {"depth format at a colour slot",
         [&](PRenderer& r, Targets& t)
         {
             r.setColorTarget(&add(t, 16, 16)->binding, 0);
             r.setColorTarget(&add(t, 16, 16, TEXTURE_FORMAT_DEPTH24S8)->binding, 1);
         },
         {"Unsupported MRT format (DEPTH24S8)"}},
        {"cube-map target",
         [&](PRenderer& r, Targets&) { r.setColorTarget(&cubeBinding, 0); },
         {"The render target has a null texture."}},
        {"texture without format",
         [&](PRenderer& r, Targets& t)
         { r.setColorTarget(&add(t, 16, 16, TEXTURE_FORMAT_UNKNOWN)->binding, 0); },
         {"The texture has an unsupported format (UNKNOWN)"}},
    };
    for (const RefusedTargets& refused : cases)
    {
        SCOPED_TRACE(refused.m_name);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                OwnedRenderer renderer(kApplicationCaptureBytes, kApplicationCommandBytes);
                Targets targets;
                refused.m_bind(*renderer, targets);
                PlinthTest::PrintCapture capture;
                ASSERT_EQ(renderer->beginScene(CLEAR_COLOR), PE_NO_ERROR);
                ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
                ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
                for (const std::string& report : refused.m_reports)
                {
                    EXPECT_NE(capture.all().find(report), std::string::npos)
                        << "missing \"" << report << "\" in\n"
                        << capture.all();
                }
                {
                    PRenderContextLock lock;
                    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                    GLint frameBuffer = -1;
                    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &frameBuffer);
                    EXPECT_EQ(frameBuffer, 0);
                }
                for (const auto& target : targets)
                {
                    EXPECT_EQ(target->target->m_renderBuffer, 0u);
                }
                ASSERT_EQ(renderer->endScene(), PE_NO_ERROR);
                for (uint32_t slot = 0; slot < 4; ++slot)
                {
                    ASSERT_EQ(renderer->setColorTarget(nullptr, slot), PE_NO_ERROR);
                }
                ASSERT_EQ(renderer->setDepthStencilTarget(nullptr), PE_NO_ERROR);
                ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
                ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
                ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
            });
    }
}

TEST_F(RenderTargetGLTest, SlotsAndCallsOutsideTheirRangesAreRefused)
{
    TargetTexture target(16, 16);
    TargetTexture multisampled(16, 16, TEXTURE_FORMAT_RGBA8, kMSAATypeFourSamples);
    TargetTexture other(8, 8);
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    PRenderContextLock lock;
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(renderInterface.setRenderTarget(&target.binding, 5), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "The target (5) exceeds the number of available targets (5)"));
    EXPECT_EQ(renderInterface.setColorTarget(&target.binding, 4), PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(
        PRINT_ERROR, "The color target (4) exceeds the number of available color targets (4)"));
    EXPECT_EQ(renderInterface.copyViewportImage(nullptr), PE_NULL_POINTER);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "The buffer supplied was NULL"));

    struct Refusal
    {
        PResult m_result;
        const char* m_report;
    };
    const std::pair<std::function<PResult()>, Refusal> calls[] = {
        {[&] { return renderInterface.resolveMSAA(target.target.get(), target.target.get()); },
         {PE_INVALID_ARGUMENT, "Cannot resolve MSAA from a non-MSAA render target."}},
        {[&] { return renderInterface.resolveMSAA(other.target.get(), multisampled.target.get()); },
         {PE_INVALID_ARGUMENT, "Can only resolve MSAA to a render target of matching size."}},
        {[&] { return renderInterface.stretchBlit(nullptr, &target.binding, 1); },
         {PE_UNSUPPORTED, "Cannot filter blits from the back buffer."}},
        {[&] { return renderInterface.stretchBlit(nullptr, &other.binding, 0); },
         {PE_UNSUPPORTED,
          "The destination must be the same size as the back buffer when "
          "blitting from the back buffer."}},
        {[&] { return renderInterface.stretchBlit(&target.binding, nullptr, 0); },
         {PE_INVALID_ARGUMENT, "The destination target for the stretchBlit is invalid."}},
    };
    for (const auto& [call, refusal] : calls)
    {
        SCOPED_TRACE(refusal.m_report);
        capture.clear();
        EXPECT_EQ(call(), refusal.m_result);
        EXPECT_TRUE(capture.contains(PRINT_ERROR, refusal.m_report)) << capture.all();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Inside a scene blits and resolves wait for its end.
    renderInterface.m_flags |= RENDERINTERFACE_SCENE_OPEN;
    capture.clear();
    EXPECT_EQ(renderInterface.stretchBlit(&target.binding, &other.binding, 0), PE_INVALID_ARGUMENT);
    EXPECT_EQ(renderInterface.resolveMSAA(target.target.get(), multisampled.target.get()),
              PE_INVALID_ARGUMENT);
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "Error: stretch blits can only be issued outside of "
                                 "a beginScene()/endScene() pair."));
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "Error: MSAA resolves can only be issued outside of "
                                 "a beginScene()/endScene() pair."));
    renderInterface.m_flags &= ~RENDERINTERFACE_SCENE_OPEN;
}

TEST_F(RenderTargetGLTest, AMultisampledTargetKeepsOneRenderbufferAndIsResolvedWhenReplaced)
{
    if (GetInteger(GL_MAX_SAMPLES_EXT) < 4)
    {
        GTEST_SKIP() << "the context offers fewer than 4 samples";
    }
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            OwnedRenderer renderer(kApplicationCaptureBytes, kApplicationCommandBytes);
            TargetTexture target(16, 16, TEXTURE_FORMAT_RGBA8, kMSAATypeFourSamples);
            GLuint first = 0;
            ASSERT_EQ(renderer->setClearColorARGB(0xFF2080C0), PE_NO_ERROR);
            for (int scene = 0; scene < 2; ++scene)
            {
                ASSERT_EQ(renderer->setColorTarget(&target.binding, 0), PE_NO_ERROR);
                ASSERT_EQ(renderer->beginScene(CLEAR_COLOR), PE_NO_ERROR);
                ASSERT_EQ(renderer->endScene(), PE_NO_ERROR);
                ASSERT_EQ(renderer->setColorTarget(nullptr, 0), PE_NO_ERROR);
                ASSERT_EQ(renderer->submit(), PE_NO_ERROR);
                ASSERT_EQ(renderer->flushAndSyncRenderThread(), PE_NO_ERROR);
                if (scene == 0)
                {
                    first = target.target->m_renderBuffer;
                }
            }
            EXPECT_NE(first, 0u);
            EXPECT_EQ(target.target->m_renderBuffer, first);
            PRenderContextLock lock;
            GLint samples = 0;
            glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, first);
            glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_SAMPLES_EXT,
                                            &samples);
            glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
            EXPECT_EQ(samples, 4);
            // Replacing the bound target resolved the image into its texture.
            uint8_t texels[16 * 16 * 4] = {};
            glBindTexture(GL_TEXTURE_2D, target.texture.getGLName(0));
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(texels[0], 0x20);
            EXPECT_EQ(texels[(15 * 16 + 15) * 4 + 1], 0x80);
            EXPECT_EQ(texels[(7 * 16 + 3) * 4 + 2], 0xC0);
        });
}

}  // namespace
