// The part every texture shares, whatever its shape: format, memory type,
// mip-level counts and flags, and the link to the render target that draws
// into it. The shapes add their dimensions (PTexture2DBase, PTexture3DBase,
// PTextureCubeMapBase), the GL back end its texture objects.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthResult.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PTextureFormatBase;
class PRenderTargetBase;

// Bits of PTextureCommonBase::m_textureFlags.
enum PTextureFlags : int32_t
{
    // GL builds the mip chain from level 0; the texture stores level 0 only
    // and may be sampled down its full chain.
    TEXTURE_FLAG_GENERATE_MIPMAPS = 0x2,
    // A render target draws into the texture.
    TEXTURE_FLAG_RENDER_TARGET = 0x100,
};

class PTextureCommonBase : public PBase
{
public:
    // Format "UNKNOWN", counts 0, flags TEXTURE_FLAG_GENERATE_MIPMAPS.
    PTextureCommonBase();
    PTextureCommonBase(const PTextureCommonBase&) = default;
    PTextureCommonBase& operator=(const PTextureCommonBase&) = default;
    // Warns at level 3 when the texture is still mapped, and lets go of the
    // render target that draws into it.
    ~PTextureCommonBase();

    // The name of m_format (null without a format).
    const char* getFormatName() const;
    // Whether a format other than "UNKNOWN" is set.
    bool hasFormat() const;
    // The check of every shape's bind: 0 with a format set, else PE_INSUFFICIENT_INFORMATION after
    // reporting under the given unit and function that the format and
    // dimensions have not been set.
    PResult checkFormatForBind(const char* unit, const char* function) const;
    bool generatesMipmaps() const { return (m_textureFlags & TEXTURE_FLAG_GENERATE_MIPMAPS) != 0; }

    // The highest level of a full mip chain for a largest dimension of
    // max(a, b, c): how often it halves while above 1 (256: 8, 255: 7, 1: 0).
    static uint32_t CalculateMaxMipLevel(uint32_t a, uint32_t b, uint32_t c);
    // Whether levels 0 to mipmapCount fit a texture of that largest
    // dimension: level n needs a dimension of at least 2^n.
    static bool IsMipmapCountValid(uint32_t mipmapCount, uint32_t largestDimension);

    // The render target's side of releasing a texture that is destroyed
    // while a target draws into it: the target forgets the texture. Render
    // targets install it; without one only the texture's link is cleared.
    using PRenderTargetReleaseFunction = void (*)(PTextureCommonBase* texture);
    static void SetRenderTargetReleaseFunction(PRenderTargetReleaseFunction function);

    // "PTextureCommonBase", concrete, parent PBase; script method
    // getFormatName.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Stored in asset files by the format's name.
    PTextureFormatBase* m_format;
    // Nonzero while mapped for writing; the GL back end never maps.
    uint8_t m_lockState = 0;
    uint8_t m_memoryType = 0;
    // The entry of the back end's texture objects in use.
    uint32_t m_currentBufferIndex = 0;
    // The stored levels are 0 to m_mipmapCount.
    uint32_t m_mipmapCount = 0;
    // The highest level sampling may use.
    uint32_t m_maxMipLevel = 0;
    int32_t m_textureFlags = TEXTURE_FLAG_GENERATE_MIPMAPS;
    // Set and cleared by the render target.
    PRenderTargetBase* m_renderTarget = nullptr;
};

}  // namespace Plinth::PRendering
