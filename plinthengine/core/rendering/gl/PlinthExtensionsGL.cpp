#include "rendering/gl/PlinthExtensionsGL.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthShaderPassState.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"

namespace Plinth::PRendering
{

PCoreGLFunctions g_coreGLFunctions;

namespace
{

constexpr const char* kUnit = "core\\rendering\\gl\\PlinthExtensionsGL";
constexpr const char* kInitializeFunction = "Plinth::PRendering::PCoreGLFunctions::initialize";

// Stand-ins installed when the driver lacks a function.
void APIENTRY DrawRangeElementsFallback(GLenum mode, GLuint, GLuint, GLsizei count, GLenum type,
                                        const void* indices)
{
    // Ignores the index range, which GL treats only as a hint, and draws the same elements.
    glDrawElements(mode, count, type, indices);
}
void APIENTRY BlendEquationFallback(GLenum) {}
void APIENTRY BlendColorFallback(GLfloat, GLfloat, GLfloat, GLfloat) {}
void APIENTRY BlendFuncSeparateFallback(GLenum sourceColor, GLenum destinationColor, GLenum, GLenum)
{
    // Colour and alpha both use the colour factors; the separate alpha factors are dropped.
    glBlendFunc(sourceColor, destinationColor);
}
// No secondary colour array is set, so that input keeps whatever GL already holds.
void APIENTRY SecondaryColorPointerFallback(GLint, GLenum, GLsizei, const void*) {}
void APIENTRY BlendEquationSeparateFallback(GLenum colorEquation, GLenum alphaEquation)
{
    // Only equal equations can be expressed as one blend equation; unequal ones leave the state
    // unchanged.
    if (colorEquation == alphaEquation)
    {
        g_coreGLFunctions.glBlendEquation(colorEquation);
    }
}
void APIENTRY GenerateMipmapFallback(GLenum) {}
void APIENTRY SamplerParameteriFallback(GLuint, GLenum, GLint) {}
void APIENTRY SamplerParameterfFallback(GLuint, GLenum, GLfloat) {}
void APIENTRY GenSamplersFallback(GLsizei count, GLuint* names)
{
    // Every requested slot gets the same name, 1, so callers receive nonzero names without any
    // sampler objects existing.
    for (GLsizei index = 0; index < count; ++index)
    {
        names[index] = 1;
    }
}
void APIENTRY DeleteSamplersFallback(GLsizei, const GLuint*) {}
void APIENTRY BindSamplerFallback(GLuint, GLuint) {}

// Stores a loaded address in its typed entry, or the entry's stand-in when the
// address is null.
using AssignEntry = void (*)(PCoreGLFunctions& table, void* address);

template <auto Member, auto Fallback = nullptr>
void Assign(PCoreGLFunctions& table, void* address)
{
    using Proc = std::remove_reference_t<decltype(table.*Member)>;
    if (address != nullptr)
    {
        table.*Member = reinterpret_cast<Proc>(address);
    }
    else if constexpr (!std::is_same_v<decltype(Fallback), std::nullptr_t>)
    {
        table.*Member = Fallback;
    }
    else
    {
        table.*Member = nullptr;
    }
}

// One entry point: where it comes from (a core GL version as major * 10 +
// minor, or an extension that exports it under this name; 0 and null for
// neither) and what stands in when it is missing.
struct EntryPoint
{
    const char* name;
    int coreVersion;
    const char* extension;
    // Stores the address into its own typed field, so one table of entries can serve fields of
    // different types.
    AssignEntry assign;
    // Printed as a warning when the entry ends up without a driver address; null prints nothing.
    const char* missingNotice;
};

using T = PCoreGLFunctions;

// clang-format off
constexpr EntryPoint kGroup1[] = {
    {"glCopyTexSubImage3D", 12, nullptr, &Assign<&T::glCopyTexSubImage3D>, nullptr},                                  // 0
    {"glDrawRangeElements", 12, nullptr, &Assign<&T::glDrawRangeElements, &DrawRangeElementsFallback>, nullptr},      // 1
    {"glTexImage3D", 12, nullptr, &Assign<&T::glTexImage3D>, nullptr},                                                // 2
    {"glTexSubImage3D", 12, nullptr, &Assign<&T::glTexSubImage3D>, nullptr},                                          // 3
    {"glBlendEquation", 14, "GL_ARB_imaging", &Assign<&T::glBlendEquation, &BlendEquationFallback>, nullptr},         // 4
    {"glBlendColor", 14, "GL_ARB_imaging", &Assign<&T::glBlendColor, &BlendColorFallback>, nullptr},                  // 5
    {"glActiveTexture", 13, nullptr, &Assign<&T::glActiveTexture>, nullptr},                                          // 6
    {"glClientActiveTexture", 13, nullptr, &Assign<&T::glClientActiveTexture>, nullptr},                              // 7
    {"glGetCompressedTexImage", 13, nullptr, &Assign<&T::glGetCompressedTexImage>, nullptr},                          // 8
    {"glCompressedTexImage2D", 13, nullptr, &Assign<&T::glCompressedTexImage2D>, nullptr},                            // 9
    {"glCompressedTexImage3D", 13, nullptr, &Assign<&T::glCompressedTexImage3D>, nullptr},                            // 10
    {"glCompressedTexSubImage2D", 13, nullptr, &Assign<&T::glCompressedTexSubImage2D>, nullptr},                      // 11
    {"glCompressedTexSubImage3D", 13, nullptr, &Assign<&T::glCompressedTexSubImage3D>, nullptr},                      // 12
    {"glMultiTexCoord4f", 13, nullptr, &Assign<&T::glMultiTexCoord4f>, nullptr},                                      // 13
    {"glSampleCoverage", 13, nullptr, &Assign<&T::glSampleCoverage>, nullptr},                                        // 14
    {"glBlendFuncSeparate", 14, nullptr, &Assign<&T::glBlendFuncSeparate, &BlendFuncSeparateFallback>, nullptr},      // 15
    {"glSecondaryColorPointer", 14, nullptr, &Assign<&T::glSecondaryColorPointer, &SecondaryColorPointerFallback>, nullptr},  // 16
};

// Required: without any of these the engine cannot run.
constexpr EntryPoint kGroup2[] = {
    {"glBindBuffer", 15, nullptr, &Assign<&T::glBindBuffer>, nullptr},        // 0
    {"glBufferData", 15, nullptr, &Assign<&T::glBufferData>, nullptr},        // 1
    {"glBufferSubData", 15, nullptr, &Assign<&T::glBufferSubData>, nullptr},  // 2
    {"glDeleteBuffers", 15, nullptr, &Assign<&T::glDeleteBuffers>, nullptr},  // 3
    {"glGenBuffers", 15, nullptr, &Assign<&T::glGenBuffers>, nullptr},        // 4
    {"glMapBuffer", 15, nullptr, &Assign<&T::glMapBuffer>, nullptr},          // 5
    {"glUnmapBuffer", 15, nullptr, &Assign<&T::glUnmapBuffer>, nullptr},      // 6
};

// Loaded only after the buffer functions are found; a subset of its framebuffer object entries is
// then checked as required.
constexpr EntryPoint kGroup3[] = {
    {"glBlendEquationSeparate", 20, nullptr, &Assign<&T::glBlendEquationSeparate, &BlendEquationSeparateFallback>, nullptr},  // 0
    {"glStencilOpSeparate", 20, nullptr, &Assign<&T::glStencilOpSeparate>, nullptr},                                  // 1
    {"glStencilFuncSeparate", 20, nullptr, &Assign<&T::glStencilFuncSeparate>, nullptr},                              // 2
    {"glStencilMaskSeparate", 20, nullptr, &Assign<&T::glStencilMaskSeparate>, nullptr},                              // 3
    {"glActiveTextureARB", 0, "GL_ARB_multitexture", &Assign<&T::glActiveTextureARB>, nullptr},                       // 4
    {"glClientActiveTextureARB", 0, "GL_ARB_multitexture", &Assign<&T::glClientActiveTextureARB>, nullptr},           // 5
    {"glIsRenderbufferEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glIsRenderbufferEXT>, nullptr},               // 6
    {"glBindRenderbufferEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glBindRenderbufferEXT>, nullptr},           // 7
    {"glDeleteRenderbuffersEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glDeleteRenderbuffersEXT>, nullptr},     // 8
    {"glGenRenderbuffersEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glGenRenderbuffersEXT>, nullptr},           // 9
    {"glRenderbufferStorageEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glRenderbufferStorageEXT>, nullptr},     // 10
    // Looked up under this spelling, which no driver exports: the entry stays
    // null, and nothing calls it.
    {"glGetRenderbufferParamaterivEXT", 0, nullptr, &Assign<&T::glGetRenderbufferParamaterivEXT>, nullptr},           // 11
    {"glIsFramebufferEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glIsFramebufferEXT>, nullptr},                 // 12
    {"glBindFramebufferEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glBindFramebufferEXT>, nullptr},             // 13
    {"glDeleteFramebuffersEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glDeleteFramebuffersEXT>, nullptr},       // 14
    {"glGenFramebuffersEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glGenFramebuffersEXT>, nullptr},             // 15
    {"glCheckFramebufferStatusEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glCheckFramebufferStatusEXT>, nullptr},  // 16
    {"glFramebufferTexture1DEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glFramebufferTexture1DEXT>, nullptr},   // 17
    {"glFramebufferTexture2DEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glFramebufferTexture2DEXT>, nullptr},   // 18
    {"glFramebufferTexture3DEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glFramebufferTexture3DEXT>, nullptr},   // 19
    {"glFramebufferRenderbufferEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glFramebufferRenderbufferEXT>, nullptr},  // 20
    {"glGetFramebufferAttachmentParameterivEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glGetFramebufferAttachmentParameterivEXT>, nullptr},  // 21
    {"glGenerateMipmapEXT", 0, "GL_EXT_framebuffer_object", &Assign<&T::glGenerateMipmapEXT, &GenerateMipmapFallback>, nullptr},  // 22
    {"glBlitFramebufferEXT", 0, "GL_EXT_framebuffer_blit", &Assign<&T::glBlitFramebufferEXT>, nullptr},               // 23
    {"glRenderbufferStorageMultisampleEXT", 0, "GL_EXT_framebuffer_multisample", &Assign<&T::glRenderbufferStorageMultisampleEXT>, nullptr},  // 24
};

// Optional entries loaded last. Missing instancing entries stay null and the draw code checks for
// that. Only the two sampler notices print warnings. The four groups hold 75 entries in all, a
// count the assertion below pins.
constexpr EntryPoint kGroup4[] = {
    {"glDrawBuffersARB", 0, "GL_ARB_draw_buffers", &Assign<&T::glDrawBuffersARB>, nullptr},                           // 0
    {"glActiveStencilFaceEXT", 0, "GL_EXT_stencil_two_side", &Assign<&T::glActiveStencilFaceEXT>, nullptr},           // 1
    {"glStencilOpSeparateATI", 0, "GL_ATI_separate_stencil", &Assign<&T::glStencilOpSeparateATI>, nullptr},           // 2
    {"glStencilFuncSeparateATI", 0, "GL_ATI_separate_stencil", &Assign<&T::glStencilFuncSeparateATI>, nullptr},       // 3
    {"glPrimitiveRestartIndexNV", 0, "GL_NV_primitive_restart", &Assign<&T::glPrimitiveRestartIndexNV>, nullptr},     // 4
    {"glDepthBoundsEXT", 0, "GL_EXT_depth_bounds_test", &Assign<&T::glDepthBoundsEXT>, nullptr},                      // 5
    {"glSamplerParameteri", 33, "GL_ARB_sampler_objects", &Assign<&T::glSamplerParameteri, &SamplerParameteriFallback>, nullptr},  // 6
    {"glSamplerParameterf", 33, "GL_ARB_sampler_objects", &Assign<&T::glSamplerParameterf, &SamplerParameterfFallback>, nullptr},  // 7
    {"glGenSamplers", 33, "GL_ARB_sampler_objects", &Assign<&T::glGenSamplers, &GenSamplersFallback>,
     "GL_sampler_objects extension not found. Sampler states will not work correctly. Using fallback for glGenSamplers.\n"},  // 8
    {"glDeleteSamplers", 33, "GL_ARB_sampler_objects", &Assign<&T::glDeleteSamplers, &DeleteSamplersFallback>, nullptr},  // 9
    {"glBindSampler", 33, "GL_ARB_sampler_objects", &Assign<&T::glBindSampler, &BindSamplerFallback>,
     "GL_sampler_objects extension not found. Sampler states will not work correctly. Using fallback for glBindSampler.\n"},  // 10
    {"glVertexAttribDivisorARB", 0, "GL_ARB_instanced_arrays", &Assign<&T::glVertexAttribDivisorARB>, nullptr},       // 11
    {"glDrawArraysInstancedARB", 0, "GL_ARB_draw_instanced", &Assign<&T::glDrawArraysInstancedARB>, nullptr},         // 12
    {"glDrawElementsInstancedARB", 0, "GL_ARB_draw_instanced", &Assign<&T::glDrawElementsInstancedARB>, nullptr},     // 13
    // Window-system extensions are not listed among the GL extensions here,
    // so these stay null.
    {"wglBindTexImageARB", 0, "WGL_ARB_render_texture", &Assign<&T::wglBindTexImageARB>, nullptr},                   // 14
    {"wglReleaseTexImageARB", 0, "WGL_ARB_render_texture", &Assign<&T::wglReleaseTexImageARB>, nullptr},             // 15
    {"wglSetPbufferAttribARB", 0, "WGL_ARB_render_texture", &Assign<&T::wglSetPbufferAttribARB>, nullptr},           // 16
    {"wglReleasePbufferDCARB", 0, "WGL_ARB_pbuffer", &Assign<&T::wglReleasePbufferDCARB>, nullptr},                  // 17
    {"wglCreatePbufferARB", 0, "WGL_ARB_pbuffer", &Assign<&T::wglCreatePbufferARB>, nullptr},                        // 18
    {"wglGetPbufferDCARB", 0, "WGL_ARB_pbuffer", &Assign<&T::wglGetPbufferDCARB>, nullptr},                          // 19
    {"wglDestroyPbufferARB", 0, "WGL_ARB_pbuffer", &Assign<&T::wglDestroyPbufferARB>, nullptr},                      // 20
    {"wglChoosePixelFormatARB", 0, "WGL_ARB_pixel_format", &Assign<&T::wglChoosePixelFormatARB>, nullptr},           // 21
    {"wglSwapIntervalEXT", 0, "WGL_EXT_swap_control", &Assign<&T::wglSwapIntervalEXT>, nullptr},                     // 22
    {"wglCreateContextAttribsARB", 0, "WGL_ARB_create_context", &Assign<&T::wglCreateContextAttribsARB>, nullptr},   // 23
    // No extension exports a function of this name.
    {"glDebugMessageARB", 0, nullptr, &Assign<&T::glDebugMessageARB>, nullptr},                                       // 24
    {"glStringMarkerGREMEDY", 0, "GL_GREMEDY_string_marker", &Assign<&T::glStringMarkerGREMEDY>, nullptr},            // 25
};
// clang-format on
static_assert(std::size(kGroup1) + std::size(kGroup2) + std::size(kGroup3) + std::size(kGroup4) ==
              75);

// The driver's version (major * 10 + minor) and extension list.
struct DriverDescription
{
    // Stays 0 when the version string cannot be parsed; then only entries listed under an
    // extension can load.
    int version = 0;
    const char* extensions = nullptr;
};

// Parses the leading major.minor of the version string, so 2.1.2 gives 21. A minor of 10 or more
// is rejected because 4.10 would encode as 50 and collide with 5.0; the version then stays 0.
DriverDescription DescribeDriver(const PPlatform::PEntryPointSourceGL& source)
{
    DriverDescription driver;
    const char* version = source.getVersion();
    int major = 0;
    int minor = 0;
    if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 && major >= 0 &&
        minor >= 0 && minor < 10)
    {
        driver.version = major * 10 + minor;
    }
    driver.extensions = source.getExtensions();
    return driver;
}

template <std::size_t N>
void LoadGroup(PCoreGLFunctions& table, const EntryPoint (&group)[N],
               const PPlatform::PEntryPointSourceGL& source, const DriverDescription& driver)
{
    for (const EntryPoint& entry : group)
    {
        const bool exported =
            (entry.coreVersion != 0 && driver.version >= entry.coreVersion) ||
            (entry.extension != nullptr && HasExtensionGL(driver.extensions, entry.extension));
        // Names that are neither core at this version nor advertised are not looked up at all.
        void* address = exported ? source.getProcAddress(entry.name) : nullptr;
        entry.assign(table, address);
        if (address == nullptr && entry.missingNotice != nullptr)
        {
            Print(PRINT_WARNING, "%s", entry.missingNotice);
        }
    }
}

}  // namespace

// Matches a whole name in a space-separated list: a hit counts only if it starts the list or
// follows a space, and ends at a space or the end of the string. Searching GL_ARB_imaging in
// "GL_ARB_imaging_x GL_ARB_imaging" rejects the first hit, which is followed by an underscore, and
// matches the second. Null lists and null or empty names match nothing.
bool HasExtensionGL(const char* extensions, const char* name)
{
    if (extensions == nullptr || name == nullptr || *name == '\0')
    {
        return false;
    }
    const std::size_t length = std::strlen(name);
    for (const char* found = std::strstr(extensions, name); found != nullptr;
         found = std::strstr(found + 1, name))
    {
        const bool startsEntry = found == extensions || found[-1] == ' ';
        const bool endsEntry = found[length] == ' ' || found[length] == '\0';
        if (startsEntry && endsEntry)
        {
            return true;
        }
    }
    return false;
}

PResult PCoreGLFunctions::initialize()
{
    // The table is reset so entries from an earlier run do not survive a reload. Only the two
    // flags that InitializeExtensions owns are kept.
    const bool loaded = m_loaded;
    const bool atiTextureFloat = m_atiTextureFloat;
    *this = PCoreGLFunctions{};
    m_loaded = loaded;
    m_atiTextureFloat = atiTextureFloat;

    // One driver description serves all four groups.
    const PPlatform::PEntryPointSourceGL& source = PPlatform::GetEntryPointSourceGL();
    const DriverDescription driver = DescribeDriver(source);

    LoadGroup(*this, kGroup1, source, driver);
    LoadGroup(*this, kGroup2, source, driver);
    // Every buffer function is required. If any is missing, loading stops here, and the third and
    // fourth groups stay empty.
    if (glBindBuffer == nullptr || glBufferData == nullptr || glBufferSubData == nullptr ||
        glDeleteBuffers == nullptr || glGenBuffers == nullptr || glMapBuffer == nullptr ||
        glUnmapBuffer == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitializeFunction, "No IBO/VBO/PBO buffer support available.");
        return PE_UNSUPPORTED;
    }
    LoadGroup(*this, kGroup3, source, driver);
    // Only these framebuffer functions are required; the rest of the third group may stay null. A
    // failure here leaves the fourth group empty.
    if (glBindRenderbufferEXT == nullptr || glDeleteRenderbuffersEXT == nullptr ||
        glGenRenderbuffersEXT == nullptr || glRenderbufferStorageEXT == nullptr ||
        glBindFramebufferEXT == nullptr || glDeleteFramebuffersEXT == nullptr ||
        glGenFramebuffersEXT == nullptr || glCheckFramebufferStatusEXT == nullptr ||
        glFramebufferTexture2DEXT == nullptr || glFramebufferRenderbufferEXT == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitializeFunction, "FBOs are not supported.");
        return PE_UNSUPPORTED;
    }
    LoadGroup(*this, kGroup4, source, driver);
    return PE_NO_ERROR;
}

bool HasSamplerObjects()
{
    return g_coreGLFunctions.glBindSampler != nullptr &&
           g_coreGLFunctions.glBindSampler != &BindSamplerFallback;
}

PResult PRenderInterfaceGL::InitializeExtensions()
{
    PCoreGLFunctions& gl = g_coreGLFunctions;
    // Loading runs once. m_loaded is set only after success, so a failed load is tried again on
    // the next call.
    if (gl.m_loaded)
    {
        return PE_NO_ERROR;
    }
    const PResult result = gl.initialize();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Read from the extension list after the table is filled; initialize keeps it across later
    // reloads.
    gl.m_atiTextureFloat =
        HasExtensionGL(PPlatform::GetEntryPointSourceGL().getExtensions(), "GL_ATI_texture_float");
    gl.m_loaded = true;
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
