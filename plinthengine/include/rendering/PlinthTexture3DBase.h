// PTexture3DBase: the dimensions of a volume texture.
#pragma once

#include <cstdint>

#include "rendering/PlinthTextureCommonBase.h"

namespace Plinth::PRendering
{

class PTexture3DBase : public PTextureCommonBase
{
public:
    // "PTexture3DBase", concrete, parent PTextureCommonBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Level 0, in texels.
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
};

}  // namespace Plinth::PRendering
