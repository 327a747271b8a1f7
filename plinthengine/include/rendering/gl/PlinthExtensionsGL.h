// The GL entry points beyond OpenGL 1.1: one global table, loaded once per
// process from the GL platform layer. Buffer objects and frame buffer objects
// are required; other functions either get a stand-in when the driver lacks
// them or stay null for their users to test.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "PlinthResult.h"

namespace Plinth::PRendering
{

// Window-system functions that this platform's drivers never export; nothing
// here calls them, so they keep an untyped pointer.
using PGLUntypedProc = void (*)();

// Fixed-function entry points whose pointer types the system headers leave
// out.
using PGLClientActiveTextureProc = void(APIENTRY*)(GLenum texture);
using PGLMultiTexCoord4fProc = void(APIENTRY*)(GLenum target, GLfloat s, GLfloat t, GLfloat r,
                                               GLfloat q);

struct PShaderPassStateGL;

class PCoreGLFunctions
{
public:
    // Loads every entry point, group by group (see the tables in the source).
    // 0, or PE_UNSUPPORTED after reporting "No IBO/VBO/PBO buffer support available." or
    // "FBOs are not supported."; the entries of the groups after the failing
    // one stay null.
    PResult initialize();

    // Group 1: OpenGL 1.2 to 1.4.
    PFNGLCOPYTEXSUBIMAGE3DPROC glCopyTexSubImage3D = nullptr;
    PFNGLDRAWRANGEELEMENTSPROC glDrawRangeElements = nullptr;
    PFNGLTEXIMAGE3DPROC glTexImage3D = nullptr;
    PFNGLTEXSUBIMAGE3DPROC glTexSubImage3D = nullptr;
    PFNGLBLENDEQUATIONPROC glBlendEquation = nullptr;
    PFNGLBLENDCOLORPROC glBlendColor = nullptr;
    PFNGLACTIVETEXTUREPROC glActiveTexture = nullptr;
    PGLClientActiveTextureProc glClientActiveTexture = nullptr;
    PFNGLGETCOMPRESSEDTEXIMAGEPROC glGetCompressedTexImage = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC glCompressedTexImage2D = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE3DPROC glCompressedTexImage3D = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC glCompressedTexSubImage2D = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC glCompressedTexSubImage3D = nullptr;
    PGLMultiTexCoord4fProc glMultiTexCoord4f = nullptr;
    PFNGLSAMPLECOVERAGEPROC glSampleCoverage = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC glBlendFuncSeparate = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC glSecondaryColorPointer = nullptr;

    // Group 2 (required): buffer objects.
    PFNGLBINDBUFFERPROC glBindBuffer = nullptr;
    PFNGLBUFFERDATAPROC glBufferData = nullptr;
    PFNGLBUFFERSUBDATAPROC glBufferSubData = nullptr;
    PFNGLDELETEBUFFERSPROC glDeleteBuffers = nullptr;
    PFNGLGENBUFFERSPROC glGenBuffers = nullptr;
    PFNGLMAPBUFFERPROC glMapBuffer = nullptr;
    PFNGLUNMAPBUFFERPROC glUnmapBuffer = nullptr;

    // Group 3: separate blend and stencil state, multitexture, frame buffer
    // objects (a subset of which is required).
    PFNGLBLENDEQUATIONSEPARATEPROC glBlendEquationSeparate = nullptr;
    PFNGLSTENCILOPSEPARATEPROC glStencilOpSeparate = nullptr;
    PFNGLSTENCILFUNCSEPARATEPROC glStencilFuncSeparate = nullptr;
    PFNGLSTENCILMASKSEPARATEPROC glStencilMaskSeparate = nullptr;
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB = nullptr;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB = nullptr;
    PFNGLISRENDERBUFFEREXTPROC glIsRenderbufferEXT = nullptr;
    PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT = nullptr;
    PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT = nullptr;
    PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT = nullptr;
    PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC glGetRenderbufferParamaterivEXT = nullptr;
    PFNGLISFRAMEBUFFEREXTPROC glIsFramebufferEXT = nullptr;
    PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT = nullptr;
    PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT = nullptr;
    PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT = nullptr;
    PFNGLFRAMEBUFFERTEXTURE1DEXTPROC glFramebufferTexture1DEXT = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT = nullptr;
    PFNGLFRAMEBUFFERTEXTURE3DEXTPROC glFramebufferTexture3DEXT = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT = nullptr;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC glGetFramebufferAttachmentParameterivEXT =
        nullptr;
    PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT = nullptr;
    PFNGLBLITFRAMEBUFFEREXTPROC glBlitFramebufferEXT = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEEXTPROC glRenderbufferStorageMultisampleEXT = nullptr;

