// PTextureCubeMapBase: the edge length of a cube map's six square faces.
#pragma once

#include <cstdint>

#include "rendering/PlinthTextureCommonBase.h"

namespace Plinth::PRendering
{

class PTextureCubeMapBase : public PTextureCommonBase
{
public:
    // "PTextureCubeMapBase", concrete, parent PTextureCommonBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Edge of level 0, in texels.
    uint32_t m_size = 0;
};

}  // namespace Plinth::PRendering
