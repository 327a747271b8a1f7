// PRenderTargetGL: the GL part of a render target, the renderbuffer that
// holds a multisampled image until it is resolved into the texture.
#pragma once

#include <cstdint>

#include "rendering/PlinthRenderTargetBase.h"

namespace Plinth::PRendering
{

class PRenderTargetGL : public PRenderTargetBase
{
public:
    // "PRenderTargetGL", abstract, parent PRenderTargetBase, no members.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // 0 until the render interface first attaches the multisampled target;
    // else the GL renderbuffer name (GLuint).
    uint32_t m_renderBuffer = 0;

protected:
    PRenderTargetGL() = default;

public:
    // Forgets the target in the render interface and deletes the
    // renderbuffer, under the render-context lock.
    ~PRenderTargetGL();
};

}  // namespace Plinth::PRendering
