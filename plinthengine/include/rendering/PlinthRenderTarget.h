// PRenderTarget: the render target that asset files, scripts and the game
// create, and the cluster helper that makes one.
#pragma once

#include "rendering/gl/PlinthRenderTargetGL.h"

namespace Plinth::PRendering
{

class PRenderTarget : public PRenderTargetGL
{
public:
    // A 2-D target over the texture, which is marked as drawn into and takes
    // this target as its own unless another target over the same texture
    // holds it already.
    explicit PRenderTarget(PTexture2D* texture);
    PRenderTarget(const PRenderTarget&) = delete;
    PRenderTarget& operator=(const PRenderTarget&) = delete;
    ~PRenderTarget() = default;

    // "PRenderTarget", without default constructor, parent PRenderTargetGL:
    // an object built by a file or a script stands over PTexture2D's default
    // object.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One new PRenderTarget over the texture in a list of its own in the cluster,
// which owns it; null when the list or its object cannot be had.
PRenderTarget* CreateRenderTarget(PCluster* cluster, PTexture2D* texture);

}  // namespace Plinth::PRendering