    // Group 4: everything else.
    PFNGLDRAWBUFFERSARBPROC glDrawBuffersARB = nullptr;
    PFNGLACTIVESTENCILFACEEXTPROC glActiveStencilFaceEXT = nullptr;
    PFNGLSTENCILOPSEPARATEATIPROC glStencilOpSeparateATI = nullptr;
    PFNGLSTENCILFUNCSEPARATEATIPROC glStencilFuncSeparateATI = nullptr;
    PFNGLPRIMITIVERESTARTINDEXNVPROC glPrimitiveRestartIndexNV = nullptr;
    PFNGLDEPTHBOUNDSEXTPROC glDepthBoundsEXT = nullptr;
    PFNGLSAMPLERPARAMETERIPROC glSamplerParameteri = nullptr;
    PFNGLSAMPLERPARAMETERFPROC glSamplerParameterf = nullptr;
    PFNGLGENSAMPLERSPROC glGenSamplers = nullptr;
    PFNGLDELETESAMPLERSPROC glDeleteSamplers = nullptr;
    PFNGLBINDSAMPLERPROC glBindSampler = nullptr;
    PFNGLVERTEXATTRIBDIVISORARBPROC glVertexAttribDivisorARB = nullptr;
    PFNGLDRAWARRAYSINSTANCEDARBPROC glDrawArraysInstancedARB = nullptr;
    PFNGLDRAWELEMENTSINSTANCEDARBPROC glDrawElementsInstancedARB = nullptr;
    PGLUntypedProc wglBindTexImageARB = nullptr;
    PGLUntypedProc wglReleaseTexImageARB = nullptr;
    PGLUntypedProc wglSetPbufferAttribARB = nullptr;
    PGLUntypedProc wglReleasePbufferDCARB = nullptr;
    PGLUntypedProc wglCreatePbufferARB = nullptr;
    PGLUntypedProc wglGetPbufferDCARB = nullptr;
    PGLUntypedProc wglDestroyPbufferARB = nullptr;
    PGLUntypedProc wglChoosePixelFormatARB = nullptr;
    PGLUntypedProc wglSwapIntervalEXT = nullptr;
    PGLUntypedProc wglCreateContextAttribsARB = nullptr;
    PGLUntypedProc glDebugMessageARB = nullptr;
    PFNGLSTRINGMARKERGREMEDYPROC glStringMarkerGREMEDY = nullptr;

    // Set once the table is loaded; InitializeExtensions loads only while it
    // is clear.
    bool m_loaded = false;
    // The driver lists "GL_ATI_texture_float".
    bool m_atiTextureFloat = false;
};

// The process's table.
extern PCoreGLFunctions g_coreGLFunctions;

// Whether the extension string names the extension as one whole entry.
bool HasExtensionGL(const char* extensions, const char* name);

// Whether sampler objects are real: glBindSampler is loaded and is not the
// stand-in installed without them.
bool HasSamplerObjects();

// The two-sided stencil path chosen for this driver: it applies a state
// record's stencil mode and both faces' stencil state.
using PTwoSidedStencilFunction = void (*)(const PShaderPassStateGL& state);
extern PTwoSidedStencilFunction g_twoSidedStencil;

// Chooses g_twoSidedStencil from the loaded table: separate functions, else
// the active stencil face, else the ATI functions, else a function that does
// nothing.
void SelectTwoSidedStencil();

}  // namespace Plinth::PRendering
