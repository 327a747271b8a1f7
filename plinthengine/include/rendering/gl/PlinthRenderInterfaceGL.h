// PRenderInterfaceGL: the engine's one OpenGL device. It holds the window and
// GL context the framework created, the frame buffer objects, the dynamic
// vertex and index buffer pairs and the clear values, and runs the render
// commands' GL work on the render thread. With PGLStateCache it remembers the
// state it has set. Stands on the GL entry points and the GL platform layer;
// every call that touches GL runs under a PRenderContextLock.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include <Cg/cg.h>

#include "PlinthResult.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderInterfaceBase.h"
#include "rendering/gl/PlinthGLStateCache.h"
#include "rendering/gl/PlinthVertexStreamGL.h"
#include "rendering/gl/PlinthWindowDescriptionGL.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"

namespace Plinth::PRendering
{

class PRenderTarget;
class PRenderTargetBase;
class PTexture2D;

// A window-sized buffer that no GL object backs: the back buffer's colour or
// depth-stencil buffer.
struct PBackBufferDescription
{
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    const char* m_format = nullptr;
};

class PRenderInterfaceGL : public PRenderInterfaceBase
{
public:
    // The single interface, built on first use.
    static PRenderInterfaceGL& getInstance();

    // Loads the GL entry points once per process: 0 at once when they are
    // loaded; else the table's load result (a failure leaves them unloaded so
    // that a later call tries again), then the "GL_ATI_texture_float" probe.
    // Needs a current GL context.
    static PResult InitializeExtensions();

    // Attaches the window and context (or none), makes the context current
    // on the calling thread, creates the frame buffer objects and dynamic
    // buffers and sets the default state. The caller holds the render-context
    // lock. PE_UNSUPPORTED when required entry points are missing.
    PResult initialize(const PWindowDescriptionGL* window);
    // Releases the dynamic buffers, gives up the context and forgets the
    // window and context. The caller holds the render-context lock.
    PResult terminate();

    // The context is made current on the calling thread, retrying while the
    // system and GL both report an error; nothing without a window and
    // context. The render-context lock calls these.
    PResult makeContextCurrent();
    // Gives up the context, polling each millisecond until none is current.
    PResult releaseContext();

    PRenderTarget* getColorTarget(uint32_t slot) const;

    // The buffer-binding cache: GL is called only when the name changes.
    void bindVertexBuffer(GLuint name);
    void bindIndexBuffer(GLuint name);
    void bindPixelUnpackBuffer(GLuint name);

    // Buffer helpers for data blocks and the asset loader.
    GLuint createVertexBuffer(uint32_t size);
    GLuint createIndexBuffer(uint32_t size);
    void* mapVertexBuffer(GLuint name, GLenum access);
    void* mapIndexBuffer(GLuint name, GLenum access);
    void unmapVertexBuffer(GLuint name);
    void unmapIndexBuffer(GLuint name);
    GLuint createPixelUnpackBuffer(uint32_t size);
    void* mapPixelUnpackBuffer(GLuint name, uint32_t size);
    void unmapPixelUnpackBuffer(GLuint name);
    void deletePixelUnpackBuffer(GLuint name);

    // Render-command work, on the render thread inside playback. Functions,
    // factors, equations, modes and operations are engine indices.
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    void setClearColor(float red, float green, float blue, float alpha);
    void setClearColorARGB(uint32_t color);
    void setClearColorARGBIndexed(uint64_t color);
    void setClearDepth(float depth);
    void setClearStencil(int32_t stencil);
    void clear(uint32_t clearFlags);
    void endScene();
    void swapBuffers();
    PResult setBlend(bool enable, uint32_t sourceFactor, uint32_t destinationFactor);
    PResult setBlendSeparate(bool enable, uint32_t sourceColor, uint32_t destinationColor,
                             uint32_t sourceAlpha, uint32_t destinationAlpha);
    void setBlendColor(float red, float green, float blue, float alpha);
    void setAlphaTest(bool enable, uint32_t function, float reference);
    void setAlphaToCoverage(bool enable);
    void setBlendEquation(uint32_t colorEquation, uint32_t alphaEquation);
    void setDepthTest(bool enable, uint32_t function);
    void setDepthWrite(bool enable);
    // A PCullModeGL: no culling, or back faces culled with counter-clockwise
    // or clockwise front faces.
    void setCullMode(uint32_t mode);
    void setPolygonMode(uint32_t mode);
    void setPolygonOffset(bool enable, float factor, float units);
    void setColorMask(bool red, bool green, bool blue, bool alpha);
    void setPointSize(float size);
    void setLineWidth(float width);
    void setPointSpriteMask(uint32_t unitMask);
    // The GL calls of the three setters above, which leave the state cache
    // alone; shader passes apply their own values through them. A point size
    // of 0 or less leaves the size to the vertex program. The sizes given to
    // GL are returned.
    float applyPointSize(float size) const;
    float applyLineWidth(float width) const;
    static void ApplyPointSpriteMask(uint32_t unitMask);
    void setStencil(bool enable, const PStencilFaceArguments& front,
                    const PStencilFaceArguments& back);
    PResult setDepthBounds(bool enable, float minimum, float maximum);
    PResult setStringMarker(const char* text);
    PResult setStringMarkerCopy(const char* text);
    PResult setStringMarkerEnd();

