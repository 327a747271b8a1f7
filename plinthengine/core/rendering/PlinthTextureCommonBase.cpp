/*
 * Holds the state shared by every texture kind: format, mipmap counts, flags, lock state and
 * render target. A new texture starts with the built-in unknown format, so hasFormat stays false
 * and checkFormatForBind refuses to bind until a real format is set. The destructor warns when the
 * texture is still mapped and hands a render target to a global release hook, set through
 * SetRenderTargetReleaseFunction. The static mip helpers serve the dimension setters of the
 * subclasses.
 */
#include "rendering/PlinthTextureCommonBase.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Scripting/PlinthCaller.h"
#include "rendering/gl/PlinthTextureFormatGL.h"

namespace Plinth::PRendering
{

namespace
{

// Set by SetRenderTargetReleaseFunction; while it is null, the destructor only clears the render
// target fields.
PTextureCommonBase::PRenderTargetReleaseFunction g_releaseRenderTarget = nullptr;

}  // namespace

PTextureCommonBase::PTextureCommonBase() : m_format(GetBuiltInTextureFormat(TEXTURE_FORMAT_UNKNOWN))
{
}

PTextureCommonBase::~PTextureCommonBase()
{
    if (m_lockState != 0)
    {
        Print(PRINT_ERROR, "A PTextureCommonBase object is being destroyed whilst still mapped");
    }
    if (m_renderTarget != nullptr)
    {
        if (g_releaseRenderTarget != nullptr)
        {
            g_releaseRenderTarget(this);
        }
        m_textureFlags &= ~TEXTURE_FLAG_RENDER_TARGET;
        m_renderTarget = nullptr;
    }
}

const char* PTextureCommonBase::getFormatName() const
{
    // Returns null only when no format object is set at all; the unknown format still has a name.
    return m_format != nullptr ? m_format->getName() : nullptr;
}

bool PTextureCommonBase::hasFormat() const
{
    // A texture with the built-in unknown format counts as having no format.
    return m_format != nullptr && m_format != GetBuiltInTextureFormat(TEXTURE_FORMAT_UNKNOWN);
}

PResult PTextureCommonBase::checkFormatForBind(const char* unit, const char* function) const
{
    if (hasFormat())
    {
        return PE_NO_ERROR;
    }
    PLINTH_REPORT_ERROR(unit, function,
                        "The texture cannot be bound because its format and dimensions have not "
                        "been set");
    return PE_INSUFFICIENT_INFORMATION;
}

// Counts how many times the largest dimension can be halved before reaching 1: 512 gives 9, 300
// gives 8, and 1 or 0 gives 0.
uint32_t PTextureCommonBase::CalculateMaxMipLevel(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t largest = a > b ? a : b;
    largest = largest > c ? largest : c;
    uint32_t level = 0;
    for (; largest > 1; largest /= 2)
    {
        ++level;
    }
    return level;
}

bool PTextureCommonBase::IsMipmapCountValid(uint32_t mipmapCount, uint32_t largestDimension)
{
    // A count of 32 or more can never fit: it would need 2^32 texels.
    return mipmapCount == 0 || (mipmapCount < 32 && (1u << mipmapCount) <= largestDimension);
}

void PTextureCommonBase::SetRenderTargetReleaseFunction(PRenderTargetReleaseFunction function)
{
    g_releaseRenderTarget = function;
}

PClassDescriptor* PTextureCommonBase::GetClassDescriptor()
{
    return PRegisterClass<PTextureCommonBase, PClassDescriptorConcrete, PBase>(
        "PTextureCommonBase");
}

void PTextureCommonBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Stored in a file as the format's name.
    static PClassDataMemberEnum s_format(descriptor, PTextureFormatBase::GetSemanticDescriptor(),
                                         "m_format", PLINTH_OFFSET_OF(PTextureCommonBase, m_format),
                                         PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PTextureCommonBase, uint8_t, m_memoryType);
    PLINTH_MEMBER(PTextureCommonBase, uint32_t, m_mipmapCount);
    PLINTH_MEMBER(PTextureCommonBase, uint32_t, m_maxMipLevel);
    PLINTH_MEMBER(PTextureCommonBase, int32_t, m_textureFlags);
    static PClassCallableMember s_getFormatName(descriptor, "getFormatName", 0,
                                                PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_getFormatNameCaller(&PTextureCommonBase::getFormatName);
    // The caller is attached to the callable member only after both statics exist, so
    // getFormatName can be invoked through the descriptor.
    s_getFormatName.m_caller = &s_getFormatNameCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
