/*
 * Applies the engine's default sampling state to the texture bound at a GL target, and computes
 * the byte size of one mip level of a format. SetupGLDefaultTextureParameters chooses filters,
 * wrapping and level limits from the target, the format's internal format and the highest mip
 * level, and it asserts that the render context is locked. CalculateLevelSize uses the format's
 * bits per pixel and the block-compression test of PTextureFormatGL.
 */
#include "rendering/gl/PlinthTextureUtilsGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>

#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

namespace
{

// Set once the floating-point cube-map notice has been printed.
bool g_floatCubeMapNoticePrinted = false;

bool IsFloatType(uint32_t type)
{
    return type == GL_FLOAT || type == GL_HALF_FLOAT;
}

}  // namespace

void PTextureUtilsGL::SetupGLDefaultTextureParameters(const PTextureFormatGL* format,
                                                      uint32_t target, uint32_t maxMipLevel,
                                                      bool generateMipmaps)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    // The notice is printed at most once per process, and only for a cube map with a float or
    // half-float component type when the ATI float-texture capability is absent; the parameters
    // are still set afterwards.
    if (target == GL_TEXTURE_CUBE_MAP && IsFloatType(format->m_glType) &&
        !g_coreGLFunctions.m_atiTextureFloat && !g_floatCubeMapNoticePrinted)
    {
        Print(PRINT_INFORMATION,
              "PTextureUtilsGL::SetupGLDefaultTextureParameters: This hardware does not support "
              "floating point cubemap textures.\n");
        g_floatCubeMapNoticePrinted = true;
    }

    const bool rectangle = target == GL_TEXTURE_RECTANGLE_ARB;
    const uint32_t internalFormat = format->m_glInternalFormat;
    // Only rectangle textures with the RGBA32F, LUMINANCE32F or LUMINANCE_ALPHA32F internal
    // formats get nearest filtering; every other case filters linearly.
    const bool pointFiltering =
        rectangle && (internalFormat == GL_RGBA32F_ARB || internalFormat == GL_LUMINANCE32F_ARB ||
                      internalFormat == GL_LUMINANCE_ALPHA32F_ARB);
    // A rectangle texture has level 0 only: GL refuses mipmapped filters and
    // repeat wrapping on it.
    const bool mipmapped = maxMipLevel > 0 && !rectangle;
    GLint minFilter = pointFiltering ? GL_NEAREST : GL_LINEAR;
    if (mipmapped)
    {
        // For example, a 2D RGBA8 texture with maxMipLevel 5 gets GL_LINEAR_MIPMAP_LINEAR, while
        // the same texture with maxMipLevel 0 gets GL_LINEAR.
        minFilter = pointFiltering ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, pointFiltering ? GL_NEAREST : GL_LINEAR);

    // Rectangle textures clamp to the edge and every other target repeats. The R wrap is set on
    // every target, 2D included.
    const GLint wrap = rectangle ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);
    // The border colour is set to transparent black on every target.
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);

    if (target == GL_TEXTURE_2D)
    {
        // Depth comparison is switched off only on 2D textures; other targets keep whatever
        // compare mode they had.
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    }
    if (rectangle)
    {
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
        // Rectangle textures return here, so their base level, max level, mipmap generation and
        // LOD bias are left as they were.
        return;
    }
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL_TEXTURE_MAX_LEVEL takes a GLint, so maxMipLevel is clamped to INT32_MAX before the cast
    // instead of wrapping to a negative value.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL,
                    GLint(std::min<uint32_t>(maxMipLevel, INT32_MAX)));
    glTexParameteri(target, GL_GENERATE_MIPMAP, generateMipmaps ? GL_TRUE : GL_FALSE);
    glTexParameterf(target, GL_TEXTURE_LOD_BIAS, 0.0f);
    glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
}

uint32_t PTextureUtilsGL::CalculateLevelSize(const PTextureFormatGL* format, uint32_t width,
                                             uint32_t height, uint32_t depth, uint32_t baseWidth,
                                             uint32_t baseHeight, uint32_t baseDepth)
{
    // A zero dimension stands for the base level's size in that dimension.
    uint64_t w = width != 0 ? width : baseWidth;
    uint64_t h = height != 0 ? height : baseHeight;
    const uint64_t d = depth != 0 ? depth : baseDepth;
    if (PTextureFormatGL::IsBlockCompressedGL(format->m_glInternalFormat))
    {
        // Compressed levels are stored as whole 4 x 4 blocks, so width and height round up to the
        // next multiple of 4. For example, 5 x 3 becomes 8 x 4, and at 4 bits per pixel that level
        // takes 4 * 8 * 4 / 8 = 16 bytes.
        w = (w + 3) & ~uint64_t(3);
        h = (h + 3) & ~uint64_t(3);
    }
    // Bits become bytes once per slice, after width and height are multiplied in. For example, 32
    // bits per pixel and a 5 x 3 x 2 level give 32 * 5 * 3 / 8 * 2 = 120 bytes.
    const uint64_t size = format->m_bitsPerPixel * w * h / 8 * d;
    // Sizes beyond 32 bits come only from corrupt dimensions; GL refuses them.
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace Plinth::PRendering