    // Draws count vertices from first; 1 when GL reports no error, else 0.
    uint32_t drawPrimitives(uint32_t primitiveType, uint32_t first, uint32_t count);

    // The dynamic buffer pairs: map pair 0 or 1 for writing (both fill levels
    // back to 0), unmap the mapped pair.
    void mapDynamicBuffers(uint32_t pair);
    void unmapDynamicBuffers();

    // --- Back buffer, render targets, frame buffers, MSAA and blits --------
    // (PlinthRenderInterfaceTargetsGL.cpp)

    // Main thread, under the render-context lock. The stored viewport's size
    // and the bytes of one RGB row of it rounded down to a multiple of 4
    // ((width * 3 + 3) & ~3). 0.
    PResult getBackBufferSize(uint32_t* width, uint32_t* height, uint32_t* rowBytes) const;
    // Both back-buffer descriptions take the size; no GL call. 0.
    PResult resizeBackBuffer(uint32_t width, uint32_t height);

    // Render thread. The target commands: the base part keeps the copy, then
    // the slot's record follows it (setRenderTarget). Slots 0 to 3 are
    // colour, 4 the depth-stencil target.
    PResult setColorTarget(const PRenderTargetBinding* binding, uint32_t slot);
    PResult setDepthStencilTarget(const PRenderTargetBinding* binding);
    // Replaces the slot's record (slot > 4: PE_INVALID_ARGUMENT). An attached target that is
    // replaced is first resolved into itself (multisampled, flag bit 0) and
    // has its mip chain rebuilt when GL generates it.
    PResult setRenderTarget(const PRenderTargetBinding* binding, uint32_t slot);
    // The played bindings agree in MSAA type and in the size of the targeted
    // mip; PE_NOT_INITIALIZED with the mismatch printed at information level, else 0.
    PResult validateTargets() const;
    // The begin-scene command: validation, then the scene flag and
    // beginScene; false when the scene was not begun.
    bool beginSceneWithTargets(uint32_t clearFlags);
    // Binds the targets' frame buffer (or the window's) and clears; on
    // failure the window's frame buffer is bound, viewport and scissor are
    // restored and false is returned.
    bool beginScene(uint32_t clearFlags);
    // Attaches the five records' targets to the render-target frame buffer,
    // or binds the window's when none is set. PE_INVALID_ARGUMENT (or PE_INSUFFICIENT_INFORMATION,
    // or a texture's creation error) with the reason reported.
    PResult bindMRTState();
    // Attaches one texture level at the attachment (and at the stencil
    // attachment too when withStencil) and checks completeness: PE_INVALID_ARGUMENT with both
    // detached and frame buffer 0 bound to frameBufferTarget on failure.
    PResult setAndValidateFBO(GLenum frameBufferTarget, GLenum attachment, GLuint texture,
                              GLenum textureTarget, GLint level, bool withStencil);
    // Attaches the target's multisample renderbuffer, creating it on first
    // use. PE_INVALID_ARGUMENT for a target that is not 2-D with a texture, a sample count the
    // context does not offer, or a format GL refuses.
    PResult allocateMSAAFrameBufferObject(PRenderTarget* target, GLenum frameBufferTarget,
                                          GLenum attachment);
    // Resolves the multisampled source into the destination's texture (the
    // source itself may be the destination). Outside a scene only.
    PResult resolveMSAA(PRenderTarget* destination, PRenderTarget* source);
    // Level 0 of source stretched over level 0 of destination; filter 0
    // nearest, 1 linear. Outside a scene only.
    PResult stretchBlitTexture(PTexture2D* destination, PTexture2D* source, uint32_t filter);
    // The window's frame buffer copied into a texture of the stored
    // viewport's size.
    PResult stretchBlitFramebuffer(PTexture2D* destination);
    // The stretch-blit command between two bindings; a source without target
    // is the back buffer, a multisampled source is resolved.
    PResult stretchBlit(const PRenderTargetBinding* source, const PRenderTargetBinding* destination,
                        uint32_t filter);
    // The stretch-blit command into a render target's texture; no resolve.
    PResult stretchBlitToTarget(const PRenderTargetBinding* source, PRenderTarget* destination,
                                uint32_t filter);
    // The letterbox copy of a render target into the window's frame buffer:
    // its texture stretched over (x, y, width, height), a multisampled
    // target resolved into its texture first. Outside a scene only; played
    // through a call command (PRenderer::stretchBlitToBackBuffer).
    PResult stretchBlitToBackBuffer(const PRenderTargetBinding* source, int32_t x, int32_t y,
                                    int32_t width, int32_t height, uint32_t filter);
    // The stored viewport read back as rows of width * 3 RGB bytes without
    // padding, bottom row first. PE_NULL_POINTER for a null buffer.
    PResult copyViewportImage(void* buffer);

