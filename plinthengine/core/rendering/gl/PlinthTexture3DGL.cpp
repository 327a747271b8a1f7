/*
 * Gives a 3D texture its GL storage on the fixed GL_TEXTURE_3D target. bind takes the render
 * context lock and calls updateBinding. updateBinding checks the largest of the three dimensions
 * in the shared updateBindingOn, then creates names and reserves every stored level through
 * allocateStorage, with no data. uploadLevel writes one level into each buffer. releaseBinding
 * deletes the GL names if buffer 0 has one. The class and its m_buffers array are registered with
 * the type registry.
 */
#include "rendering/gl/PlinthTexture3DGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

PResult PTexture3DGL::bind()
{
    PRenderContextLock lock;
    ensureOneBuffer();
    (void)updateBinding();
    // Any failure from updateBinding is reported inside it and not returned, so bind always
    // succeeds.
    return PE_NO_ERROR;
}

PResult PTexture3DGL::updateBinding()
{
    // The largest of three sides is checked, so 64x64x256 is tested as 256 against
    // GL_MAX_3D_TEXTURE_SIZE.
    return updateBindingOn(
        "core\\rendering\\gl\\PlinthTexture3DGL", "Plinth::PRendering::PTexture3DGL::updateBinding",
        std::max({m_width, m_height, m_depth}), GL_TEXTURE_3D,
        [](PTextureGL& texture, uint32_t format, uint32_t internalFormat, uint32_t type)
        { static_cast<PTexture3DGL&>(texture).allocateStorage(format, internalFormat, type); });
}

void PTexture3DGL::allocateStorage(uint32_t format, uint32_t internalFormat, uint32_t type)
{
    const PTextureFormatGL* textureFormat = PTextureFormatGL::From(m_format);
    const bool compressed = PTextureFormatGL::IsBlockCompressedGL(internalFormat);
    // Always false here, because a 3D texture never uses the rectangle case.
    forEachStoredLevel(m_width, m_height, m_depth, false,
                       [&](uint32_t level, uint32_t width, uint32_t height, uint32_t depth)
                       {
                           if (compressed)
                           {
                               // The byte count for each level comes from that level's three
                               // dimensions together with the base dimensions.
                               const uint32_t size = PTextureUtilsGL::CalculateLevelSize(
                                   textureFormat, width, height, depth, m_width, m_height, m_depth);
                               // Compressed 3D allocation passes the exact level dimensions. Only
                               // uploadLevel rounds them.
                               g_coreGLFunctions.glCompressedTexImage3D(
                                   GL_TEXTURE_3D, GLint(level), internalFormat, GLsizei(width),
                                   GLsizei(height), GLsizei(depth), 0, GLsizei(size), nullptr);
                           }
                           else
                           {
                               // The data pointer is null, so this only reserves storage. It goes
                               // through a loaded entry point, unlike the 2D path.
                               g_coreGLFunctions.glTexImage3D(GL_TEXTURE_3D, GLint(level),
                                                              GLint(internalFormat), GLsizei(width),
                                                              GLsizei(height), GLsizei(depth), 0,
                                                              format, type, nullptr);
                           }
                       });
}

void PTexture3DGL::uploadLevel(uint32_t level, uint32_t width, uint32_t height, uint32_t depth)
{
    const PTextureFormatGL* format = PTextureFormatGL::From(m_format);
    const bool compressed = PTextureFormatGL::IsBlockCompressedGL(format->m_glInternalFormat);
    // The size is computed once and used for every buffer, since every buffer has the same layout.
    const uint32_t size = PTextureUtilsGL::CalculateLevelSize(format, width, height, depth, m_width,
                                                              m_height, m_depth);
    for (const PTextureBufferGL& buffer : m_buffers)
    {
        // Each buffer is bound in turn. The last one stays bound to GL_TEXTURE_3D afterwards.
        glBindTexture(GL_TEXTURE_3D, buffer.m_name);
        if (compressed)
        {
            // The compressed update rounds all three dimensions and writes the whole level from
            // offset 0,0,0.
            g_coreGLFunctions.glCompressedTexSubImage3D(
                GL_TEXTURE_3D, GLint(level), 0, 0, 0,
                GLsizei(PTextureUtilsGL::RoundCompressedDimension(width)),
                GLsizei(PTextureUtilsGL::RoundCompressedDimension(height)),
                GLsizei(PTextureUtilsGL::RoundCompressedDimension(depth)), format->m_glFormat,
                GLsizei(size), nullptr);
        }
        else
        {
            // Uncompressed data is written in place over the whole level, starting at the origin.
            g_coreGLFunctions.glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(width),
                                              GLsizei(height), GLsizei(depth), format->m_glFormat,
                                              format->m_glType, nullptr);
        }
    }
}

PResult PTexture3DGL::releaseBinding()
{
    // The name of buffer 0 shows whether GL objects exist, since there is no per-instance target
    // to test.
    if (getGLName(0) != 0)
    {
        // Deletion is skipped when buffer 0 has no name, so releasing twice does nothing the
        // second time.
        deleteGLObjects();
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PTexture3DGL::GetClassDescriptor()
{
    return PRegisterClass<PTexture3DGL, PClassDescriptorConcrete, PTexture3DBase>("PTexture3DGL");
}

void PTexture3DGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Built once, on the first call, so repeated DeclareMembers calls reuse the same member
    // description.
    static PClassDataMemberPlinthSharray<PTextureBufferGL> s_buffers(
        descriptor, "m_buffers", PLINTH_OFFSET_OF(PTexture3DGL, m_buffers), 0,
        "PSharray<PTextureBufferGL>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
