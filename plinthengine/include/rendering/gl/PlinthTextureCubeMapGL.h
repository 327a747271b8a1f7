// PTextureCubeMapGL: the GL objects of a cube map (GL_TEXTURE_CUBE_MAP), six
// square faces in the order +X, -X, +Y, -Y, +Z, -Z.
#pragma once

#include <cstdint>

#include "rendering/PlinthTextureCubeMapBase.h"
#include "rendering/gl/PlinthTextureBufferGL.h"

namespace Plinth::PRendering
{

constexpr uint32_t kCubeMapFaceCount = 6;

class PTextureCubeMapGL : public PTextureGL<PTextureCubeMapBase>
{
public:
    // As PTexture2DGL's, always on GL_TEXTURE_CUBE_MAP; storage and uploads
    // per face.
    PResult bind();
    PResult updateBinding();
    void allocateStorage(uint32_t format, uint32_t internalFormat, uint32_t type);
    // Face 0 to 5.
    void uploadFace(uint32_t face, uint32_t level, uint32_t size);
    // See PTextureGL::generateMipmapsOn.
    void generateMipmaps();
    // Nothing when the first entry has no GL object. 0.
    PResult releaseBinding();

    // "PTextureCubeMapGL", concrete, parent PTextureCubeMapBase; member
    // m_buffers.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
