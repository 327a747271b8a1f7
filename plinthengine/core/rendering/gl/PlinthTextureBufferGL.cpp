/*
 * Holds the GL side shared by the 2D, 3D and cube-map texture classes, and registers
 * PTextureBufferGL. updateBindingOn first runs checkUpdatable, which tests the format, the mipmap
 * count and GL's size limit for the target. Only if all pass does it call createGLObjects, which
 * names each buffer that has none, sets default parameters and calls the class's own storage
 * callback. deleteGLObjects waits, then drops every buffer's name and deletes it unless the
 * objects are shared. generateMipmapsOn builds mipmaps for the current buffer only.
 */
#include "rendering/gl/PlinthTextureBufferGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

// The headers keep GL names and enums as uint32_t: the same type, so the
// texture classes' layout is the one asset files were written with.
static_assert(std::is_same_v<GLuint, uint32_t> && std::is_same_v<GLenum, uint32_t>);
// The name field must be the size of a GLuint, because glGenTextures and glDeleteTextures write
// and read it through its address.
static_assert(sizeof(PTextureBufferGL::m_name) == sizeof(GLuint));

PClassDescriptor* PTextureBufferGL::GetClassDescriptor()
{
    return PRegisterClass<PTextureBufferGL, PClassDescriptorConcrete, PBase>("PTextureBufferGL");
}

void PTextureBufferGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

template <class Base>
PResult PTextureGL<Base>::checkUpdatable(const char* unit, const char* function,
                                         uint32_t largestDimension, uint32_t target) const
{
    // Refuses a missing format, a format kind past the known range, and a zero target. Each of
    // these reports PE_UNKNOWN_ERROR.
    if (this->m_format == nullptr || this->m_format->m_kind >= kTextureFormatKindCount ||
        target == 0)
    {
        PLINTH_REPORT_ERROR(unit, function, "Unknown texture format or target.");
        return PE_UNKNOWN_ERROR;
    }
    // A mipmap count that does not fit the largest dimension stops the update before any GL object
    // is made.
    if (!PTextureCommonBase::IsMipmapCountValid(this->m_mipmapCount, largestDimension))
    {
        PLINTH_REPORT_ERROR(unit, function,
                            "A mipmap count of %u does not fit a largest dimension of %u",
                            this->m_mipmapCount, largestDimension);
        return PE_OUT_OF_RANGE;
    }
    // Dimensions come from asset files; storage past GL's limit is
    // refused here rather than left to the driver, which may not survive
    // it.
    const uint32_t largestAllowed = largestDimensionAllowed(target);
    if (largestDimension > largestAllowed)
    {
        PLINTH_REPORT_ERROR(unit, function, "A largest dimension of %u is more than GL allows (%u)",
                            largestDimension, largestAllowed);
        return PE_OUT_OF_RANGE;
    }
    return PE_NO_ERROR;
}

template <class Base>
uint32_t PTextureGL<Base>::largestDimensionAllowed(uint32_t target)
{
    // GL_MAX_TEXTURE_SIZE is the default, so GL_TEXTURE_2D and any target not listed below use it.
    GLenum limit = GL_MAX_TEXTURE_SIZE;
    switch (target)
    {
        case GL_TEXTURE_3D:
            limit = GL_MAX_3D_TEXTURE_SIZE;
            break;
        case GL_TEXTURE_CUBE_MAP:
            limit = GL_MAX_CUBE_MAP_TEXTURE_SIZE;
            break;
        case GL_TEXTURE_RECTANGLE_ARB:
            limit = GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB;
            break;
        default:
            break;
    }
    // glGetIntegerv needs the GL context, so this query takes the render context lock itself.
    PRenderContextLock lock;
    GLint largest = 0;
    glGetIntegerv(limit, &largest);
    // A zero or negative answer becomes 0, so every nonzero dimension is then refused.
    return largest > 0 ? uint32_t(largest) : 0;
}

template <class Base>
void PTextureGL<Base>::createGLObjects(uint32_t target, PAllocateStorage allocate)
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const PTextureFormatGL* format = PTextureFormatGL::From(this->m_format);
    for (PTextureBufferGL& buffer : m_buffers)
    {
        // Buffers that already have a name are skipped. Running this again after it succeeded
        // creates nothing and allocates no storage twice.
        if (buffer.m_name != 0)
        {
            continue;
        }
        glGenTextures(1, &buffer.m_name);
        glBindTexture(target, buffer.m_name);
        // The default parameters apply to the texture just bound, so they must come after
        // glBindTexture.
        PTextureUtilsGL::SetupGLDefaultTextureParameters(format, target, this->m_maxMipLevel,
                                                         this->generatesMipmaps());
        // A format with no GL pixel format (m_glFormat 0) gets a name and parameters but no
        // storage.
        if (format->m_glFormat != 0)
        {
            allocate(*this, format->m_glFormat, format->m_glInternalFormat, format->m_glType);
        }
    }
    // Unbinding the target afterwards stops later calls from changing the last texture created.
    glBindTexture(target, 0);
}

template <class Base>
PResult PTextureGL<Base>::updateBindingOn(const char* unit, const char* function,
                                          uint32_t largestDimension, uint32_t target,
                                          PAllocateStorage allocate)
{
    // The result of the checks is passed back unchanged, and objects are created only on
    // PE_NO_ERROR.
    const PResult result = checkUpdatable(unit, function, largestDimension, target);
    if (result == PE_NO_ERROR)
    {
        createGLObjects(target, allocate);
    }
    return result;
}

template <class Base>
void PTextureGL<Base>::deleteGLObjects()
{
    // The wait happens before the render context lock is taken.
    waitUntilIdle();
    PRenderContextLock lock;
    for (PTextureBufferGL& buffer : m_buffers)
    {
        // Shared names are cleared but not deleted. Either way m_name becomes 0, so
        // createGLObjects would make new names.
        if (!m_glObjectsShared)
        {
            glDeleteTextures(1, &buffer.m_name);
        }
        buffer.m_name = 0;
    }
    // The shared flag is cleared so that names created later are deleted normally.
    m_glObjectsShared = false;
}

template <class Base>
void PTextureGL<Base>::generateMipmapsOn(uint32_t target) const
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    // Does nothing if the texture does not generate mipmaps or the target is 0.
    if (!this->generatesMipmaps() || target == 0)
    {
        return;
    }
    // Only the buffer at m_currentBufferIndex gets mipmaps. Other buffers are left as they are.
    glBindTexture(target, getGLName(this->m_currentBufferIndex));
    g_coreGLFunctions.glGenerateMipmapEXT(target);
    glBindTexture(target, 0);
}

// The template members are defined only in this file, so these three explicit instantiations are
// the ones other files link against.
template class PTextureGL<PTexture2DBase>;
template class PTextureGL<PTexture3DBase>;
template class PTextureGL<PTextureCubeMapBase>;

}  // namespace Plinth::PRendering
