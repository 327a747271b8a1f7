/*
 * Gives a 2D texture its GL storage. bind takes the render context lock and chooses the target:
 * GL_TEXTURE_RECTANGLE_ARB for float or half-float formats unless m_atiTextureFloat is set,
 * otherwise GL_TEXTURE_2D. updateBinding hands that target to the shared updateBindingOn, which
 * checks limits, creates names and calls allocateStorage to reserve every stored level with no
 * data. uploadLevel sends one level to every buffer. releaseBinding deletes the names and clears
 * the target. The class and its m_buffers array are also registered with the type registry.
 */
#include "rendering/gl/PlinthTexture2DGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

PResult PTexture2DGL::bind()
{
    PRenderContextLock lock;
    ensureOneBuffer();
    const PTextureFormatGL* format = PTextureFormatGL::From(m_format);
    // A format counts as floating point only if it has a GL pixel format (nonzero m_glFormat) and
    // a type of GL_FLOAT or GL_HALF_FLOAT. A null result from From counts as not floating point.
    const bool floatFormat = format != nullptr && format->m_glFormat != 0 &&
                             (format->m_glType == GL_FLOAT || format->m_glType == GL_HALF_FLOAT);
    // Example: a half-float format without m_atiTextureFloat gets the rectangle target. That
    // target then sets the size limit that updateBinding checks.
    m_target = floatFormat && !g_coreGLFunctions.m_atiTextureFloat ? GL_TEXTURE_RECTANGLE_ARB
                                                                   : GL_TEXTURE_2D;
    (void)updateBinding();
    // The result of updateBinding is dropped, so bind returns PE_NO_ERROR even when checkUpdatable
    // refused and no storage was made.
    return PE_NO_ERROR;
}

PResult PTexture2DGL::updateBinding()
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    // Checks against the larger of the two sides, so 512x128 is checked as 512.
    return updateBindingOn(
        "core\\rendering\\gl\\PlinthTexture2DGL", "Plinth::PRendering::PTexture2DGL::updateBinding",
        std::max(m_width, m_height), m_target,
        [](PTextureGL& texture, uint32_t format, uint32_t internalFormat, uint32_t type)
        { static_cast<PTexture2DGL&>(texture).allocateStorage(format, internalFormat, type); });
}

void PTexture2DGL::allocateStorage(uint32_t format, uint32_t internalFormat, uint32_t type)
{
    const PTextureFormatGL* textureFormat = PTextureFormatGL::From(m_format);
    const bool compressed = PTextureFormatGL::IsBlockCompressedGL(internalFormat);
    // Passes a depth of 1 and whether the target is the rectangle one, so the level walk can tell
    // rectangle textures apart.
    forEachStoredLevel(m_width, m_height, 1, m_target == GL_TEXTURE_RECTANGLE_ARB,
                       [&](uint32_t level, uint32_t width, uint32_t height, uint32_t)
                       {
                           if (compressed)
                           {
                               // Compressed storage needs an explicit byte count. It is computed
                               // from this level's size and the base size.
                               const uint32_t size = PTextureUtilsGL::CalculateLevelSize(
                                   textureFormat, width, height, 1, m_width, m_height, 1);
                               // Compressed levels are given rounded dimensions, while the
                               // uncompressed path below passes the exact ones.
                               g_coreGLFunctions.glCompressedTexImage2D(
                                   m_target, GLint(level), internalFormat,
                                   GLsizei(PTextureUtilsGL::RoundCompressedDimension(width)),
                                   GLsizei(PTextureUtilsGL::RoundCompressedDimension(height)), 0,
                                   GLsizei(size), nullptr);
                           }
                           else
                           {
                               // The data pointer is null, so this call reserves storage only.
                               glTexImage2D(m_target, GLint(level), GLint(internalFormat),
                                            GLsizei(width), GLsizei(height), 0, format, type,
                                            nullptr);
                           }
                       });
}

void PTexture2DGL::uploadLevel(uint32_t level, uint32_t width, uint32_t height)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const PTextureFormatGL* format = PTextureFormatGL::From(m_format);
    const bool compressed = PTextureFormatGL::IsBlockCompressedGL(format->m_glInternalFormat);
    const uint32_t size =
        PTextureUtilsGL::CalculateLevelSize(format, width, height, 1, m_width, m_height, 1);
    // Every buffer gets the same level. The last buffer is still bound to m_target afterwards,
    // because nothing unbinds it.
    for (const PTextureBufferGL& buffer : m_buffers)
    {
        glBindTexture(m_target, buffer.m_name);
        if (compressed)
        {
            g_coreGLFunctions.glCompressedTexImage2D(
                m_target, GLint(level), format->m_glInternalFormat,
                GLsizei(PTextureUtilsGL::RoundCompressedDimension(width)),
                GLsizei(PTextureUtilsGL::RoundCompressedDimension(height)), 0, GLsizei(size),
                nullptr);
        }
        else
        {
            // Uncompressed levels are updated in place, while the compressed branch re-specifies
            // the whole level.
            glTexSubImage2D(m_target, GLint(level), 0, 0, GLsizei(width), GLsizei(height),
                            format->m_glFormat, format->m_glType, nullptr);
        }
    }
}

PResult PTexture2DGL::releaseBinding()
{
    // A zero target means nothing was bound, or it was already released, so there is nothing to
    // delete.
    if (m_target == 0)
    {
        return PE_NO_ERROR;
    }
    deleteGLObjects();
    // Clearing the target lets the next bind choose the target again.
    m_target = 0;
    return PE_NO_ERROR;
}

PClassDescriptor* PTexture2DGL::GetClassDescriptor()
{
    return PRegisterClass<PTexture2DGL, PClassDescriptorConcrete, PTexture2DBase>("PTexture2DGL");
}

void PTexture2DGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Built once, on the first call. It describes m_buffers by its offset so the registry can
    // reach the array inside any PTexture2DGL.
    static PClassDataMemberPlinthSharray<PTextureBufferGL> s_buffers(
        descriptor, "m_buffers", PLINTH_OFFSET_OF(PTexture2DGL, m_buffers), 0,
        "PSharray<PTextureBufferGL>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
