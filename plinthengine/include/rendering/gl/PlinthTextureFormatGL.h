// PTextureFormatGL: a texture format with the OpenGL values that create and
// fill textures of it. The engine's formats are the built-in objects below,
// which exist from their first use and join the registry when the rendering
// module starts.
#pragma once

#include <cstdint>

#include "rendering/PlinthTextureFormat.h"

namespace Plinth::PRendering
{

class PTextureFormatGL : public PTextureFormatBase
{
public:
    PTextureFormatGL(const char* name, uint32_t kind, uint32_t suppliedFlags, uint32_t glFormat,
                     uint32_t glInternalFormat, uint32_t glType, uint32_t componentCount);

    // The GL values of the format object a texture points at. Every format
    // object of the engine is a PTextureFormatGL.
    static const PTextureFormatGL* From(const PTextureFormatBase* format)
    {
        return static_cast<const PTextureFormatGL*>(format);
    }

    // One of the three S3TC internal formats (DXT1, DXT3, DXT5).
    static bool IsBlockCompressedGL(uint32_t internalFormat);

    // 0: the format cannot be used.
    uint32_t m_glFormat;
    uint32_t m_glInternalFormat;
    uint32_t m_glType;
    // 0 for the compressed formats.
    uint32_t m_componentCount;
};

// The built-in formats in their order of construction and registration.
enum PBuiltInTextureFormat : uint32_t
{
    TEXTURE_FORMAT_L8,
    TEXTURE_FORMAT_A8,
    TEXTURE_FORMAT_LA8,
    TEXTURE_FORMAT_RG8,
    TEXTURE_FORMAT_L16,
    TEXTURE_FORMAT_A16,
    TEXTURE_FORMAT_LA16,
    TEXTURE_FORMAT_RG16,
    TEXTURE_FORMAT_ARGB1555,
    TEXTURE_FORMAT_ARGB4444,
    TEXTURE_FORMAT_RGB565,
    TEXTURE_FORMAT_RGBA8,
    TEXTURE_FORMAT_ARGB8,
    TEXTURE_FORMAT_A2RGB10,
    TEXTURE_FORMAT_RGBA16,
    TEXTURE_FORMAT_DXT1,
    TEXTURE_FORMAT_DXT3,
    TEXTURE_FORMAT_DXT5,
    TEXTURE_FORMAT_RGBA16F,
    TEXTURE_FORMAT_RGBA32F,
    TEXTURE_FORMAT_R16F,
    TEXTURE_FORMAT_L16F,
    TEXTURE_FORMAT_R32F,
    TEXTURE_FORMAT_L32F,
    TEXTURE_FORMAT_RG16F,
    TEXTURE_FORMAT_LA16F,
    TEXTURE_FORMAT_RG32F,
    TEXTURE_FORMAT_LA32F,
    TEXTURE_FORMAT_DEPTH16,
    TEXTURE_FORMAT_DEPTH24,
    TEXTURE_FORMAT_DEPTH24S8,
    TEXTURE_FORMAT_DEPTH32,
    TEXTURE_FORMAT_UNKNOWN,
    TEXTURE_FORMAT_BUILT_IN_COUNT,
};

// A built-in format object, built with all the others on first use.
PTextureFormatGL* GetBuiltInTextureFormat(PBuiltInTextureFormat format);

}  // namespace Plinth::PRendering
