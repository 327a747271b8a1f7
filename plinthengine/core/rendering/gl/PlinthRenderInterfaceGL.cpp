/*
 * Drives one OpenGL context for the engine through a single shared instance. initialize loads
 * extensions, reads GL limits, makes the window's context current, creates frame buffer objects,
 * two pairs of streaming vertex and index buffers and a Cg context, and seeds depth state;
 * terminate releases these. State setters change GL and mirror the change in PGLStateCache as pass
 * flags and compacted enums, and clear reads those flags back to restore the write masks. Buffer
 * binds go through per-target cached names, so a redundant glBindBuffer is skipped as long as
 * every bind of those targets passes through this class. Buffer methods assert the render-context
 * lock and state setters the render thread.
 */
#include "rendering/gl/PlinthRenderInterfaceGL.h"

#include <Cg/cgGL.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "PlinthMemory.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderThreadStandIn.h"
#include "rendering/gl/PlinthCgGL.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthGLStateCache.h"

namespace Plinth::PRendering
{

namespace
{

// Index data handed out by mapDynamicBuffers starts on a 16-byte boundary. Each dynamic index
// buffer is made this many bytes larger, so the rounding never eats into m_dynamicIndexBufferSize.
constexpr uint32_t kDynamicIndexAlignment = 16;

// Lowest byte of a GL enum, which is how the state cache keeps compare
// functions and polygon modes (their groups start at a multiple of 256).
uint8_t LowByte(GLenum value)
{
    // For example, GL_LEQUAL (0x0203) is stored as 0x03 and GL_FILL (0x1B02) as 0x02. The group's
    // base must be added back to rebuild the enum.
    return static_cast<uint8_t>(value & 0xFF);
}

// Clamps to range[0]..range[1], which initialize fills from GL's point-size and line-width ranges.
// With a range of 1 to 64, 100 becomes 64 and 0.5 becomes 1.
float Clamp(float value, const float range[2])
{
    // Upper bound first, then the lower one, so a range reported upside down
    // still yields its minimum.
    if (value > range[1])
    {
        value = range[1];
    }
    if (value < range[0])
    {
        value = range[0];
    }
    return value;
}

// Sets or clears one pass flag in the cache and leaves every other bit as it was, so each flag is
// tracked independently.
void SetFlag(uint32_t flag, bool on)
{
    if (on)
    {
        PGLStateCache.m_flags |= flag;
    }
    else
    {
        PGLStateCache.m_flags &= ~flag;
    }
}

// Enables or disables a capability that has no cached parameter of its own.
void Toggle(GLenum capability, bool on)
{
    if (on)
    {
        glEnable(capability);
    }
    else
    {
        glDisable(capability);
    }
}

// Copies one face into the cache in its compact form: the compare function as its low byte, the
// operations as 16-bit enums, and the reference and masks cut to 8 bits. A compare mask of 0x1FF
// is therefore stored as 0xFF.
void StoreStencilFace(PStencilSideStateGL& side, const PStencilFaceArguments& face)
{
    side.m_stencilFunc = LowByte(MapCompareFunctionGL(face.m_function));
    side.m_stencilFuncRef = static_cast<int8_t>(face.m_reference);
    side.m_stencilFuncMask = static_cast<uint8_t>(face.m_compareMask);
    side.m_stencilOpFail =
        static_cast<uint16_t>(MapStencilOperationGL(face.m_stencilFailOperation));
    side.m_stencilOpZFail = static_cast<uint16_t>(MapStencilOperationGL(face.m_depthFailOperation));
    side.m_stencilOpZPass = static_cast<uint16_t>(MapStencilOperationGL(face.m_passOperation));
    side.m_stencilMask = static_cast<uint8_t>(face.m_writeMask);
}

}  // namespace

// A function-local static, built on the first call and shared by every caller. The free functions
// below reach the interface only through it.
PRenderInterfaceGL& PRenderInterfaceGL::getInstance()
{
    static PRenderInterfaceGL s_instance;
    return s_instance;
}

void PRenderInterfaceBase::GetDeviceViewportSize(uint32_t* width, uint32_t* height)
{
    // The row size is filled in by getBackBufferSize but not used here. Width and height come from
    // the current viewport, not from the back-buffer description.
    uint32_t rowBytes = 0;
    PRenderInterfaceGL::getInstance().getBackBufferSize(width, height, &rowBytes);
}

void PRenderInterfaceBase::GetBackBufferColorSize(uint32_t* width, uint32_t* height)
{
    // Unlike GetDeviceViewportSize, this reads the recorded back-buffer description, which
    // resizeBackBuffer changes without touching the viewport.
    const PBackBufferDescription& color = PRenderInterfaceGL::getInstance().getBackBufferColor();
    *width = color.m_width;
    *height = color.m_height;
}

PResult PRenderInterfaceGL::initialize(const PWindowDescriptionGL* window)
{
    const PRenderThreadStandIn startUp;  // for the first viewport; asserts the lock
    // Extensions are loaded first, because the g_coreGLFunctions entries used below depend on
    // them. A failure returns before any GL object is made.
    const PResult result = InitializeExtensions();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const PCoreGLFunctions& gl = g_coreGLFunctions;

    SelectTwoSidedStencil();
    // Queried only where the driver knows the limit, so that no GL error is
    // left behind for the first draw to find.
    if (HasExtensionGL(PPlatform::GetEntryPointSourceGL().getExtensions(),
                       "GL_EXT_texture_filter_anisotropic"))
    {
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_maxAnisotropy);
    }
    // These ranges feed Clamp in applyPointSize and applyLineWidth.
    glGetFloatv(GL_POINT_SIZE_RANGE, m_pointSizeRange);
    glGetFloatv(GL_LINE_WIDTH_RANGE, m_lineWidthRange);

