// What the texture and sampler-state tests share: the render interface on a
// test window, held under one render-context guard for the whole test, and
// helpers that swap one GL entry point for a recording one.
#pragma once

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"

namespace ResourceGLTest
{

class ResourceGLFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = new Plinth::PRendering::PRenderContextLock;
        const Plinth::PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(Plinth::PRendering::PRenderInterfaceGL::getInstance().initialize(&window),
                  Plinth::PE_NO_ERROR);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override
    {
        Plinth::PRendering::PRenderInterfaceGL::getInstance().terminate();
        delete m_guard;
        Plinth::PRendering::PGLStateCache = Plinth::PRendering::PGLStateCacheRecord{};
    }

    PlinthTest::GLTestContext m_gl{16, 16};
    Plinth::PRendering::PRenderContextLock* m_guard = nullptr;
};

// Puts an entry point back when it goes out of scope.
template <class Function>
class EntryPointSwap
{
public:
    EntryPointSwap(Function& entry, Function replacement) : m_entry(entry), m_saved(entry)
    {
        m_entry = replacement;
    }
    ~EntryPointSwap() { m_entry = m_saved; }
    EntryPointSwap(const EntryPointSwap&) = delete;
    EntryPointSwap& operator=(const EntryPointSwap&) = delete;

private:
    Function& m_entry;
    Function m_saved;
};

}  // namespace ResourceGLTest
