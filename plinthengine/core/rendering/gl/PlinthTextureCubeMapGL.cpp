/*
 * Gives a cube-map texture its GL storage on GL_TEXTURE_CUBE_MAP, with one edge length, m_size,
 * for all six faces. bind takes the render context lock and calls updateBinding. updateBinding
 * checks m_size in the shared updateBindingOn, then creates names and reserves every stored level
 * of every face through allocateStorage. uploadFace writes one level of one face into each buffer.
 * generateMipmaps and releaseBinding forward to the shared base. The class and its m_buffers array
 * are registered with the type registry.
 */
#include "rendering/gl/PlinthTextureCubeMapGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

PResult PTextureCubeMapGL::bind()
{
    PRenderContextLock lock;
    ensureOneBuffer();
    (void)updateBinding();
    // Errors from updateBinding are not passed on, so bind returns PE_NO_ERROR even when no
    // storage was made.
    return PE_NO_ERROR;
}

PResult PTextureCubeMapGL::updateBinding()
{
    // The single edge m_size is both the largest dimension checked and the size compared with
    // GL_MAX_CUBE_MAP_TEXTURE_SIZE.
    return updateBindingOn(
        "core\\rendering\\gl\\PlinthTextureCubeMapGL",
        "Plinth::PRendering::PTextureCubeMapGL::updateBinding", m_size, GL_TEXTURE_CUBE_MAP,
        [](PTextureGL& texture, uint32_t format, uint32_t internalFormat, uint32_t type) {
            static_cast<PTextureCubeMapGL&>(texture).allocateStorage(format, internalFormat, type);
        });
}

void PTextureCubeMapGL::allocateStorage(uint32_t format, uint32_t internalFormat, uint32_t type)
{
    const PTextureFormatGL* textureFormat = PTextureFormatGL::From(m_format);
    const bool compressed = PTextureFormatGL::IsBlockCompressedGL(internalFormat);
    // Levels are square, so the level walk gets m_size for both width and height, with a depth of
    // 1.
    forEachStoredLevel(m_size, m_size, 1, false,
                       [&](uint32_t level, uint32_t size, uint32_t, uint32_t)
                       {
                           // The byte count is computed once for each level and reused for all six
                           // faces.
                           const uint32_t bytes = PTextureUtilsGL::CalculateLevelSize(
                               textureFormat, size, size, 1, m_size, m_size, 1);
                           for (uint32_t face = 0; face < kCubeMapFaceCount; ++face)
                           {
                               // The six face enums are consecutive in the order +X, -X, +Y, -Y,
                               // +Z, -Z, so face 3 is -Y.
                               const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
                               if (compressed)
                               {
                                   // Compressed allocation passes the exact edge, while uploadFace
                                   // passes the rounded edge.
                                   g_coreGLFunctions.glCompressedTexImage2D(
                                       faceTarget, GLint(level), internalFormat, GLsizei(size),
                                       GLsizei(size), 0, GLsizei(bytes), nullptr);
                               }
                               else
                               {
                                   // The data pointer is null, so each face level is only reserved
                                   // here.
                                   glTexImage2D(faceTarget, GLint(level), GLint(internalFormat),
                                                GLsizei(size), GLsizei(size), 0, format, type,
                                                nullptr);
                               }
                           }
                       });
}

// The face must be an index from 0 to kCubeMapFaceCount - 1, because it is added to the +X enum.
void PTextureCubeMapGL::uploadFace(uint32_t face, uint32_t level, uint32_t size)
{
    const PTextureFormatGL* format = PTextureFormatGL::From(m_format);
    const bool compressed = PTextureFormatGL::IsBlockCompressedGL(format->m_glInternalFormat);
    const uint32_t bytes =
        PTextureUtilsGL::CalculateLevelSize(format, size, size, 1, m_size, m_size, 1);
    const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
    for (const PTextureBufferGL& buffer : m_buffers)
    {
        // The whole cube map is bound. The face is chosen only through faceTarget in the calls
        // below.
        glBindTexture(GL_TEXTURE_CUBE_MAP, buffer.m_name);
        if (compressed)
        {
            // A compressed face level is re-specified with the rounded edge for both sides.
            const GLsizei edge = GLsizei(PTextureUtilsGL::RoundCompressedDimension(size));
            g_coreGLFunctions.glCompressedTexImage2D(faceTarget, GLint(level),
                                                     format->m_glInternalFormat, edge, edge, 0,
                                                     GLsizei(bytes), nullptr);
        }
        else
        {
            // An uncompressed face level is overwritten in place, starting at 0,0 across the full
            // edge.
            glTexSubImage2D(faceTarget, GLint(level), 0, 0, GLsizei(size), GLsizei(size),
                            format->m_glFormat, format->m_glType, nullptr);
        }
    }
}

void PTextureCubeMapGL::generateMipmaps()
{
    // Generates mipmaps for the current buffer on the cube-map target. The shared method skips
    // this if mipmaps are not generated.
    generateMipmapsOn(GL_TEXTURE_CUBE_MAP);
}

PResult PTextureCubeMapGL::releaseBinding()
{
    // Buffer 0 having a name means GL objects exist. Without a name, releasing does nothing.
    if (getGLName(0) != 0)
    {
        deleteGLObjects();
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PTextureCubeMapGL::GetClassDescriptor()
{
    return PRegisterClass<PTextureCubeMapGL, PClassDescriptorConcrete, PTextureCubeMapBase>(
        "PTextureCubeMapGL");
}

void PTextureCubeMapGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Built once, on the first call. It records where m_buffers sits inside PTextureCubeMapGL so
    // the registry can reach it.
    static PClassDataMemberPlinthSharray<PTextureBufferGL> s_buffers(
        descriptor, "m_buffers", PLINTH_OFFSET_OF(PTextureCubeMapGL, m_buffers), 0,
        "PSharray<PTextureBufferGL>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
