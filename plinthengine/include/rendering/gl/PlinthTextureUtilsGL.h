// Helpers of the GL texture shapes: the parameters every new GL texture
// object gets, and the sizes of block-compressed levels.
#pragma once

#include <cstdint>

namespace Plinth::PRendering
{

class PTextureFormatGL;

class PTextureUtilsGL
{
public:
    // Sets the defaults on the object bound to target: linear filtering (point
    // filtering for 32-bit float rectangle textures), mipmapped minification
    // when maxMipLevel > 0, repeat wrapping, and the level range, GL mip
    // generation, bias and anisotropy. Rectangle textures have no levels and
    // cannot repeat: they clamp to the edge and never filter between levels.
    // Prints once per process that floating-point cube maps are unsupported
    // where the driver lacks "GL_ATI_texture_float". The caller holds the
    // render-context lock.
    static void SetupGLDefaultTextureParameters(const PTextureFormatGL* format, uint32_t target,
                                                uint32_t maxMipLevel, bool generateMipmaps);

    // The byte size of one level: bits per pixel x width x height / 8, width
    // and height rounded up to a multiple of 4 for compressed formats, times
    // depth. A width, height or depth of 0 takes the level-0 value given.
    static uint32_t CalculateLevelSize(const PTextureFormatGL* format, uint32_t width,
                                       uint32_t height, uint32_t depth, uint32_t baseWidth,
                                       uint32_t baseHeight, uint32_t baseDepth);

    // Rounded up to a multiple of 4 (the S3TC block edge).
    static uint32_t RoundUpToBlock(uint32_t value) { return (value + 3u) & ~3u; }
    // A compressed level's dimension as GL is given it: a power of two (or 0)
    // as it is, any other value rounded up to a multiple of 4.
    static uint32_t RoundCompressedDimension(uint32_t value)
    {
        return (value & (value - 1u)) == 0 ? value : RoundUpToBlock(value);
    }
    // Half the dimension of the previous level, never below 1.
    static uint32_t NextLevelDimension(uint32_t value) { return value > 1 ? value / 2 : 1; }
};

}  // namespace Plinth::PRendering
