// PTexture2DBase: the dimensions of a two-dimensional texture and the rules
// that tie its mip counts to them.
#pragma once

#include <cstdint>

#include "rendering/PlinthTextureCommonBase.h"

namespace Plinth::PRendering
{

class PTexture2DBase : public PTextureCommonBase
{
public:
    // Sets the shape. A mip count of n needs a largest dimension of at least
    // 2^n (PE_OUT_OF_RANGE otherwise, nothing changed). Values equal to the stored ones
    // change nothing, m_maxMipLevel included. Existing GL objects keep their
    // storage until they are released and bound again.
    PResult setDimensions(uint32_t width, uint32_t height, PTextureFormatBase* format,
                          uint32_t mipmapCount);
    // m_maxMipLevel from the current flags, dimensions and count.
    void updateMipLevelCount();

    // "PTexture2DBase", concrete, parent PTextureCommonBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace Plinth::PRendering