    // With a window, its context is made current and the viewport covers the drawable. Without
    // one, m_viewport keeps whatever it held, and the back-buffer description below is built from
    // that.
    if (window != nullptr)
    {
        m_window = window->m_window;
        m_context = window->m_context;
        PPlatform::MakeCurrentGL(m_window, m_context);
        int width = 0;
        int height = 0;
        PPlatform::GetDrawableSizeGL(m_window, &width, &height);
        setViewport(0, 0, width, height);
    }
    else
    {
        m_window = nullptr;
        m_context = nullptr;
    }

    // Each frame buffer object gets a name here. The target code uses index 0 for scenes and 1 and
    // 2 as the read and draw sides of blits and resolves.
    for (GLuint& frameBuffer : m_frameBufferObjects)
    {
        gl.glGenFramebuffersEXT(1, &frameBuffer);
    }

    // Without these entry points no dynamic buffers are made, and their names stay as they were.
    if (gl.glGenBuffers != nullptr && gl.glDeleteBuffers != nullptr && gl.glBufferData != nullptr &&
        gl.glBindBuffer != nullptr)
    {
        // Both kinds are first bound as array buffers; GL buffers take their
        // kind from how they are used, not from their first binding.
        for (uint32_t pair = 0; pair < 2; ++pair)
        {
            // Two pairs exist; mapDynamicBuffers picks one by the lowest bit of its pair index.
            m_dynamicVertexBuffers[pair] = createBuffer(GL_ARRAY_BUFFER, m_boundArrayBuffer,
                                                        m_dynamicVertexBufferSize, GL_STREAM_DRAW);
            m_dynamicIndexBuffers[pair] =
                createBuffer(GL_ARRAY_BUFFER, m_boundArrayBuffer,
                             m_dynamicIndexBufferSize + kDynamicIndexAlignment, GL_STREAM_DRAW);
        }
    }

