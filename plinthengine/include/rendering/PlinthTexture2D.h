// PTexture2D: the two-dimensional texture that the engine and the game use.
// Asset files carry it; render targets and render-to-texture code create
// others at run time.
#pragma once

#include "rendering/gl/PlinthTexture2DGL.h"

namespace Plinth::PRendering
{

class PTexture2D : public PTexture2DGL
{
public:
    PTexture2D() = default;
    PTexture2D(const PTexture2D&) = default;
    PTexture2D& operator=(const PTexture2D&) = default;
    // Releases the GL objects when bound.
    ~PTexture2D();

    // Makes sure the GL objects exist: PE_INSUFFICIENT_INFORMATION while the format is "UNKNOWN"
    // (and nothing is created), 0 at once once bound, else PTexture2DGL::bind.
    PResult bind();

    // "PTexture2D", concrete, parent PTexture2DGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