    // Forgets every binding and record of a render target that is being
    // destroyed. The caller holds the render-context lock.
    void forgetRenderTarget(const PRenderTargetBase* target);
    // The record of a slot (0 to 4) as the frame buffer has it.
    const PRenderTargetBinding& getBoundTarget(uint32_t slot) const { return m_boundTargets[slot]; }

    // State as initialize and the commands left it.
    PPlatform::PWindowHandleGL getWindow() const { return m_window; }
    PPlatform::PContextHandleGL getContext() const { return m_context; }
    void getViewport(int32_t viewport[4]) const;
    void getClearColor(float color[4]) const;
    float getClearDepth() const { return m_clearDepth; }
    GLuint getBoundVertexBuffer() const { return m_boundArrayBuffer; }
    GLuint getBoundIndexBuffer() const { return m_boundElementArrayBuffer; }
    GLuint getBoundPixelUnpackBuffer() const { return m_boundPixelUnpackBuffer; }
    GLuint getDynamicVertexBuffer(uint32_t pair) const { return m_dynamicVertexBuffers[pair]; }
    GLuint getDynamicIndexBuffer(uint32_t pair) const { return m_dynamicIndexBuffers[pair]; }
    void* getMappedVertexData() const { return m_mappedVertexData; }
    void* getMappedIndexData() const { return m_mappedIndexData; }
    // Where the mapped index data starts in its GL buffer (the map's address
    // aligned up to 16).
    uint32_t getMappedIndexOffset() const { return m_mappedIndexOffset; }
    GLuint getFrameBufferObject(uint32_t index) const { return m_frameBufferObjects[index]; }
    const PBackBufferDescription& getBackBufferColor() const { return m_backBufferColor; }
    const PBackBufferDescription& getBackBufferDepth() const { return m_backBufferDepth; }
    float getMaxAnisotropy() const { return m_maxAnisotropy; }
    // Created by initialize with deferred parameter setting; null before and
    // after terminate.
    CGcontext getCgContext() const { return m_cgContext; }

    // --- Indexed and instanced draws, vertex streams and instancing ------
    // On the render thread inside playback. They read GL buffers as the draw
    // playback describes them. Draws return 1 when GL reports no error, 0
    // when they fail or are refused; a refused draw (no buffer, an unknown
    // index type, indices or vertices that reach past what may be read) is
    // reported and sends GL nothing.

    // Draws count indices of the range: a ranged draw when its minimum and
    // maximum index differ.
    uint32_t drawIndexedPrimitives(uint32_t primitiveType, uint32_t count,
                                   const PIndexBufferDescriptionGL& indices);
    // The instanced forms: one instanced call when prepareInstancing says the
    // driver can, otherwise the draw once per instance with each per-instance
    // stream's value set before it. 1 for 0 instances.
    uint32_t drawInstancedPrimitives(uint32_t primitiveType, uint32_t first, uint32_t count,
                                     uint32_t instanceCount);
    uint32_t drawIndexedInstancedPrimitives(uint32_t primitiveType, uint32_t count,
                                            const PIndexBufferDescriptionGL& indices,
                                            uint32_t instanceCount);

