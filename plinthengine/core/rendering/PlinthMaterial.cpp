/*
 * Gives PMaterial a reflected class whose default construction is built from the default effect
 * variant and default parameter buffer objects. DeclareMembers declares the variant and buffer
 * pointers and the two render-pass-kind members m_remapFrom and m_remapTo.
 */
#include "rendering/PlinthMaterial.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthSceneRenderPassType.h"

namespace Plinth::PRendering
{

// Materials are built over the default variant and parameter buffer.
bool PMaterial::ConstructDefault(void* block)
{
    // Both defaults are fetched before construction; if either class has no default object, the
    // block is left unconstructed and false is returned.
    const void* variant = PEffectVariant::GetClassDescriptor()->getDefaultObject();
    const void* buffer = PParameterBuffer::GetClassDescriptor()->getDefaultObject();
    if (variant == nullptr || buffer == nullptr)
    {
        return false;
    }
    // The const default objects are passed through const_cast, so the material is constructed from
    // pointers to the shared defaults themselves.
    new (block)
        PMaterial(const_cast<PEffectVariant*>(static_cast<const PEffectVariant*>(variant)),
                  const_cast<PParameterBuffer*>(static_cast<const PParameterBuffer*>(buffer)));
    return true;
}

PClassDescriptor* PMaterial::GetClassDescriptor()
{
    return PRegisterClass<PMaterial, PClassDescriptorConstructDefault, PBase>("PMaterial");
}

void PMaterial::DeclareMembers()
{
    using M = PMaterial;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_POINTER_MEMBER(M, PEffectVariant, m_effectVariant);
    PLINTH_POINTER_MEMBER(M, PParameterBuffer, m_parameterBuffer);
    // Both remap members share the scene render pass kind's semantic descriptor and are flagged as
    // pointers to kinds.
    static PClassDataMember s_from(descriptor, PSceneRenderPassType::GetSemanticDescriptor(),
                                   "m_remapFrom", PLINTH_OFFSET_OF(M, m_remapFrom),
                                   PMEMBER_FLAG_POINTER);
    static PClassDataMember s_to(descriptor, PSceneRenderPassType::GetSemanticDescriptor(),
                                 "m_remapTo", PLINTH_OFFSET_OF(M, m_remapTo), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
