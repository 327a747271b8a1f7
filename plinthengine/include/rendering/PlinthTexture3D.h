// PTexture3D: the volume texture that assets carry.
#pragma once

#include "rendering/gl/PlinthTexture3DGL.h"

namespace Plinth::PRendering
{

class PTexture3D : public PTexture3DGL
{
public:
    PTexture3D() = default;
    PTexture3D(const PTexture3D&) = default;
    PTexture3D& operator=(const PTexture3D&) = default;
    // Releases the GL objects.
    ~PTexture3D();

    // PE_INSUFFICIENT_INFORMATION while the format is "UNKNOWN" (nothing created); else creates the
    // GL objects when the texture has none. The loader's check before it uploads the levels.
    PResult bind();

    // "PTexture3D", concrete, parent PTexture3DGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