    // Points the parameter's vertex array at the stream. False (reported)
    // when the stream's element type has no GL form; a stream without a
    // buffer is bound, but no draw reads it.
    bool bindStream(CGparameter parameter, const PStreamDescriptionGL& stream);
    // bindStream for per-vertex streams; a per-instance stream is taken into
    // the instancing pool instead (false, reported, when all 16 are active).
    bool bindStreamOrInstance(CGparameter parameter, const PStreamDescriptionGL& stream);
    // Releases the parameter's per-instance records and disables its array.
    void unbindStream(CGparameter parameter);
    // True when the active per-instance streams are bound with divisors for
    // one instanced call; false when the caller repeats the draw per
    // instance (their buffers are then mapped for reading). With no active
    // stream, available itself.
    bool prepareInstancing(bool available);
    const PInstancedStreamPoolGL& getInstancedStreams() const { return m_instancedStreams; }
    // The vertices every bound per-vertex stream can supply.
    uint32_t getVertexLimit() const;

    PRenderInterfaceGL() = default;
    PRenderInterfaceGL(const PRenderInterfaceGL&) = delete;
    PRenderInterfaceGL& operator=(const PRenderInterfaceGL&) = delete;

private:
    // Reports and answers true while a scene is open: blits wait for its end.
    bool refuseBlitInsideScene(const char* function) const;
    // Every played binding and frame-buffer record emptied: initialize and
    // terminate start and leave the interface without targets.
    void resetTargets();
    void detachTexture(GLenum frameBufferTarget, GLenum attachment, GLenum textureTarget,
                       bool withStencil);

    void bindBuffer(GLenum target, GLuint& cached, GLuint name);
    GLuint createBuffer(GLenum target, GLuint& cached, uint32_t size, GLenum usage);

    GLuint m_boundArrayBuffer = 0;
    GLuint m_boundElementArrayBuffer = 0;
    GLuint m_boundPixelUnpackBuffer = 0;
    PPlatform::PWindowHandleGL m_window = nullptr;
    PPlatform::PContextHandleGL m_context = nullptr;
    // The render-target, blit-read and blit-draw frame buffers.
    GLuint m_frameBufferObjects[3] = {0, 0, 0};
    PRenderTargetBinding m_boundTargets[kColorTargetCount + 1];
    CGcontext m_cgContext = nullptr;
    int32_t m_viewport[4] = {0, 0, 0, 0};
    float m_clearColor[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float m_clearDepth = 1.0f;
    GLuint m_dynamicVertexBuffers[2] = {0, 0};
    GLuint m_dynamicIndexBuffers[2] = {0, 0};
    void* m_mappedVertexData = nullptr;
    void* m_mappedIndexData = nullptr;  // aligned up to 16
    uint32_t m_mappedIndexOffset = 0;
    uint32_t m_mappedPair = 0;
    PBackBufferDescription m_backBufferColor;
    PBackBufferDescription m_backBufferDepth;
    float m_maxAnisotropy = 1.0f;
    float m_pointSizeRange[2] = {1.0f, 1.0f};
    float m_lineWidthRange[2] = {1.0f, 1.0f};

    // --- Indexed and instanced draws, vertex streams and instancing ------
    // Elements a bound per-vertex stream's array can supply, by parameter.
    struct PStreamExtent
    {
        CGparameter m_parameter;
        uint32_t m_elements;
    };
    static constexpr uint32_t kStreamExtentCount = 32;

    bool bindStreamArray(CGparameter parameter, const PStreamDescriptionGL& stream,
                         bool perInstance, uint32_t* elements);
    void setStreamExtent(CGparameter parameter, uint32_t elements);
    void forgetStreamExtent(CGparameter parameter);
    // False (reported) when a draw would read vertices past a bound stream.
    bool checkVertexRange(uint64_t end, const char* function) const;
    // False (reported) when a per-instance stream holds fewer instances.
    bool checkInstanceRange(uint32_t instanceCount, bool emulated, const char* function) const;
    // The indexed draw's checks and element-array binding: the GL index type
    // and byte offset, or false when the draw must not be made.
    bool prepareIndexedDraw(uint32_t count, const PIndexBufferDescriptionGL& indices,
                            GLenum& indexType, const void*& offset, const char* function);
    // Sets each active per-instance stream from its next instance's data.
    void setNextInstance();

    PInstancedStreamPoolGL m_instancedStreams;
    PStreamExtent m_streamExtents[kStreamExtentCount] = {};
    uint32_t m_streamExtentCount = 0;
};

}  // namespace Plinth::PRendering
