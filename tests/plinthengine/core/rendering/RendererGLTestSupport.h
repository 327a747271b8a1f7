// What the renderer and render-target tests share: the render interface on a
// test window with the render thread running, a renderer over rings of its
// own, and textures with render targets over them.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthRenderThread.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"

namespace RendererGLTest
{

// A renderer initialised over 16-aligned memory it owns; terminated (after a
// sync with the render thread) before the memory goes.
class OwnedRenderer
{
public:
    OwnedRenderer(uint32_t captureBytes, uint32_t commandBytes)
        : m_memory(static_cast<uint8_t*>(std::aligned_alloc(
              16,
              (Plinth::PRendering::PRendererBase::GetRingMemorySize(captureBytes, commandBytes) +
               15) &
                  ~size_t(15))))
    {
        m_result = m_renderer.initialize(m_memory, captureBytes, commandBytes);
    }
    ~OwnedRenderer()
    {
        m_renderer.terminate();
        std::free(m_memory);
    }
    OwnedRenderer(const OwnedRenderer&) = delete;
    OwnedRenderer& operator=(const OwnedRenderer&) = delete;

    Plinth::PResult initializeResult() const { return m_result; }
    Plinth::PRendering::PRenderer& operator*() { return m_renderer; }
    Plinth::PRendering::PRenderer* operator->() { return &m_renderer; }

private:
    uint8_t* m_memory;
    Plinth::PRendering::PRenderer m_renderer;
    Plinth::PResult m_result = Plinth::PE_NO_ERROR;
};

// A texture of a format and size with a render target over it.
struct TargetTexture
{
    TargetTexture(
        uint32_t width, uint32_t height,
        Plinth::PRendering::PBuiltInTextureFormat format = Plinth::PRendering::TEXTURE_FORMAT_RGBA8,
        uint8_t msaaType = 0)
    {
        texture.setDimensions(width, height, Plinth::PRendering::GetBuiltInTextureFormat(format),
                              0);
        target = std::make_unique<Plinth::PRendering::PRenderTarget>(&texture);
        target->m_msaaType = msaaType;
        binding.set(target.get(), 0);
    }

    Plinth::PRendering::PTexture2D texture;
    std::unique_ptr<Plinth::PRendering::PRenderTarget> target;
    Plinth::PRendering::PRenderTargetBinding binding;
};

// The render interface on a 64 x 64 window and the render thread, which
// plays on the window's context; the test thread holds no guard.
class RendererFixture : public testing::Test
{
protected:
    static constexpr int kWindowSize = 64;

    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        {
            Plinth::PRendering::PRenderContextLock lock;
            const Plinth::PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
            ASSERT_EQ(Plinth::PRendering::PRenderInterfaceGL::getInstance().initialize(&window),
                      Plinth::PE_NO_ERROR);
        }
        ASSERT_EQ(Plinth::PRendering::PRenderThread::getInstance().initialize(),
                  Plinth::PE_NO_ERROR);
    }
    void TearDown() override
    {
        Plinth::PRendering::PRenderThread::getInstance().terminate();
        Plinth::PRendering::PRenderContextLock lock;
        Plinth::PRendering::PRenderInterfaceGL::getInstance().terminate();
        Plinth::PRendering::PGLStateCache = Plinth::PRendering::PGLStateCacheRecord{};
    }

    // GL's answer to a query, under a guard of the calling thread.
    static GLint GetInteger(GLenum name)
    {
        Plinth::PRendering::PRenderContextLock lock;
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }

    PlinthTest::GLTestContext m_gl{kWindowSize, kWindowSize};
};

}  // namespace RendererGLTest
