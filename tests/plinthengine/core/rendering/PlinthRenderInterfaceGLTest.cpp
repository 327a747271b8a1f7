// The GL render interface on Mesa's software renderer: initialisation, the
// buffer-binding cache, the render-state commands and the state cache.
#define GL_GLEXT_PROTOTYPES
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#include "plinthengine/core/rendering/RenderThreadStandInGuard.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"

namespace
{

using Plinth::PRendering::g_coreGLFunctions;
using Plinth::PRendering::PGLStateCache;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;
using namespace Plinth::PRendering;  // the GL state indices

// Returns 0 when the query writes nothing, because the value starts at 0.
GLint GetInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool GetBoolean(GLenum name)
{
    GLboolean value = GL_FALSE;
    glGetBooleanv(name, &value);
    return value == GL_TRUE;
}

// The call counter and the saved real entry point are used by CountingBindBuffer. s_realBindBuffer
// must be set before the wrapper is installed, because the wrapper forwards through it.
int s_bindBufferCalls = 0;
PFNGLBINDBUFFERPROC s_realBindBuffer = nullptr;
// The wrapper is put into g_coreGLFunctions, so only binds that the interface makes through that
// table are counted. The test's own direct glBindBuffer calls are not.
void APIENTRY CountingBindBuffer(GLenum target, GLuint name)
{
    ++s_bindBufferCalls;
    s_realBindBuffer(target, name);
}

// The interface attached to a 64 x 48 test window, inside one guard for the
// whole test; terminated and the state cache reset afterwards.
class RenderInterfaceGLTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The framework's new context is current, as the entry points need.
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        m_guard = new PlinthTest::RenderThreadStandInGuard;
        const Plinth::PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(interface().initialize(&window), Plinth::PE_NO_ERROR);
        ASSERT_TRUE(m_gl.isCurrent());
        // SetUp fails if initialize leaves a GL error pending. Otherwise that error would show up
        // in the first glGetError check of a test.
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    void TearDown() override
    {
        interface().terminate();
        delete m_guard;
        // PGLStateCache is shared global state. Resetting it to a default record keeps values
        // cached by one test from carrying into the next.
        PGLStateCache = Plinth::PRendering::PGLStateCacheRecord{};
    }

    static PRenderInterfaceGL& interface() { return PRenderInterfaceGL::getInstance(); }

    // The 64 x 48 size is where the expected viewport width and height and the back-buffer width
    // come from.
    PlinthTest::GLTestContext m_gl{64, 48};
    PlinthTest::RenderThreadStandInGuard* m_guard = nullptr;
};