    // Default state is set in GL and, where the cache tracks it, recorded there too, so the cache
    // starts out matching GL.
    setClearColor(0.1f, 0.1f, 0.8f, 0.5f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    SetFlag(PASSFLAG_DEPTH_TEST, true);
    PGLStateCache.m_depthTestFunc = LowByte(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The Cg context is created once and kept across repeated initialize calls. Deferred parameter
    // setting makes Cg hold parameter changes until a program is bound.
    cgGLSetDebugMode(CG_FALSE);
    if (m_cgContext == nullptr)
    {
        m_cgContext = cgCreateContext();
    }
    cgSetParameterSettingMode(m_cgContext, CG_DEFERRED_PARAMETER_SETTING);

    // The back-buffer description takes the viewport size. A 1280 x 720 drawable gives two 1280 x
    // 720 descriptions, one RGBA8 and one DEPTH24S8.
    const uint32_t width = static_cast<uint32_t>(m_viewport[2]);
    const uint32_t height = static_cast<uint32_t>(m_viewport[3]);
    m_backBufferColor = {width, height, "RGBA8"};
    m_backBufferDepth = {width, height, "DEPTH24S8"};
    // Target records are emptied and the scene is marked closed, so blits and resolves are
    // accepted right after start-up.
    resetTargets();
    m_flags &= ~RENDERINTERFACE_SCENE_OPEN;
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::terminate()
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    if (gl.glBindBuffer != nullptr && gl.glDeleteBuffers != nullptr)
    {
        // The cached binding is cleared along with the GL binding before deletion. GL may hand a
        // deleted name out again, and a stale cache would make bindBuffer skip binding the new
        // buffer.
        if (m_boundArrayBuffer != 0)
        {
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
            m_boundArrayBuffer = 0;
        }
        // GL ignores name 0 in glDeleteBuffers, so this also holds when the buffers were never
        // created.
        gl.glDeleteBuffers(2, m_dynamicVertexBuffers);
        m_dynamicVertexBuffers[0] = m_dynamicVertexBuffers[1] = 0;
        if (m_boundElementArrayBuffer != 0)
        {
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            m_boundElementArrayBuffer = 0;
        }
        gl.glDeleteBuffers(2, m_dynamicIndexBuffers);
        m_dynamicIndexBuffers[0] = m_dynamicIndexBuffers[1] = 0;
    }
    if (m_cgContext != nullptr)
    {
        cgDestroyContext(m_cgContext);
        m_cgContext = nullptr;
    }
    if (m_context != nullptr)
    {
        // Only the context is released; the platform call still needs the window.
        PPlatform::MakeCurrentGL(m_window, nullptr);
    }
    resetTargets();
    // The framework destroys the window and context next; a guard taken
    // after this must not hand them to the system again.
    m_window = nullptr;
    m_context = nullptr;
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::makeContextCurrent()
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    if (m_window == nullptr || m_context == nullptr)
    {
        return PE_NO_ERROR;
    }
    // The call is repeated only while it fails and glGetError reports a pending error. A failure
    // with no pending GL error ends the loop, and PE_NO_ERROR is returned either way.
    while (!PPlatform::MakeCurrentGL(m_window, m_context) && glGetError() != GL_NO_ERROR)
    {
    }
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::releaseContext()
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    if (m_context == nullptr)
    {
        return PE_NO_ERROR;
    }
    PPlatform::MakeCurrentGL(m_window, nullptr);
    // Polls once a millisecond, asking again each time, until the platform reports that no context
    // is current.
    while (PPlatform::GetCurrentContextGL() != nullptr)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PPlatform::MakeCurrentGL(m_window, nullptr);
    }
    return PE_NO_ERROR;
}

PRenderTarget* PRenderInterfaceGL::getColorTarget(uint32_t slot) const
{
    return slot <= kColorTargetCount ? m_boundTargets[slot].m_renderTarget : nullptr;
}

// Skips the GL call when cached already holds name. cached is the member tracking that target, so
// it stays right only while every bind of the target passes through here.
void PRenderInterfaceGL::bindBuffer(GLenum target, GLuint& cached, GLuint name)
{
    if (cached != name)
    {
        g_coreGLFunctions.glBindBuffer(target, name);
        cached = name;
    }
}

// Leaves the new buffer bound and recorded in cached. size bytes are allocated with no data, so
// their contents are undefined until written.
GLuint PRenderInterfaceGL::createBuffer(GLenum target, GLuint& cached, uint32_t size, GLenum usage)
{
    GLuint name = 0;
    g_coreGLFunctions.glGenBuffers(1, &name);
    bindBuffer(target, cached, name);
    g_coreGLFunctions.glBufferData(target, size, nullptr, usage);
    return name;
}

void PRenderInterfaceGL::bindVertexBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindBuffer(GL_ARRAY_BUFFER, m_boundArrayBuffer, name);
}

void PRenderInterfaceGL::bindIndexBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_boundElementArrayBuffer, name);
}

void PRenderInterfaceGL::bindPixelUnpackBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindBuffer(GL_PIXEL_UNPACK_BUFFER, m_boundPixelUnpackBuffer, name);
}

GLuint PRenderInterfaceGL::createVertexBuffer(uint32_t size)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    return createBuffer(GL_ARRAY_BUFFER, m_boundArrayBuffer, size, GL_STATIC_DRAW);
}

GLuint PRenderInterfaceGL::createIndexBuffer(uint32_t size)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    return createBuffer(GL_ELEMENT_ARRAY_BUFFER, m_boundElementArrayBuffer, size, GL_STATIC_DRAW);
}

// Binds first because glMapBuffer maps whatever is bound to the target. The pointer is valid until
// unmapVertexBuffer is called for the same name.
void* PRenderInterfaceGL::mapVertexBuffer(GLuint name, GLenum access)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindVertexBuffer(name);
    return g_coreGLFunctions.glMapBuffer(GL_ARRAY_BUFFER, access);
}

