// Shader pass state on Mesa's software renderer: each group of state reaches
// GL only when its bit is in the mask, a pass change re-applies the baseline
// for the groups the old pass changed and the new one leaves alone, and the
// end of a list returns everything to the baseline.
#define GL_GLEXT_PROTOTYPES
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plinthengine/core/rendering/RenderThreadStandInGuard.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"
#include "support/GLTestContext.h"

namespace
{

// The GL calls the state code made while recording, as "name(first argument)".
bool s_recording = false;
// Filled only while recording is on, each entry in the form "name(0x...)".
std::vector<std::string> s_calls;

// Formats the GL call's name and its first argument in hex. Calls made while recording is off are
// dropped.
void Record(const char* name, uint32_t argument)
{
    if (s_recording)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%s(0x%X)", name, argument);
        s_calls.emplace_back(text);
    }
}

// RTLD_NEXT finds the next definition of the name after this one in the lookup order. That lets
// each wrapper below forward to the GL library's own function.
template <class Function>
Function RealGL(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The engine's calls of these GL 1.1 functions land here, are recorded and go
// on to the system's GL library.
#define PLINTH_RECORDED_GL(name, Parameters, arguments, first)      \
    extern "C" void name Parameters                                 \
    {                                                               \
        static const auto real = RealGL<void(*) Parameters>(#name); \
        Record(#name, static_cast<uint32_t>(first));                \
        real arguments;                                             \
    }

PLINTH_RECORDED_GL(glEnable, (GLenum cap), (cap), cap)
PLINTH_RECORDED_GL(glDisable, (GLenum cap), (cap), cap)
PLINTH_RECORDED_GL(glBlendFunc, (GLenum s, GLenum d), (s, d), s)
PLINTH_RECORDED_GL(glPolygonOffset, (GLfloat f, GLfloat u), (f, u), f)
PLINTH_RECORDED_GL(glDepthMask, (GLboolean flag), (flag), flag)
PLINTH_RECORDED_GL(glDepthFunc, (GLenum func), (func), func)
PLINTH_RECORDED_GL(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a),
                   (r << 3) | (g << 2) | (b << 1) | a)
PLINTH_RECORDED_GL(glCullFace, (GLenum mode), (mode), mode)
PLINTH_RECORDED_GL(glPolygonMode, (GLenum face, GLenum mode), (face, mode), mode)
PLINTH_RECORDED_GL(glPointSize, (GLfloat size), (size), size)
PLINTH_RECORDED_GL(glLineWidth, (GLfloat width), (width), width)

namespace
{

using Plinth::PRendering::PGLStateCache;
using Plinth::PRendering::PPlaybackContextGL;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;
using Plinth::PRendering::PShaderPass;
using namespace Plinth::PRendering;

GLint GetInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

float GetFloat(GLenum name)
{
    GLfloat value = 0;
    glGetFloatv(name, &value);
    return value;
}

bool GetBoolean(GLenum name)
{
    GLboolean value = GL_FALSE;
    glGetBooleanv(name, &value);
    // True only when GL reports exactly GL_TRUE.
    return value == GL_TRUE;
}

// The engine reaches glBlendFuncSeparate through its function table rather than by symbol. It is
// therefore recorded by swapping the table entry.
PFNGLBLENDFUNCSEPARATEPROC s_realBlendFuncSeparate = nullptr;
// Records the source colour factor, then forwards all four factors to the saved function.
void APIENTRY RecordingBlendFuncSeparate(GLenum sc, GLenum dc, GLenum sa, GLenum da)
{
    Record("glBlendFuncSeparate", sc);
    s_realBlendFuncSeparate(sc, dc, sa, da);
}

class ShaderPassStateGLTest : public testing::Test
{
protected:
    // The GL context must exist before the interface starts on it. The table entry is read only
    // after the interface is initialised, then replaced with the recording wrapper, and TearDown
    // restores it.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = new PlinthTest::RenderThreadStandInGuard;
        const PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(interface().initialize(&window), Plinth::PE_NO_ERROR);
        s_realBlendFuncSeparate = g_coreGLFunctions.glBlendFuncSeparate;
        g_coreGLFunctions.glBlendFuncSeparate = &RecordingBlendFuncSeparate;
        s_calls.clear();
    }
    // Recording stops first, so nothing torn down is logged. Resetting the state cache gives the
    // next test a fresh baseline.
    void TearDown() override
    {
        s_recording = false;
        g_coreGLFunctions.glBlendFuncSeparate = s_realBlendFuncSeparate;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        interface().terminate();
        delete m_guard;
        PGLStateCache = PGLStateCacheRecord{};
    }

    static PRenderInterfaceGL& interface() { return PRenderInterfaceGL::getInstance(); }

    // The calls made by f.
    template <class F>
    std::vector<std::string> record(F f)
    {
        s_calls.clear();
        s_recording = true;
        f();
        s_recording = false;
        return s_calls;
    }

    // The GL context is declared first, so it is built before the playback context that uses the
    // interface.
    PlinthTest::GLTestContext m_gl{32, 32};
    PlinthTest::RenderThreadStandInGuard* m_guard = nullptr;
    PPlaybackContextGL m_context{interface()};
};

using Calls = std::vector<std::string>;

TEST_F(ShaderPassStateGLTest, PassesWithoutGroupsChangeNothing)
{
    PShaderPass first;
    PShaderPass second;
    // The flags alone change nothing, because no group bit in m_importantState selects them.
    first.m_state.m_flags = 0;  // would turn everything off if it were applied
    EXPECT_EQ(record([&] { first.applyState(m_context); }), Calls{});
    EXPECT_EQ(record([&] { second.applyState(m_context); }), Calls{});
    EXPECT_EQ(record([&] { PShaderPass::resetState(m_context); }), Calls{});
    // Nothing was applied, so no group is marked applied.
    EXPECT_EQ(m_context.m_appliedStateMask, 0u);
}

TEST_F(ShaderPassStateGLTest, SwitchingPassesRestoresOnlyTheGroupsTheNewPassLeaves)
{
    PShaderPass blendAndOffset;
    // The two group bits choose what this pass applies. The flags and factors give each group its
    // values.
    blendAndOffset.m_state.m_importantState = STATEGROUP_BLEND | STATEGROUP_POLYGON_OFFSET;
    blendAndOffset.m_state.m_flags |= PASSFLAG_BLEND | PASSFLAG_POLYGON_OFFSET_FILL;
    blendAndOffset.m_state.m_blendSourceColor = GL_SRC_ALPHA;
    blendAndOffset.m_state.m_blendSourceAlpha = GL_SRC_ALPHA;
    blendAndOffset.m_state.m_blendDestinationColor = GL_ONE_MINUS_SRC_ALPHA;
    blendAndOffset.m_state.m_blendDestinationAlpha = GL_ONE_MINUS_SRC_ALPHA;
    blendAndOffset.m_state.m_polygonOffsetFactor = 2.0f;
    blendAndOffset.m_state.m_polygonOffsetUnits = 4.0f;
    PShaderPass blendOnly;
    blendOnly.m_state.m_importantState = STATEGROUP_BLEND;
    blendOnly.m_state.m_flags |= PASSFLAG_BLEND;
    blendOnly.m_state.m_blendSourceColor = GL_ONE;
    blendOnly.m_state.m_blendDestinationColor = GL_ONE;
    blendOnly.m_state.m_blendSourceAlpha = GL_ZERO;
    blendOnly.m_state.m_blendDestinationAlpha = GL_ONE;

    // The colour and alpha factors are equal, so a single glBlendFunc is used. The offset factor
    // 2.0 shows as 0x2 through the integer cast.
    EXPECT_EQ(record([&] { blendAndOffset.applyState(m_context); }),
              (Calls{"glEnable(0xBE2)", "glBlendFunc(0x302)", "glEnable(0x8037)",
                     "glPolygonOffset(0x2)"}));
    // The mask now records the blend and polygon-offset groups as applied.
    EXPECT_EQ(m_context.m_appliedStateMask, 0x41u);
    EXPECT_TRUE(GetBoolean(GL_POLYGON_OFFSET_FILL));
    EXPECT_FLOAT_EQ(GetFloat(GL_POLYGON_OFFSET_UNITS), 4.0f);

    // The baseline's polygon offset (off) comes back first, then the new
    // pass's blending, with separate factors since colour and alpha differ.
    EXPECT_EQ(record([&] { blendOnly.applyState(m_context); }),
              (Calls{"glDisable(0x8037)", "glEnable(0xBE2)", "glBlendFuncSeparate(0x1)"}));
    EXPECT_FALSE(GetBoolean(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_ALPHA), GL_ZERO);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_RGB), GL_ONE);

    // The end of the list: the baseline's blending (off).
    EXPECT_EQ(record([&] { PShaderPass::resetState(m_context); }), Calls{"glDisable(0xBE2)"});
    // Once reset, no group is marked applied.
    EXPECT_EQ(m_context.m_appliedStateMask, 0u);
    EXPECT_FALSE(GetBoolean(GL_BLEND));
}

