// PTexture3DGL: the GL objects of a volume texture (GL_TEXTURE_3D).
#pragma once

#include <cstdint>

#include "rendering/PlinthTexture3DBase.h"
#include "rendering/gl/PlinthTextureBufferGL.h"

namespace Plinth::PRendering
{

class PTexture3DGL : public PTextureGL<PTexture3DBase>
{
public:
    // As PTexture2DGL's, always on GL_TEXTURE_3D.
    PResult bind();
    PResult updateBinding();
    void allocateStorage(uint32_t format, uint32_t internalFormat, uint32_t type);
    // A compressed level is updated with every dimension rounded as GL is
    // given compressed dimensions.
    void uploadLevel(uint32_t level, uint32_t width, uint32_t height, uint32_t depth);
    // Nothing when the first entry has no GL object. 0.
    PResult releaseBinding();

    // "PTexture3DGL", concrete, parent PTexture3DBase; member m_buffers.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