void* PRenderInterfaceGL::mapIndexBuffer(GLuint name, GLenum access)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindIndexBuffer(name);
    return g_coreGLFunctions.glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, access);
}

// The name is bound again before unmapping, since another buffer may have been bound to
// GL_ARRAY_BUFFER since the map.
void PRenderInterfaceGL::unmapVertexBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindVertexBuffer(name);
    g_coreGLFunctions.glUnmapBuffer(GL_ARRAY_BUFFER);
}

void PRenderInterfaceGL::unmapIndexBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindIndexBuffer(name);
    g_coreGLFunctions.glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
}

GLuint PRenderInterfaceGL::createPixelUnpackBuffer(uint32_t size)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    return createBuffer(GL_PIXEL_UNPACK_BUFFER, m_boundPixelUnpackBuffer, size, GL_STATIC_DRAW);
}

// Gives the buffer fresh storage of size bytes before mapping, so the write-only map need not wait
// for earlier uploads still reading the old contents. size may differ from the size given at
// creation.
void* PRenderInterfaceGL::mapPixelUnpackBuffer(GLuint name, uint32_t size)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindPixelUnpackBuffer(name);
    g_coreGLFunctions.glBufferData(GL_PIXEL_UNPACK_BUFFER, size, nullptr, GL_STREAM_DRAW);
    return g_coreGLFunctions.glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
}

void PRenderInterfaceGL::unmapPixelUnpackBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    bindPixelUnpackBuffer(name);
    g_coreGLFunctions.glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
}

void PRenderInterfaceGL::deletePixelUnpackBuffer(GLuint name)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    // The cache is cleared when the bound name is deleted, so a recycled name is bound again
    // rather than skipped.
    if (m_boundPixelUnpackBuffer == name)
    {
        m_boundPixelUnpackBuffer = 0;
    }
    g_coreGLFunctions.glDeleteBuffers(1, &name);
}

// Also turns the scissor test on and matches it to the viewport, so draws are clipped to it.
// m_viewport is what endScene, a failed beginScene and the back-buffer queries return to.
void PRenderInterfaceGL::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    PLINTH_ASSERT_RENDER_THREAD();
    glViewport(x, y, width, height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, width, height);
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

// Changes only GL's scissor box, not m_viewport; endScene resets it to the viewport.
void PRenderInterfaceGL::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    PLINTH_ASSERT_RENDER_THREAD();
    glScissor(x, y, width, height);
}

// Only stored here; clear hands these values to GL each time it runs.
void PRenderInterfaceGL::setClearColor(float red, float green, float blue, float alpha)
{
    PLINTH_ASSERT_RENDER_THREAD();
    m_clearColor[0] = red;
    m_clearColor[1] = green;
    m_clearColor[2] = blue;
    m_clearColor[3] = alpha;
}

// Unpacks 0xAARRGGBB. For example, 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128/255,
// about 0.502.
void PRenderInterfaceGL::setClearColorARGB(uint32_t color)
{
    PLINTH_ASSERT_RENDER_THREAD();
    constexpr float kScale = 1.0f / 255.0f;
    setClearColor(static_cast<float>((color >> 16) & 0xFF) * kScale,
                  static_cast<float>((color >> 8) & 0xFF) * kScale,
                  static_cast<float>(color & 0xFF) * kScale,
                  static_cast<float>(color >> 24) * kScale);
}

void PRenderInterfaceGL::setClearColorARGBIndexed(uint64_t color)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Only the low 32 bits are used; the upper half of the value is dropped.
    setClearColorARGB(static_cast<uint32_t>(color));
}

void PRenderInterfaceGL::setClearDepth(float depth)
{
    PLINTH_ASSERT_RENDER_THREAD();
    m_clearDepth = depth;
}

void PRenderInterfaceGL::setClearStencil(int32_t stencil)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Set in GL at once, unlike colour and depth, which clear applies itself.
    glClearStencil(stencil);
}

