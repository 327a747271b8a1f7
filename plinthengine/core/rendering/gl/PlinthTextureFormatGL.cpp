/*
 * Defines the table of built-in GL texture formats, each pairing a name, kind and capability flags
 * with the GL pixel format, internal format, component type and component count used to create and
 * upload textures. It also registers or unregisters every row of that table with the registry of
 * PTextureFormatBase. The table lives in one function-local static array, so
 * GetBuiltInTextureFormat and both registration loops work on the same objects, and the registry
 * receives pointers into that array rather than copies.
 */
#include "rendering/gl/PlinthTextureFormatGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <iterator>

namespace Plinth::PRendering
{

namespace
{

// Capability bits of the definitions: colour formats 0x78, depth formats 0x48.
constexpr uint32_t kColor = 120;
constexpr uint32_t kDepth = 72;

// The built-in formats, indexed by PBuiltInTextureFormat. "L8" and "A8" (and
// the other luminance and single-channel pairs) are created alike on GL: the
// value is sampled in all four channels; they differ in kind and channels.
PTextureFormatGL* GetBuiltInFormats()
{
    // clang-format off
    static PTextureFormatGL s_formats[] = {
        {"L8",        0,  kColor, GL_LUMINANCE,       GL_INTENSITY,                     GL_UNSIGNED_BYTE,                 1},  // 0
        {"A8",        1,  kColor, GL_LUMINANCE,       GL_INTENSITY,                     GL_UNSIGNED_BYTE,                 1},  // 1
        {"LA8",       2,  kColor, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA,               GL_UNSIGNED_BYTE,                 2},  // 2
        {"RG8",       3,  kColor, GL_RG,              GL_RG8,                           GL_UNSIGNED_BYTE,                 2},  // 3
        {"L16",       4,  kColor, GL_LUMINANCE,       GL_INTENSITY16,                   GL_UNSIGNED_SHORT,                1},  // 4
        {"A16",       5,  kColor, GL_LUMINANCE,       GL_INTENSITY16,                   GL_UNSIGNED_SHORT,                1},  // 5
        {"LA16",      6,  kColor, GL_LUMINANCE_ALPHA, GL_LUMINANCE16_ALPHA16,           GL_UNSIGNED_SHORT,                2},  // 6
        {"RG16",      7,  kColor, GL_RG,              GL_RG16,                          GL_UNSIGNED_SHORT,                2},  // 7
        {"ARGB1555",  8,  kColor, GL_BGRA,            GL_RGB5_A1,                       GL_UNSIGNED_SHORT_1_5_5_5_REV,    4},  // 8
        {"ARGB4444",  9,  kColor, GL_BGRA,            GL_RGBA4,                         GL_UNSIGNED_SHORT_4_4_4_4_REV,    4},  // 9
        {"RGB565",    10, kColor, GL_RGB,             GL_RGB5,                          GL_UNSIGNED_SHORT_5_6_5,          3},  // 10
        {"RGBA8",     11, kColor, GL_RGBA,            GL_RGBA8,                         GL_UNSIGNED_BYTE,                 4},  // 11
        {"ARGB8",     12, kColor, GL_BGRA,            GL_RGBA8,                         GL_UNSIGNED_BYTE,                 4},  // 12
        {"A2RGB10",   13, kColor, GL_BGRA,            GL_RGBA,                          GL_UNSIGNED_INT_2_10_10_10_REV,   4},  // 13
        {"RGBA16",    14, kColor, GL_RGBA,            GL_RGBA16,                        GL_UNSIGNED_SHORT,                4},  // 14
        {"DXT1",      15, kColor, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_UNSIGNED_BYTE,  0},  // 15
        {"DXT3",      16, kColor, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_UNSIGNED_BYTE,  0},  // 16
        {"DXT5",      17, kColor, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE,  0},  // 17
        {"RGBA16F",   24, kColor, GL_RGBA,            GL_RGBA16F,                       GL_HALF_FLOAT,                    4},  // 18
        {"RGBA32F",   25, kColor, GL_RGBA,            GL_RGBA32F,                       GL_FLOAT,                         4},  // 19
        {"R16F",      26, kColor, GL_LUMINANCE,       GL_LUMINANCE16F_ARB,              GL_HALF_FLOAT,                    1},  // 20
        {"L16F",      27, kColor, GL_LUMINANCE,       GL_LUMINANCE16F_ARB,              GL_HALF_FLOAT,                    1},  // 21
        {"R32F",      28, kColor, GL_LUMINANCE,       GL_LUMINANCE32F_ARB,              GL_FLOAT,                         1},  // 22
        {"L32F",      29, kColor, GL_LUMINANCE,       GL_LUMINANCE32F_ARB,              GL_FLOAT,                         1},  // 23
        {"RG16F",     30, kColor, GL_RG,              GL_RG16F,                         GL_HALF_FLOAT,                    2},  // 24
        {"LA16F",     31, kColor, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB,        GL_HALF_FLOAT,                    2},  // 25
        {"RG32F",     32, kColor, GL_RG,              GL_RG32F,                         GL_FLOAT,                         2},  // 26
        {"LA32F",     33, kColor, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB,        GL_FLOAT,                         2},  // 27
        {"DEPTH16",   34, kDepth, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT16,             GL_UNSIGNED_SHORT,                1},  // 28
        {"DEPTH24",   35, kDepth, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT24,             GL_UNSIGNED_INT,                  1},  // 29
        {"DEPTH24S8", 36, kDepth, GL_DEPTH_STENCIL,   GL_DEPTH24_STENCIL8,              GL_UNSIGNED_INT_24_8,             1},  // 30
        {"DEPTH32",   37, kDepth, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT32,             GL_UNSIGNED_INT,                  1},  // 31
        {"UNKNOWN",   kTextureFormatKindUnknown, 0, 0, 0, 0, 0},                                                                // 32
    };
    // clang-format on
    static_assert(std::size(s_formats) == TEXTURE_FORMAT_BUILT_IN_COUNT);
    // The array is a function-local static, so it is built on the first call and every later call
    // returns the same storage; pointers handed out from it stay valid for the rest of the
    // program. From row 18 on, the stored kinds run 24 to 37, so a row's position and its kind no
    // longer match.
    return s_formats;
}

}  // namespace

// Name, kind and supplied flags go to the base class. The four GL values are stored unchanged,
// including the component count of 0 on the compressed rows.
PTextureFormatGL::PTextureFormatGL(const char* name, uint32_t kind, uint32_t suppliedFlags,
                                   uint32_t glFormat, uint32_t glInternalFormat, uint32_t glType,
                                   uint32_t componentCount)
    : PTextureFormatBase(name, kind, suppliedFlags),
      m_glFormat(glFormat),
      m_glInternalFormat(glInternalFormat),
      m_glType(glType),
      m_componentCount(componentCount)
{
}

bool PTextureFormatGL::IsBlockCompressedGL(uint32_t internalFormat)
{
    // Only the three S3TC formats count as block compressed. CalculateLevelSize relies on this
    // test to round dimensions up to whole 4 x 4 blocks.
    return internalFormat == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT ||
           internalFormat == GL_COMPRESSED_RGBA_S3TC_DXT3_EXT ||
           internalFormat == GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

PTextureFormatGL* GetBuiltInTextureFormat(PBuiltInTextureFormat format)
{
    // format selects a row by position, not by the kind stored in the row, so it must be below
    // TEXTURE_FORMAT_BUILT_IN_COUNT.
    return &GetBuiltInFormats()[format];
}

PResult PTextureFormatBase::RegisterBuiltInFormats()
{
    // Pointers into the static table are registered, so the registry sees the very objects
    // GetBuiltInTextureFormat returns.
    PTextureFormatGL* formats = GetBuiltInFormats();
    for (uint32_t index = 0; index < TEXTURE_FORMAT_BUILT_IN_COUNT; ++index)
    {
        const PResult result = RegisterObject(&formats[index]);
        if (result != PE_NO_ERROR)
        {
            // Registration stops at the first failure and returns its code; rows registered before
            // that failure stay registered.
            return result;
        }
    }
    return PE_NO_ERROR;
}

void PTextureFormatBase::UnregisterBuiltInFormats()
{
    PTextureFormatGL* formats = GetBuiltInFormats();
    for (uint32_t index = 0; index < TEXTURE_FORMAT_BUILT_IN_COUNT; ++index)
    {
        // Every row is unregistered, whether or not its registration succeeded, and the results of
        // UnregisterObject are not looked at.
        UnregisterObject(&formats[index]);
    }
}

}  // namespace Plinth::PRendering
