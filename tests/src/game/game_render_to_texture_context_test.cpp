// The render-target sampler preset on Mesa's software renderer: linear
// filtering without mipmaps and clamp-to-edge on every axis, bound once; a
// state already bound keeps what it has.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "rendering/PlinthSamplerState.h"
#include "src/game/game_render_to_texture_context.h"
#include "support/PrintCapture.h"
#include "tests/plinthengine/core/rendering/ResourceGLTestSupport.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PRendering;

using RenderToTextureContextTest = ResourceGLTest::ResourceGLFixture;

TEST_F(RenderToTextureContextTest, RenderTargetDefaultsFilterLinearlyAndClampToEdge)
{
    PSamplerState state;
    ASSERT_EQ(game::setRenderTargetDefaults(&state), PE_NO_ERROR);
    EXPECT_EQ(state.m_minFilter, 1);
    EXPECT_EQ(state.m_magFilter, 1);
    EXPECT_EQ(state.m_wrapS, 2);
    EXPECT_EQ(state.m_wrapT, 2);
    EXPECT_EQ(state.m_wrapR, 2);
    ASSERT_NE(state.getGLName(), 0u);
    GLint minFilter = 0;
    GLint wrapR = 0;
    glGetSamplerParameteriv(state.getGLName(), GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetSamplerParameteriv(state.getGLName(), GL_TEXTURE_WRAP_R, &wrapR);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(wrapR, GL_CLAMP_TO_EDGE);

    // Bound already: every setter refuses, the state keeps its values and
    // the bind still succeeds.
    PSamplerState bound;
    ASSERT_EQ(bound.bind(), PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(game::setRenderTargetDefaults(&bound), PE_NO_ERROR);
    EXPECT_EQ(bound.m_wrapS, 1);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Sampler states are immutable"));
    state.release();
    bound.release();
}

}  // namespace
