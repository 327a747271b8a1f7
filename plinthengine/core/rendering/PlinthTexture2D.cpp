/*
 * Implements dimension setup and binding for 2D textures. setDimensions validates the mipmap count
 * against the larger side, skips the update when nothing changed, and otherwise stores the new
 * values and recomputes the highest mip level. PTexture2D binds through its GL parent only once
 * the format check passes and no target is bound yet, and it releases that binding on destruction.
 */
#include "rendering/PlinthTexture2D.h"

#include <algorithm>
#include <climits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"

namespace Plinth::PRendering
{

PResult PTexture2DBase::setDimensions(uint32_t width, uint32_t height, PTextureFormatBase* format,
                                      uint32_t mipmapCount)
{
    // The count is checked against the larger side; for 512x256, a count of 9 passes because 1 <<
    // 9 is 512, while 10 fails.
    const uint32_t largest = std::max(width, height);
    if (!IsMipmapCountValid(mipmapCount, largest))
    {
        // Counts of 31 and more need more than the message can show.
        const uint64_t required = uint64_t(1) << std::min(mipmapCount, 63u);
        PLINTH_REPORT_ERROR(
            "Rendering\\PlinthTexture2D", "Plinth::PRendering::PTexture2DBase::setDimensions",
            "A mipmap count of %d requires a dimension of at least %d (specified "
            "w:%d h:%d)",
            int(mipmapCount), int(std::min<uint64_t>(required, INT_MAX)), int(width), int(height));
        return PE_OUT_OF_RANGE;
    }
    // When nothing changed, the function returns early so the mip level is not recomputed.
    if (width == m_width && height == m_height && format == m_format &&
        mipmapCount == m_mipmapCount)
    {
        return PE_NO_ERROR;
    }
    m_format = format;
    m_width = width;
    m_height = height;
    m_mipmapCount = mipmapCount;
    updateMipLevelCount();
    return PE_NO_ERROR;
}

void PTexture2DBase::updateMipLevelCount()
{
    // With generated mipmaps the level comes from the dimensions, so 512x256 gives 9; otherwise it
    // is the stored mipmap count.
    m_maxMipLevel = generatesMipmaps() ? CalculateMaxMipLevel(m_width, m_height, 0) : m_mipmapCount;
}

PTexture2D::~PTexture2D()
{
    // A binding is released only when a target was set by a successful bind.
    if (m_target != 0)
    {
        releaseBinding();
    }
}

PResult PTexture2D::bind()
{
    const PResult result = checkFormatForBind("include\\rendering\\PlinthTexture2D",
                                              "Plinth::PRendering::PTexture2D::bind");
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The format check runs first, so an unformatted texture fails even if it is already bound; an
    // already bound one returns success without rebinding.
    if (m_target != 0)
    {
        return PE_NO_ERROR;
    }
    return PTexture2DGL::bind();
}

PClassDescriptor* PTexture2DBase::GetClassDescriptor()
{
    return PRegisterClass<PTexture2DBase, PClassDescriptorConcrete, PTextureCommonBase>(
        "PTexture2DBase");
}

void PTexture2DBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PTexture2DBase, uint32_t, m_width);
    PLINTH_MEMBER(PTexture2DBase, uint32_t, m_height);
    descriptor->addToNamespace();
}

PClassDescriptor* PTexture2D::GetClassDescriptor()
{
    return PRegisterClass<PTexture2D, PClassDescriptorConcrete, PTexture2DGL>("PTexture2D");
}

void PTexture2D::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
