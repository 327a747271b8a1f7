// PTextureCubeMap: the cube-map texture that assets carry.
#pragma once

#include "rendering/gl/PlinthTextureCubeMapGL.h"

namespace Plinth::PRendering
{

class PTextureCubeMap : public PTextureCubeMapGL
{
public:
    PTextureCubeMap() = default;
    PTextureCubeMap(const PTextureCubeMap&) = default;
    PTextureCubeMap& operator=(const PTextureCubeMap&) = default;
    // Releases the GL objects.
    ~PTextureCubeMap();

    // PE_INSUFFICIENT_INFORMATION while the format is "UNKNOWN" (nothing created); else creates the
    // GL objects when the texture has none.
    PResult bind();

    // "PTextureCubeMap", concrete, parent PTextureCubeMapGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