TEST_F(RenderInterfaceGLTest, InitializeAttachesWindowAndSetsDefaults)
{
    PRenderInterfaceGL& gl = interface();
    EXPECT_EQ(gl.getWindow(), m_gl.window());
    int32_t viewport[4];
    gl.getViewport(viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    EXPECT_TRUE(GetBoolean(GL_SCISSOR_TEST));
    EXPECT_EQ(GetInteger(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_TRUE(GetBoolean(GL_DEPTH_TEST));
    EXPECT_NE(PGLStateCache.m_flags & Plinth::PRendering::PASSFLAG_DEPTH_TEST, 0u);
    // The cache keeps only the low byte of the depth function. GL_LEQUAL is 0x0203, so 0x03 is
    // stored.
    EXPECT_EQ(PGLStateCache.m_depthTestFunc, GL_LEQUAL & 0xFF);
    EXPECT_EQ(GetInteger(GL_PACK_ALIGNMENT), 1);
    EXPECT_EQ(GetInteger(GL_UNPACK_ALIGNMENT), 1);
    float clearColor[4];
    gl.getClearColor(clearColor);
    EXPECT_FLOAT_EQ(clearColor[2], 0.8f);
    EXPECT_EQ(gl.getBackBufferColor().m_width, 64u);
    EXPECT_STREQ(gl.getBackBufferDepth().m_format, "DEPTH24S8");
    for (uint32_t index = 0; index < 3; ++index)
    {
        EXPECT_NE(gl.getFrameBufferObject(index), 0u);
    }
    // Each of the two dynamic pairs has a 1048576-byte vertex buffer and an index buffer of 262144
    // + 16 bytes.
    for (uint32_t pair = 0; pair < 2; ++pair)
    {
        GLint size = 0;
        glBindBuffer(GL_ARRAY_BUFFER, gl.getDynamicVertexBuffer(pair));
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        EXPECT_EQ(size, 1048576);
        glBindBuffer(GL_ARRAY_BUFFER, gl.getDynamicIndexBuffer(pair));
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        EXPECT_EQ(size, 262144 + 16);
    }
    // The raw glBindBuffer calls above go around the interface's binding cache. Binding its cached
    // vertex buffer again keeps GL and the cache in agreement for later calls.
    glBindBuffer(GL_ARRAY_BUFFER, gl.getBoundVertexBuffer());
}

TEST_F(RenderInterfaceGLTest, TerminateDeletesBuffersAndGivesUpTheContext)
{
    const GLuint vertexBuffer = interface().getDynamicVertexBuffer(0);
    ASSERT_TRUE(glIsBuffer(vertexBuffer));
    // The test terminates the interface itself. TearDown will then call terminate a second time,
    // on the already-terminated singleton.
    interface().terminate();
    EXPECT_FALSE(m_gl.isCurrent());
    EXPECT_EQ(interface().getWindow(), nullptr);
    EXPECT_EQ(interface().getDynamicVertexBuffer(0), 0u);
    // glIsBuffer needs a current context, and terminate gave it up. The context is made current
    // again so the query can show the buffer was deleted.
    ASSERT_TRUE(m_gl.makeCurrent());
    EXPECT_FALSE(glIsBuffer(vertexBuffer));
}

TEST(RenderInterfaceGLWithoutWindowTest, InitializeWithoutWindowMakesNothingCurrent)
{
    PlinthTest::GLTestContext context;
    ASSERT_TRUE(context.isValid()) << context.error();
    // The engine's interface has no window here, so the lock leaves the
    // caller's context alone.
    PRenderContextLock lock;
    // A local interface is used here, not the singleton, so the engine's instance stays without a
    // window, and the lock above stays on the path that touches no GL.
    PRenderInterfaceGL gl;
    ASSERT_EQ(gl.initialize(nullptr), Plinth::PE_NO_ERROR);
    EXPECT_EQ(gl.getWindow(), nullptr);
    EXPECT_EQ(gl.getContext(), nullptr);
    int32_t viewport[4];
    gl.getViewport(viewport);
    // With no window, the viewport size stays 0 x 0.
    EXPECT_EQ(viewport[2], 0);
    EXPECT_EQ(viewport[3], 0);
    // The caller's context is left as it was.
    EXPECT_TRUE(context.isCurrent());
    gl.terminate();
    EXPECT_TRUE(context.isCurrent());
    // This test has no fixture TearDown, so it resets the shared state cache itself.
    PGLStateCache = Plinth::PRendering::PGLStateCacheRecord{};
}

TEST_F(RenderInterfaceGLTest, BindingTheSameBufferTwiceCallsGLOnce)
{
    s_realBindBuffer = g_coreGLFunctions.glBindBuffer;
    // From here on, every bind the interface makes through the function table passes through
    // CountingBindBuffer.
    g_coreGLFunctions.glBindBuffer = &CountingBindBuffer;
    s_bindBufferCalls = 0;
    const GLuint buffer = interface().createVertexBuffer(64);
    // Creating the buffer binds it once. Binding the same buffer twice after that adds no call,
    // because the cache already holds it. The index target has its own cached binding, so binding
    // there costs one more call.
    EXPECT_EQ(s_bindBufferCalls, 1);
    interface().bindVertexBuffer(buffer);
    interface().bindVertexBuffer(buffer);
    EXPECT_EQ(s_bindBufferCalls, 1);
    interface().bindIndexBuffer(buffer);
    EXPECT_EQ(s_bindBufferCalls, 2);
    // The real entry point is put back before any further interface work. Otherwise later binds in
    // this test, and in other tests, would go through the counter.
    g_coreGLFunctions.glBindBuffer = s_realBindBuffer;

    interface().deletePixelUnpackBuffer(interface().createPixelUnpackBuffer(16));
    // Deleting the pixel unpack buffer clears its cached binding back to 0. The array-buffer
    // binding that GL reports is still the buffer bound above.
    EXPECT_EQ(interface().getBoundPixelUnpackBuffer(), 0u);
    EXPECT_EQ(GetInteger(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
}

TEST_F(RenderInterfaceGLTest, ClearOpensOnlyTheMasksItNeedsAndRestoresThem)
{
    // Depth writes are turned off and the colour mask is narrowed first. Each clear then has to
    // open a mask and put it back as it was.
    interface().setDepthWrite(false);
    interface().setColorMask(false, true, false, true);
    // In 0xFF000000 read as ARGB, alpha is 255 and red, green and blue are 0.
    interface().setClearColorARGB(0xFF000000u);
    interface().clear(Plinth::PRendering::CLEAR_DEPTH);
    EXPECT_FALSE(GetBoolean(GL_DEPTH_WRITEMASK));

    interface().clear(Plinth::PRendering::CLEAR_COLOR);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[0]);
    EXPECT_TRUE(mask[1]);
    // The pixel is preset to 1 in each channel, so a read that writes nothing cannot pass for the
    // expected 0 and 255.
    uint8_t pixel[4] = {1, 1, 1, 1};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[3], 255);
}

TEST_F(RenderInterfaceGLTest, PackedClearColorsUnpackAsARGB)
{
    float color[4];
    // Only the low 32 bits reach the colour: 0xFF727A6E as ARGB gives alpha 0xFF, red 0x72, green
    // 0x7A and blue 0x6E. The upper bits 0xABCDEF00 leave the result unchanged.
    interface().setClearColorARGBIndexed(0xABCDEF00FF727A6Eull);
    interface().getClearColor(color);
    EXPECT_FLOAT_EQ(color[0], 0x72 / 255.0f);
    EXPECT_FLOAT_EQ(color[1], 0x7A / 255.0f);
    EXPECT_FLOAT_EQ(color[2], 0x6E / 255.0f);
    EXPECT_FLOAT_EQ(color[3], 1.0f);
}

TEST_F(RenderInterfaceGLTest, RenderStateCommandsSetGLAndTheCache)
{
    PRenderInterfaceGL& gl = interface();

    ASSERT_EQ(gl.setBlend(true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(GetBoolean(GL_BLEND));
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    // The cache stores the GL enum itself for the blend factors.
    EXPECT_EQ(PGLStateCache.m_blendDestinationAlpha, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_NE(PGLStateCache.m_flags & PASSFLAG_BLEND, 0u);

    ASSERT_EQ(gl.setBlendSeparate(true, BLEND_ONE, BLEND_ZERO, BLEND_ZERO, BLEND_ONE),
              Plinth::PE_NO_ERROR);
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_ALPHA), GL_ZERO);
    EXPECT_EQ(PGLStateCache.m_blendSourceAlpha, GL_ZERO);

    gl.setBlendEquation(BLEND_EQUATION_REVERSE_SUBTRACT, BLEND_EQUATION_MAX);
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
    EXPECT_EQ(GetInteger(GL_BLEND_EQUATION_ALPHA), GL_MAX);
    EXPECT_EQ(PGLStateCache.m_blendEquationColor, 5);  // GL_FUNC_ADD + 5
    // Blend equations are cached as offsets from GL_FUNC_ADD. GL_MAX is 0x8008, which is
    // GL_FUNC_ADD (0x8006) + 2.
    EXPECT_EQ(PGLStateCache.m_blendEquationAlpha, 2);

    // Turning depth testing off clears the flag but still records the function: the low byte of
    // GL_GREATER (0x0204) is 0x04.
    gl.setDepthTest(false, COMPARE_GREATER);
    EXPECT_FALSE(GetBoolean(GL_DEPTH_TEST));
    EXPECT_EQ(PGLStateCache.m_depthTestFunc, GL_GREATER & 0xFF);
    EXPECT_EQ(PGLStateCache.m_flags & PASSFLAG_DEPTH_TEST, 0u);

    gl.setAlphaTest(true, COMPARE_GEQUAL, 0.25f);
    EXPECT_EQ(GetInteger(GL_ALPHA_TEST_FUNC), GL_GEQUAL);
    // The alpha function is cached as an offset from GL_NEVER: GL_GEQUAL (0x0206) gives 6.
    EXPECT_EQ(PGLStateCache.m_alphaFunc, GL_GEQUAL - GL_NEVER);
    EXPECT_FLOAT_EQ(PGLStateCache.m_alphaFuncRefValue, 0.25f);

    gl.setPolygonMode(POLYGON_MODE_LINE);
    GLint polygonMode[2];
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_LINE);
    // For polygon mode, the cache holds the small value 1 rather than the GL_LINE enum.
    EXPECT_EQ(PGLStateCache.m_polygonModeMode, 1);

    gl.setPolygonOffset(true, 2.0f, 3.0f);
    EXPECT_TRUE(GetBoolean(GL_POLYGON_OFFSET_FILL));
    EXPECT_NE(PGLStateCache.m_flags & PASSFLAG_POLYGON_OFFSET_FILL, 0u);

    gl.setBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_FLOAT_EQ(PGLStateCache.m_blendColor.getY(), 0.5f);

    gl.setPointSpriteMask(0x5);
    EXPECT_EQ(PGLStateCache.m_pointTexCoordMask, 0x5u);
    // After setting the point-sprite mask, the active texture unit is back at GL_TEXTURE0, so
    // later texture calls are not sent to another unit.
    EXPECT_EQ(GetInteger(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// BLEND_FACTOR_COUNT and 99 have no GL factor. The whole call is refused even when the other
// factors are valid, and neither GL blending nor the cached source colour (still 1) nor the blend
// flag changes.
TEST_F(RenderInterfaceGLTest, BlendFactorsWithoutGLEquivalentAreRefusedUntouched)
{
    EXPECT_EQ(interface().setBlend(true, BLEND_FACTOR_COUNT, BLEND_ZERO),
              Plinth::PE_INVALID_ARGUMENT);
    EXPECT_EQ(interface().setBlendSeparate(true, BLEND_ZERO, BLEND_ONE, BLEND_SRC_COLOR, 99),
              Plinth::PE_INVALID_ARGUMENT);
    EXPECT_FALSE(GetBoolean(GL_BLEND));
    EXPECT_EQ(PGLStateCache.m_blendSourceColor, 1);
    EXPECT_EQ(PGLStateCache.m_flags & Plinth::PRendering::PASSFLAG_BLEND, 0u);
}

TEST_F(RenderInterfaceGLTest, CullModeTwoIsClockwiseAndModeZeroKeepsTheFrontFace)
{
    // CULL_MODE_FRONT_CW enables culling of back faces with a clockwise front face. CULL_MODE_NONE
    // then only disables culling: the front face stays GL_CW and the cached face mode stays 0.
    interface().setCullMode(CULL_MODE_FRONT_CW);
    EXPECT_TRUE(GetBoolean(GL_CULL_FACE));
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(GetInteger(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(PGLStateCache.m_faceMode, 0);
    interface().setCullMode(CULL_MODE_NONE);
    EXPECT_FALSE(GetBoolean(GL_CULL_FACE));
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(PGLStateCache.m_faceMode, 0);
    interface().setCullMode(CULL_MODE_FRONT_CCW);
    EXPECT_EQ(GetInteger(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(PGLStateCache.m_faceMode, 1);
}

TEST_F(RenderInterfaceGLTest, PointSizeZeroHandsTheSizeToTheProgram)
{
    // A size of 0 hands point size to the vertex program. The fixed size keeps its default of 1.
    interface().setPointSize(0.0f);
    EXPECT_TRUE(GetBoolean(GL_VERTEX_PROGRAM_POINT_SIZE));
    GLfloat size = 0.0f;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_FLOAT_EQ(size, 1.0f);

    GLfloat range[2];
    glGetFloatv(GL_POINT_SIZE_RANGE, range);
    // Four times the largest supported size is clamped to that maximum in both GL and the cache. A
    // fixed size turns program point size off again.
    interface().setPointSize(range[1] * 4.0f);
    EXPECT_FALSE(GetBoolean(GL_VERTEX_PROGRAM_POINT_SIZE));
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_FLOAT_EQ(size, range[1]);
    EXPECT_FLOAT_EQ(PGLStateCache.m_pointSize, range[1]);

    glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    // A line width below the minimum is raised to the minimum in the cache.
    interface().setLineWidth(range[0] / 2.0f);
    EXPECT_FLOAT_EQ(PGLStateCache.m_lineWidth, range[0]);
}

TEST_F(RenderInterfaceGLTest, StencilCommandSetsBothFacesOnTheSeparatePath)
{
    Plinth::PRendering::PStencilFaceArguments front;
    front.m_function = COMPARE_EQUAL;
    // A reference of -1 is stored unchanged in the cached front state.
    front.m_reference = -1;
    front.m_compareMask = 0x0F;
    front.m_passOperation = STENCIL_OP_REPLACE;
    Plinth::PRendering::PStencilFaceArguments back;
    back.m_function = COMPARE_LESS;
    back.m_stencilFailOperation = STENCIL_OP_INVERT;
    back.m_writeMask = 0x3C;
    // The front and back faces differ, so the command takes the separate two-face path, which the
    // cache records as stencil mode 2. Disabling stencil sets the mode back to 0.
    interface().setStencil(true, front, back);

    EXPECT_TRUE(GetBoolean(GL_STENCIL_TEST));
    EXPECT_EQ(GetInteger(GL_STENCIL_FUNC), GL_EQUAL);
    EXPECT_EQ(GetInteger(GL_STENCIL_PASS_DEPTH_PASS), GL_REPLACE);
    EXPECT_EQ(GetInteger(GL_STENCIL_VALUE_MASK), 0x0F);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_FUNC), GL_LESS);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_FAIL), GL_INVERT);
    EXPECT_EQ(GetInteger(GL_STENCIL_BACK_WRITEMASK), 0x3C);
    EXPECT_EQ(PGLStateCache.m_stencilMode, 2);
    EXPECT_EQ(PGLStateCache.m_stencilStateFront.m_stencilFuncRef, -1);
    EXPECT_EQ(PGLStateCache.m_stencilStateBack.m_stencilOpFail, GL_INVERT);

    interface().setStencil(false, front, back);
    EXPECT_FALSE(GetBoolean(GL_STENCIL_TEST));
    EXPECT_EQ(PGLStateCache.m_stencilMode, 0);
}

TEST_F(RenderInterfaceGLTest, OptionalEntryPointsAreReportedAbsent)
{
    // Mesa's software renderer has neither depth bounds nor string markers.
    ASSERT_EQ(g_coreGLFunctions.glDepthBoundsEXT, nullptr);
    // The call reports PE_UNSUPPORTED, yet the cache still records the requested bounds.
    EXPECT_EQ(interface().setDepthBounds(true, 0.25f, 0.5f), Plinth::PE_UNSUPPORTED);
    EXPECT_FLOAT_EQ(PGLStateCache.m_depthBoundsMax, 0.5f);
    // A null marker is refused with PE_NULL_POINTER rather than PE_UNSUPPORTED.
    EXPECT_EQ(interface().setStringMarker(nullptr), Plinth::PE_NULL_POINTER);
    EXPECT_EQ(interface().setStringMarkerCopy("frame"), Plinth::PE_UNSUPPORTED);
    EXPECT_EQ(interface().setStringMarkerEnd(), Plinth::PE_UNSUPPORTED);
}

TEST_F(RenderInterfaceGLTest, DrawReportsGLErrors)
{
    // Triangle and point-sprite draws both return 1. The point-sprite draw leaves GL_POINT_SPRITE
    // disabled afterwards. An out-of-range primitive type returns 0.
    EXPECT_EQ(interface().drawPrimitives(Plinth::PRendering::PRIMITIVE_TRIANGLES, 0, 3), 1u);
    EXPECT_EQ(interface().drawPrimitives(Plinth::PRendering::PRIMITIVE_POINT_SPRITES, 0, 1), 1u);
    EXPECT_FALSE(GetBoolean(GL_POINT_SPRITE));
    EXPECT_EQ(interface().drawPrimitives(Plinth::PRendering::PRIMITIVE_COUNT, 0, 3), 0u);
}

TEST_F(RenderInterfaceGLTest, DynamicPairMapsWithAnAlignedIndexPointer)
{
    // The vertex offset is set to a non-zero value so the test can show that mapping a pair resets
    // it to 0.
    interface().m_dynamicVertexOffset = 96;
    interface().mapDynamicBuffers(1);
    EXPECT_NE(interface().getMappedVertexData(), nullptr);
    ASSERT_NE(interface().getMappedIndexData(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(interface().getMappedIndexData()) % 16, 0u);
    EXPECT_EQ(interface().m_dynamicVertexOffset, 0u);
    // Mapping pair 1 binds its vertex buffer through the cache. The mapped index pointer lands on
    // a 16-byte boundary.
    EXPECT_EQ(interface().getBoundVertexBuffer(), interface().getDynamicVertexBuffer(1));
    interface().unmapDynamicBuffers();
    EXPECT_EQ(interface().getMappedVertexData(), nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderInterfaceGLTest, EndSceneReturnsToTheWindowViewport)
{
    // The scene-open flag is forced on and the viewport is shrunk to 8 x 8. endScene must then
    // clear the flag, restore the 64 x 48 window viewport and bind framebuffer 0.
    interface().m_flags |= Plinth::PRendering::RENDERINTERFACE_SCENE_OPEN;
    glViewport(0, 0, 8, 8);
    interface().endScene();
    EXPECT_EQ(interface().m_flags & Plinth::PRendering::RENDERINTERFACE_SCENE_OPEN, 0u);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    EXPECT_EQ(GetInteger(GL_FRAMEBUFFER_BINDING), 0);
}

}  // namespace