void PRenderInterfaceGL::clear(uint32_t clearFlags)
{
    PLINTH_ASSERT_RENDER_THREAD();
    glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
    glClearDepth(m_clearDepth);
    // A clear writes only where the masks allow, so they are opened for the
    // buffers cleared and put back as the cache has them.
    if ((clearFlags & CLEAR_COLOR) != 0)
    {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if ((clearFlags & CLEAR_DEPTH) != 0)
    {
        glDepthMask(GL_TRUE);
    }
    // Only the requested buffers are cleared. A flags value with none of the three bits gives
    // glClear a mask of 0, which clears nothing.
    GLbitfield mask = 0;
    mask |= (clearFlags & CLEAR_COLOR) != 0 ? GL_COLOR_BUFFER_BIT : 0;
    mask |= (clearFlags & CLEAR_DEPTH) != 0 ? GL_DEPTH_BUFFER_BIT : 0;
    mask |= (clearFlags & CLEAR_STENCIL) != 0 ? GL_STENCIL_BUFFER_BIT : 0;
    glClear(mask);
    // The masks are restored from the cache, so the cache must match GL. After
    // setDepthWrite(false), a depth clear opens the depth mask, clears, and closes it again.
    const uint32_t flags = PGLStateCache.m_flags;
    glDepthMask((flags & PASSFLAG_DEPTH_WRITE) != 0 ? GL_TRUE : GL_FALSE);
    glColorMask((flags & PASSFLAG_COLOR_WRITE_RED) != 0, (flags & PASSFLAG_COLOR_WRITE_GREEN) != 0,
                (flags & PASSFLAG_COLOR_WRITE_BLUE) != 0,
                (flags & PASSFLAG_COLOR_WRITE_ALPHA) != 0);
}

void PRenderInterfaceGL::endScene()
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Closing the scene first lets resolves and stretch blits run again. The default frame buffer
    // and the recorded viewport are then restored for drawing to the window.
    m_flags &= ~RENDERINTERFACE_SCENE_OPEN;
    g_coreGLFunctions.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    glScissor(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
}

void PRenderInterfaceGL::swapBuffers()
{
    PLINTH_ASSERT_RENDER_THREAD();
    PPlatform::SwapBuffersGL(m_window);
    PCgBindingGL::StartFrameCompileWait();
}

PResult PRenderInterfaceGL::setBlend(bool enable, uint32_t sourceFactor, uint32_t destinationFactor)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Both factors are mapped and checked before any GL call, so a bad factor leaves GL and the
    // cache unchanged.
    const GLenum source = MapBlendFactorGL(sourceFactor);
    const GLenum destination = MapBlendFactorGL(destinationFactor);
    if (source == GL_INVALID_ENUM || destination == GL_INVALID_ENUM)
    {
        return PE_INVALID_ARGUMENT;
    }
    if (enable)
    {
        glEnable(GL_BLEND);
        glBlendFunc(source, destination);
    }
    else
    {
        glDisable(GL_BLEND);
    }
    // glBlendFunc sets the colour and alpha factors alike, so the cache records the same pair for
    // both. The factors are cached even when blending is turned off.
    PGLStateCache.m_blendSourceColor = PGLStateCache.m_blendSourceAlpha =
        static_cast<uint16_t>(source);
    PGLStateCache.m_blendDestinationColor = PGLStateCache.m_blendDestinationAlpha =
        static_cast<uint16_t>(destination);
    SetFlag(PASSFLAG_BLEND, enable);
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::setBlendSeparate(bool enable, uint32_t sourceColor,
                                             uint32_t destinationColor, uint32_t sourceAlpha,
                                             uint32_t destinationAlpha)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // The order is source colour, destination colour, source alpha, destination alpha, which is
    // the argument order of glBlendFuncSeparate. A single unmapped factor refuses the whole call.
    const GLenum factors[4] = {MapBlendFactorGL(sourceColor), MapBlendFactorGL(destinationColor),
                               MapBlendFactorGL(sourceAlpha), MapBlendFactorGL(destinationAlpha)};
    for (GLenum factor : factors)
    {
        if (factor == GL_INVALID_ENUM)
        {
            return PE_INVALID_ARGUMENT;
        }
    }
    if (enable)
    {
        glEnable(GL_BLEND);
        g_coreGLFunctions.glBlendFuncSeparate(factors[0], factors[1], factors[2], factors[3]);
    }
    else
    {
        glDisable(GL_BLEND);
    }
    PGLStateCache.m_blendSourceColor = static_cast<uint16_t>(factors[0]);
    PGLStateCache.m_blendDestinationColor = static_cast<uint16_t>(factors[1]);
    PGLStateCache.m_blendSourceAlpha = static_cast<uint16_t>(factors[2]);
    PGLStateCache.m_blendDestinationAlpha = static_cast<uint16_t>(factors[3]);
    SetFlag(PASSFLAG_BLEND, enable);
    return PE_NO_ERROR;
}