TEST_F(ShaderPassStateGLTest, EveryGroupSetsItsGLState)
{
    // Applied directly on a state record, with no pass or context. With all group bits set, every
    // group is applied.
    PShaderPassStateGL state;
    // Only these flags are on, so depth writes, stencil testing and every colour channel but red
    // stay off in the checks below.
    state.m_flags = PASSFLAG_COLOR_WRITE_RED | PASSFLAG_ALPHA_TEST | PASSFLAG_ALPHA_TO_COVERAGE |
                    PASSFLAG_DEPTH_TEST | PASSFLAG_CULL_FACE | PASSFLAG_NORMALIZE;
    state.m_blendColor = Vectormath::Scalar::Aos::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
    state.m_blendEquationColor = 4;  // subtract
    state.m_blendEquationAlpha = 5;  // reverse subtract
    state.m_alphaFunc = 4;           // greater
    state.m_alphaFuncRefValue = 0.5f;
    state.m_depthTestFunc = 6;  // greater or equal
    state.m_cullFaceMode = 0;   // front
    state.m_faceMode = 0;       // clockwise: never applied by a pass
    state.m_polygonModeMode = 1;
    state.m_lineWidth = 1.0f;
    // Bit 1 selects texture unit 1. The checks below find point-sprite coordinate replacement on
    // at unit 1 and off at unit 0.
    state.m_pointTexCoordMask = 0x2;
    // The baseline's flags are saved to show that applying a record leaves the cache untouched.
    const uint32_t baselineFlags = PGLStateCache.m_flags;
    state.apply(0xFFFF);

    float blendColor[4];
    glGetFloatv(GL_BLEND_COLOR, blendColor);
    EXPECT_FLOAT_EQ(blendColor[2], 0.75f);
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_SUBTRACT);
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_ALPHA), GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_TRUE(GetBoolean(GL_ALPHA_TEST));
    EXPECT_EQ(GetInteger(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_FLOAT_EQ(GetFloat(GL_ALPHA_TEST_REF), 0.5f);
    EXPECT_TRUE(GetBoolean(GL_SAMPLE_ALPHA_TO_COVERAGE));
    EXPECT_EQ(GetInteger(GL_DEPTH_FUNC), GL_GEQUAL);
    EXPECT_FALSE(GetBoolean(GL_DEPTH_WRITEMASK));
    EXPECT_TRUE(GetBoolean(GL_CULL_FACE));
    EXPECT_EQ(GetInteger(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CCW);
    GLboolean colorMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    EXPECT_EQ(colorMask[0], GL_TRUE);
    EXPECT_EQ(colorMask[1], GL_FALSE);
    EXPECT_TRUE(GetBoolean(GL_NORMALIZE));
    GLint polygonMode[2];
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_LINE);
    EXPECT_FALSE(GetBoolean(GL_STENCIL_TEST));
    // The point-sprite setting is per texture unit, so the active unit is switched to read it and
    // then returned to unit 0.
    glActiveTexture(GL_TEXTURE1);
    GLint replace = 0;
    glGetTexEnviv(GL_POINT_SPRITE, GL_COORD_REPLACE, &replace);
    EXPECT_EQ(replace, GL_TRUE);
    glActiveTexture(GL_TEXTURE0);
    glGetTexEnviv(GL_POINT_SPRITE, GL_COORD_REPLACE, &replace);
    EXPECT_EQ(replace, GL_FALSE);

    // The record and the baseline are read, never written.
    EXPECT_EQ(state.m_faceMode, 0u);
    EXPECT_EQ(PGLStateCache.m_flags, baselineFlags);
}

// A size above the supported maximum is clamped to that maximum, with program point size off. A
// size of zero sets 1.0 and leaves the size to the vertex program.
TEST_F(ShaderPassStateGLTest, PointSizeIsClampedOrLeftToTheProgram)
{
    float range[2];
    glGetFloatv(GL_POINT_SIZE_RANGE, range);
    PShaderPassStateGL state;
    state.m_pointSize = range[1] + 1.0f;
    state.apply(STATEGROUP_POINT_SIZE);
    EXPECT_FLOAT_EQ(GetFloat(GL_POINT_SIZE), range[1]);
    EXPECT_FALSE(GetBoolean(GL_VERTEX_PROGRAM_POINT_SIZE));

    state.m_pointSize = 0.0f;
    state.apply(STATEGROUP_POINT_SIZE);
    EXPECT_FLOAT_EQ(GetFloat(GL_POINT_SIZE), 1.0f);
    EXPECT_TRUE(GetBoolean(GL_VERTEX_PROGRAM_POINT_SIZE));
}

TEST_F(ShaderPassStateGLTest, StencilGoesThroughTheSelectedTwoSidedPath)
{
    PShaderPassStateGL state;
    // In one-sided mode the front settings go to both faces, as the back-face queries show.
    state.m_stencilMode = STENCILMODE_ONE_SIDED;
    state.m_stencilStateFront.m_stencilFunc = 2;  // GL_NEVER + 2: equal
    state.m_stencilStateFront.m_stencilOpZPass = GL_REPLACE;
    state.m_stencilStateFront.m_stencilMask = 0x0F;
    state.apply(STATEGROUP_STENCIL);
    EXPECT_TRUE(GetBoolean(GL_STENCIL_TEST));
    EXPECT_EQ(GetInteger(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_FUNC), GL_EQUAL);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_PASS_DEPTH_PASS), GL_REPLACE);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_WRITEMASK), 0x0F);

    // With the test off, the write mask is still set from the front settings.
    state.m_stencilMode = 3;  // any other mode is off
    state.m_stencilStateFront.m_stencilMask = 0x3C;
    state.apply(STATEGROUP_STENCIL);
    EXPECT_FALSE(GetBoolean(GL_STENCIL_TEST));
    EXPECT_EQ(GetInteger(GL_STENCIL_WRITEMASK), 0x3C);
}

}  // namespace
