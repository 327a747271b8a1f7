// PTexture2DGL: the GL objects of a two-dimensional texture and its target,
// GL_TEXTURE_2D, or GL_TEXTURE_RECTANGLE_ARB for floating-point formats on
// drivers without "GL_ATI_texture_float".
#pragma once

#include <cstdint>

#include "rendering/PlinthTexture2DBase.h"
#include "rendering/gl/PlinthTextureBufferGL.h"

namespace Plinth::PRendering
{

class PTexture2DGL : public PTextureGL<PTexture2DBase>
{
public:
    // Under the render-context lock: gives an empty list its one entry,
    // chooses the target and creates the GL objects (updateBinding). 0 even
    // when updateBinding refuses (it reports for itself).
    PResult bind();
    // Creates, sets up and allocates a GL object for each entry that has
    // none. PE_UNKNOWN_ERROR for a format of no valid kind or no target; PE_OUT_OF_RANGE for a mip
    // count the dimensions cannot hold. The caller holds the render-context lock.
    PResult updateBinding();
    // Defines every stored level without data: level 0 only when GL
    // generates the chain, else levels 0 to m_mipmapCount, each half the
    // last (never below 1). The object is bound to the target.
    void allocateStorage(uint32_t format, uint32_t internalFormat, uint32_t type);
    // Copies one level into every entry from offset 0 of the bound
    // pixel-unpack buffer; a compressed level is redefined. The caller holds
    // the render-context lock; the texture stays bound.
    void uploadLevel(uint32_t level, uint32_t width, uint32_t height);
    // See PTextureGL::generateMipmapsOn.
    void generateMipmaps() { generateMipmapsOn(m_target); }
    // Waits for the draws that read the objects, deletes them and clears
    // the target; nothing before the first bind. 0.
    PResult releaseBinding();

    // The GL target (a GLenum).
    uint32_t getTarget() const { return m_target; }

    // "PTexture2DGL", concrete, parent PTexture2DBase; member m_buffers.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

protected:
    // 0 until the first bind and after release.
    uint32_t m_target = 0;
};

}  // namespace Plinth::PRendering