void PRenderInterfaceGL::setBlendColor(float red, float green, float blue, float alpha)
{
    PLINTH_ASSERT_RENDER_THREAD();
    g_coreGLFunctions.glBlendColor(red, green, blue, alpha);
    PGLStateCache.m_blendColor = Vectormath::Scalar::Aos::Vector4(red, green, blue, alpha);
}

void PRenderInterfaceGL::setAlphaTest(bool enable, uint32_t function, float reference)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // The compare function and reference are cached even when the test is turned off.
    const GLenum compare = MapCompareFunctionGL(function);
    if (enable)
    {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(compare, reference);
    }
    else
    {
        glDisable(GL_ALPHA_TEST);
    }
    PGLStateCache.m_alphaFuncRefValue = reference;
    PGLStateCache.m_alphaFunc = LowByte(compare);
    SetFlag(PASSFLAG_ALPHA_TEST, enable);
}

void PRenderInterfaceGL::setAlphaToCoverage(bool enable)
{
    PLINTH_ASSERT_RENDER_THREAD();
    Toggle(GL_SAMPLE_ALPHA_TO_COVERAGE, enable);
    SetFlag(PASSFLAG_ALPHA_TO_COVERAGE, enable);
}

void PRenderInterfaceGL::setBlendEquation(uint32_t colorEquation, uint32_t alphaEquation)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // The mapped values are not checked. The cache keeps each as its offset from GL_FUNC_ADD
    // (0x8006), so GL_FUNC_SUBTRACT (0x800A) is stored as 4.
    const GLenum color = MapBlendEquationGL(colorEquation);
    const GLenum alpha = MapBlendEquationGL(alphaEquation);
    g_coreGLFunctions.glBlendEquationSeparate(color, alpha);
    PGLStateCache.m_blendEquationColor = static_cast<uint8_t>(color - GL_FUNC_ADD);
    PGLStateCache.m_blendEquationAlpha = static_cast<uint8_t>(alpha - GL_FUNC_ADD);
}

void PRenderInterfaceGL::setDepthTest(bool enable, uint32_t function)
{
    PLINTH_ASSERT_RENDER_THREAD();
    const GLenum compare = MapCompareFunctionGL(function);
    if (enable)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(compare);
    }
    else
    {
        glDisable(GL_DEPTH_TEST);
    }
    PGLStateCache.m_depthTestFunc = LowByte(compare);
    SetFlag(PASSFLAG_DEPTH_TEST, enable);
}

void PRenderInterfaceGL::setDepthWrite(bool enable)
{
    PLINTH_ASSERT_RENDER_THREAD();
    glDepthMask(enable ? GL_TRUE : GL_FALSE);
    SetFlag(PASSFLAG_DEPTH_WRITE, enable);
}

void PRenderInterfaceGL::setCullMode(uint32_t mode)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Culling always removes back faces; the mode only chooses the winding. CULL_MODE_FRONT_CCW
    // makes counter-clockwise faces the front, and any other mode except none makes clockwise
    // faces the front.
    if (mode == CULL_MODE_NONE)
    {
        glDisable(GL_CULL_FACE);
    }
    else
    {
        const GLenum frontFace = mode == CULL_MODE_FRONT_CCW ? GL_CCW : GL_CW;
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(frontFace);
        // Stored as an offset from GL_CW, so 0 means clockwise and 1 counter-clockwise. With
        // culling off, the last value is kept.
        PGLStateCache.m_faceMode = static_cast<uint8_t>(frontFace - GL_CW);
    }
    // GL_BACK minus GL_FRONT is 1, recorded on every call whether culling is on or not.
    PGLStateCache.m_cullFaceMode = static_cast<uint8_t>(GL_BACK - GL_FRONT);
    SetFlag(PASSFLAG_CULL_FACE, mode != CULL_MODE_NONE);
}

void PRenderInterfaceGL::setPolygonMode(uint32_t mode)
{
    PLINTH_ASSERT_RENDER_THREAD();
    const GLenum polygonMode = MapPolygonModeGL(mode);
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode);
    PGLStateCache.m_polygonModeMode = LowByte(polygonMode);
}

void PRenderInterfaceGL::setPolygonOffset(bool enable, float factor, float units)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (enable)
    {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(factor, units);
    }
    else
    {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Factor and units are cached even when the offset is turned off.
    PGLStateCache.m_polygonOffsetFactor = factor;
    PGLStateCache.m_polygonOffsetUnits = units;
    SetFlag(PASSFLAG_POLYGON_OFFSET_FILL, enable);
}

void PRenderInterfaceGL::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    PLINTH_ASSERT_RENDER_THREAD();
    glColorMask(red, green, blue, alpha);
    SetFlag(PASSFLAG_COLOR_WRITE_RED, red);
    SetFlag(PASSFLAG_COLOR_WRITE_GREEN, green);
    SetFlag(PASSFLAG_COLOR_WRITE_BLUE, blue);
    SetFlag(PASSFLAG_COLOR_WRITE_ALPHA, alpha);
}

void PRenderInterfaceGL::setPointSize(float size)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // The cache keeps a size of 0 or less as it is, so that the baseline
    // leaves the size to the vertex program too.
    PGLStateCache.m_pointSize = applyPointSize(size);
}

// A positive size is clamped to GL's range and set as a fixed size. Zero or less hands the size to
// the vertex program, with 1 as the fixed size. With a range of 1 to 63, 100 is drawn and returned
// as 63, while -1 is returned as -1.
float PRenderInterfaceGL::applyPointSize(float size) const
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (size > 0.0f)
    {
        size = Clamp(size, m_pointSizeRange);
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        glPointSize(size);
    }
    else
    {
        glPointSize(1.0f);
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    }
    return size;
}

void PRenderInterfaceGL::setLineWidth(float width)
{
    PLINTH_ASSERT_RENDER_THREAD();
    PGLStateCache.m_lineWidth = applyLineWidth(width);
}

// Returns the clamped width, so the cache holds exactly what GL was given.
float PRenderInterfaceGL::applyLineWidth(float width) const
{
    PLINTH_ASSERT_RENDER_THREAD();
    width = Clamp(width, m_lineWidthRange);
    glLineWidth(width);
    return width;
}

void PRenderInterfaceGL::setPointSpriteMask(uint32_t unitMask)
{
    PLINTH_ASSERT_RENDER_THREAD();
    ApplyPointSpriteMask(unitMask);
    // Only units 0 to 7 are cached, the same units ApplyPointSpriteMask sets.
    PGLStateCache.m_pointTexCoordMask = unitMask & 0xFF;
}

// Bit n of the mask turns coordinate replacement on for texture unit n, so 0x05 selects units 0
// and 2. Without glActiveTexture nothing is set. Unit 0 is left active afterwards, whatever was
// active before.
void PRenderInterfaceGL::ApplyPointSpriteMask(uint32_t unitMask)
{
    PLINTH_ASSERT_RENDER_THREAD();
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    if (gl.glActiveTexture != nullptr)
    {
        for (GLenum unit = 0; unit < 8; ++unit)
        {
            gl.glActiveTexture(GL_TEXTURE0 + unit);
            glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, (unitMask >> unit) & 1);
        }
        gl.glActiveTexture(GL_TEXTURE0);
    }
}

void PRenderInterfaceGL::setStencil(bool enable, const PStencilFaceArguments& front,
                                    const PStencilFaceArguments& back)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Even a disabled stencil stores both faces. GL is then changed only through
    // g_twoSidedStencil, which is given the cache just filled, so the faces must be stored first.
    PGLStateCache.m_stencilMode = enable ? STENCILMODE_TWO_SIDED : STENCILMODE_OFF;
    StoreStencilFace(PGLStateCache.m_stencilStateFront, front);
    StoreStencilFace(PGLStateCache.m_stencilStateBack, back);
    g_twoSidedStencil(PGLStateCache);
}

PResult PRenderInterfaceGL::setDepthBounds(bool enable, float minimum, float maximum)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // The cache is updated before the support check, so it holds the request even when
    // PE_UNSUPPORTED is returned and GL is left unchanged.
    PGLStateCache.m_depthBoundsEnable = enable ? 1 : 0;
    PGLStateCache.m_depthBoundsMin = minimum;
    PGLStateCache.m_depthBoundsMax = maximum;
    if (g_coreGLFunctions.glDepthBoundsEXT == nullptr)
    {
        return PE_UNSUPPORTED;
    }
    Toggle(GL_DEPTH_BOUNDS_TEST_EXT, enable);
    if (enable)
    {
        g_coreGLFunctions.glDepthBoundsEXT(minimum, maximum);
    }
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::setStringMarker(const char* text)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (text == nullptr)
    {
        return PE_NULL_POINTER;
    }
    if (g_coreGLFunctions.glStringMarkerGREMEDY == nullptr)
    {
        return PE_UNSUPPORTED;
    }
    // A length of 0 passes the text as a null-terminated string.
    g_coreGLFunctions.glStringMarkerGREMEDY(0, text);
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::setStringMarkerCopy(const char* text)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (text == nullptr)
    {
        return PE_NULL_POINTER;
    }
    if (g_coreGLFunctions.glStringMarkerGREMEDY == nullptr)
    {
        return PE_UNSUPPORTED;
    }
    // strlen plus 1, so the terminating null is copied too. The copy lives only for the call and
    // is freed right after it.
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Allocate(length));
    if (copy == nullptr)
    {
        return PE_OUT_OF_MEMORY;
    }
    std::memcpy(copy, text, length);
    g_coreGLFunctions.glStringMarkerGREMEDY(0, copy);
    Free(copy);
    return PE_NO_ERROR;
}

PResult PRenderInterfaceGL::setStringMarkerEnd()
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (g_coreGLFunctions.glStringMarkerGREMEDY == nullptr)
    {
        return PE_UNSUPPORTED;
    }
    g_coreGLFunctions.glStringMarkerGREMEDY(0, "End");
    return PE_NO_ERROR;
}

uint32_t PRenderInterfaceGL::drawPrimitives(uint32_t primitiveType, uint32_t first, uint32_t count)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // first + count is summed in 64 bits so it cannot wrap. first 0xFFFFFFFF with count 2 is
    // checked as 0x100000001, not as 1.
    if (!checkVertexRange(uint64_t(first) + count,
                          "Plinth::PRendering::PRenderInterfaceGL::drawPrimitives"))
    {
        return 0;
    }
    const GLenum mode = MapPrimitiveTypeGL(primitiveType);
    // Point sprites are enabled only for this draw and switched off right after, so other
    // primitives are not drawn as sprites.
    const bool pointSprites = primitiveType == PRIMITIVE_POINT_SPRITES;
    if (pointSprites)
    {
        glEnable(GL_POINT_SPRITE);
    }
    glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count));
    if (pointSprites)
    {
        glDisable(GL_POINT_SPRITE);
    }
    // Returns 1 when no GL error is pending after the draw, 0 otherwise. An error left by earlier
    // calls also gives 0.
    return glGetError() == GL_NO_ERROR ? 1 : 0;
}

void PRenderInterfaceGL::mapDynamicBuffers(uint32_t pair)
{
    PLINTH_ASSERT_RENDER_THREAD();
    // Only the lowest bit counts, so pair 2 maps pair 0.
    pair &= 1;
    m_mappedVertexData = mapVertexBuffer(m_dynamicVertexBuffers[pair], GL_WRITE_ONLY);
    void* indexData = mapIndexBuffer(m_dynamicIndexBuffers[pair], GL_WRITE_ONLY);
    const uintptr_t address = reinterpret_cast<uintptr_t>(indexData);
    // The index pointer is rounded up to the next 16-byte boundary, and the bytes skipped go into
    // m_mappedIndexOffset. A map at an address ending in 0x1004 yields 0x1010 with an offset of
    // 12. A failed map gives null and an offset of 0.
    m_mappedIndexData = indexData == nullptr
                            ? nullptr
                            : reinterpret_cast<void*>((address + kDynamicIndexAlignment - 1) &
                                                      ~uintptr_t{kDynamicIndexAlignment - 1});
    m_mappedIndexOffset = indexData == nullptr
                              ? 0
                              : uint32_t(reinterpret_cast<uintptr_t>(m_mappedIndexData) - address);
    // Write offsets restart at 0 for each map. unmapDynamicBuffers uses m_mappedPair to unmap the
    // same pair.
    m_mappedPair = pair;
    m_dynamicVertexOffset = 0;
    m_dynamicIndexOffset = 0;
}

void PRenderInterfaceGL::unmapDynamicBuffers()
{
    PLINTH_ASSERT_RENDER_THREAD();
    unmapVertexBuffer(m_dynamicVertexBuffers[m_mappedPair]);
    unmapIndexBuffer(m_dynamicIndexBuffers[m_mappedPair]);
    m_mappedVertexData = nullptr;
    m_mappedIndexData = nullptr;
}

void PRenderInterfaceGL::getViewport(int32_t viewport[4]) const
{
    // Copies x, y, width and height, in that order.
    std::memcpy(viewport, m_viewport, sizeof(m_viewport));
}

void PRenderInterfaceGL::getClearColor(float color[4]) const
{
    std::memcpy(color, m_clearColor, sizeof(m_clearColor));
}

}  // namespace Plinth::PRendering
