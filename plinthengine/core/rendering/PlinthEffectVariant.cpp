/*
 * Gives effect variants their reflection descriptors, a lookup from scene-render-pass type to
 * pass, material creation and parameter lookup by name. InitializeLookupTable must run before any
 * variant list is loaded: it numbers the pass types densely and asks the class descriptor for that
 * many extra pointers per object. After a load, the custom descriptor's hook calls
 * FixInstancesAfterLoading. That call sets s_loaded, points each variant's m_sceneRenderPassLookup
 * into its share of the extra area and fills it from the variant's passes.
 * findSceneRenderPassForMaterial reads that lookup and falls back to a linear search.
 */
#include "rendering/PlinthEffectVariant.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "rendering/PlinthShaderCaptureRecords.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthEffectVariant";

// Set by the first load of variants; the numbering is frozen from then on.
bool s_loaded = false;
// Types numbered by InitializeLookupTable: lookup slots per variant.
uint32_t s_lookupSize = 0;

// Variants are built over the default effect; the class hook builds the
// pass lookups of loaded lists.
template <class T>
class PClassDescriptorEffectVariant final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    // Builds a variant in the given block and binds it to PEffect's default object. When there is
    // no default object, nothing is constructed and false is returned.
    bool construct(void* block) override
    {
        const void* effect = PEffect::GetClassDescriptor()->getDefaultObject();
        if (effect == nullptr)
        {
            return false;
        }
        T* variant = new (block) T();
        variant->m_effect = const_cast<PEffect*>(static_cast<const PEffect*>(effect));
        return true;
    }
    // Both hooks forward to the static methods of T, so loading and relayout of variant lists
    // reach PEffectVariant::FixInstancesAfterLoading and RelayoutObjects.
    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        return T::FixInstancesAfterLoading(instanceList);
    }
    PResult relayoutObjects(PInstanceList* instanceList, PChildRelayoutStep step) override
    {
        return T::RelayoutObjects(instanceList, step);
    }
};

PShaderParameterDefinition* FindByName(PArray<PShaderParameterDefinition>& definitions,
                                       const char* name)
{
    // Linear scan that returns the first definition whose name equals name. Definitions whose name
    // string is null are skipped.
    for (PShaderParameterDefinition& definition : definitions)
    {
        const char* text = definition.m_name.c_str();
        if (text != nullptr && std::strcmp(text, name) == 0)
        {
            return &definition;
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// PMaterialSwitch

PClassDescriptor* PMaterialSwitch::GetClassDescriptor()
{
    return PRegisterClass<PMaterialSwitch, PClassDescriptorConcrete, PBase>("PMaterialSwitch");
}

void PMaterialSwitch::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PMaterialSwitch, PString, m_name);
    PLINTH_MEMBER(PMaterialSwitch, PString, m_value);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PEffectVariant

PClassDescriptor* PEffectVariant::GetClassDescriptor()
{
    return PRegisterClass<PEffectVariant, PClassDescriptorEffectVariant, PBase>("PEffectVariant");
}

void PEffectVariant::DeclareMembers()
{
    using V = PEffectVariant;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_POINTER_MEMBER(V, PEffect, m_effect);
    PLINTH_ARRAY_MEMBER(V, PMaterialSwitch, 4, m_switches, "PArray<PMaterialSwitch>");
    PLINTH_ARRAY_MEMBER(V, PSceneRenderPass, 4, m_sceneRenderPasses, "PArray<PSceneRenderPass>");
    PLINTH_ARRAY_MEMBER(V, PSceneRenderPass*, 4, m_sceneRenderPassLookup,
                        "PArray<PSceneRenderPass *>");
    PLINTH_MEMBER(V, uint16_t, m_largestShaderPassCount);
    PLINTH_ARRAY_MEMBER(V, PShaderParameterDefinition, 4, m_tweakableShaderParameterDefinitions,
                        "PArray<PShaderParameterDefinition>");
    PLINTH_ARRAY_MEMBER(V, PShaderParameterDefinition, 4, m_untweakableShaderParameterDefinitions,
                        "PArray<PShaderParameterDefinition>");
    PLINTH_MEMBER(V, uint16_t, m_tweakableParameterBufferSize);
    PLINTH_MEMBER(V, uint16_t, m_untweakableParameterBufferSize);
    descriptor->addToNamespace();
}

PResult PEffectVariant::InitializeLookupTable()
{
    // Numbering is refused once s_loaded is set, because lists already loaded reserved their extra
    // area by the old count.
    if (s_loaded)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PEffectVariant::InitializeLookupTable",
                            "Trying to initialize the lookup table for effect variants after "
                            "instances have been loaded.");
        return PE_ALREADY_EXISTS;
    }
    PSceneRenderPassType::RegisterBuiltInTypes();
    // Types reached by the GetFirstObject/GetNextObject walk get the dense indices 0, 1, 2 and so
    // on, in walk order.
    PSceneRenderPassType::ResetLookupIndices();
    int32_t index = 0;
    for (PSceneRenderPassType* type = PSceneRenderPassType::GetFirstObject(); type != nullptr;
         type = PSceneRenderPassType::GetNextObject(type))
    {
        type->m_lookupIndex = index++;
    }
    s_lookupSize = uint32_t(index);
    // One pass pointer per type after every loaded variant.
    GetClassDescriptor()->setExtraInstanceSize(s_lookupSize * uint32_t(sizeof(void*)),
                                               uint32_t(alignof(void*)));
    return PE_NO_ERROR;
}

uint32_t PEffectVariant::GetLookupSize()
{
    return s_lookupSize;
}

PResult PEffectVariant::FixInstancesAfterLoading(PInstanceList* instanceList)
{
    constexpr const char* kFunction =
        "Plinth::PRendering::PEffectVariant::FixInstancesAfterLoading";
    // s_loaded is set even for a null or empty list, so any later InitializeLookupTable call
    // fails.
    s_loaded = true;
    if (instanceList == nullptr || instanceList->m_objects == nullptr)
    {
        return PE_NO_ERROR;
    }
    PClassDescriptor* descriptor = instanceList->m_classDescriptor;
    // The reader reserves the class's extra size per object, which the
    // numbering fixed before the first load.
    if (s_lookupSize != 0 && instanceList->m_extraArea == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Fixing instances to use lookup table, but no overallocation has "
                            "been performed");
        return PE_INSUFFICIENT_INFORMATION;
    }
    // The extra area is used in strides of s_lookupSize pointers, one stride per object in slot
    // order.
    auto** cursor = reinterpret_cast<PSceneRenderPass**>(instanceList->m_extraArea);
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        auto* variant =
            static_cast<PEffectVariant*>(descriptor->getBaseInBlock(instanceList->getSlot(i)));
        PArray<PSceneRenderPass*>& lookup = variant->m_sceneRenderPassLookup;
        // With no numbered types, the lookup is emptied and left without storage, so
        // findSceneRenderPassForMaterial falls back to findSceneRenderPass.
        if (s_lookupSize == 0)
        {
            lookup.clear();
            lookup.setStorage(nullptr, kArrayNotOwned);
            continue;
        }
        if (lookup.getElements() != cursor)
        {
            lookup.clear();
        }
        // The count is ORed with kArrayNotOwned, so the array gets s_lookupSize elements over the
        // slice and is marked as not owning it.
        lookup.setStorage(cursor, s_lookupSize | kArrayNotOwned);
        for (uint32_t slot = 0; slot < s_lookupSize; ++slot)
        {
            // Slots start null, so a type with no pass in this variant reads as absent.
            cursor[slot] = nullptr;
        }
        cursor += s_lookupSize;
        for (PSceneRenderPass& pass : variant->m_sceneRenderPasses)
        {
            // The numbering is dense below the lookup size; a type created on
            // demand has -1 and is found by the search.
            const int32_t index = pass.m_passType != nullptr ? pass.m_passType->m_lookupIndex : -1;
            if (index >= 0 && uint32_t(index) < s_lookupSize)
            {
                // When two passes share a type, the later pass ends up in the slot.
                lookup[uint32_t(index)] = &pass;
            }
        }
    }
    // Folding tables are checked in a second walk, after every variant's lookup is set. The first
    // failing check is returned, and later passes are not checked.
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        auto* variant =
            static_cast<PEffectVariant*>(descriptor->getBaseInBlock(instanceList->getSlot(i)));
        for (const PSceneRenderPass& pass : variant->m_sceneRenderPasses)
        {
            const PResult checked = pass.checkFoldingTable();
            if (checked != PE_NO_ERROR)
            {
                return checked;
            }
        }
    }
    return PE_NO_ERROR;
}

PSceneRenderPass* PEffectVariant::findSceneRenderPass(const PSceneRenderPassType* type) const
{
    // Compares type pointers and returns the first match; a null type matches a pass whose type is
    // null.
    for (const PSceneRenderPass& pass : m_sceneRenderPasses)
    {
        if (pass.m_passType == type)
        {
            return const_cast<PSceneRenderPass*>(&pass);
        }
    }
    return nullptr;
}

PSceneRenderPass* PEffectVariant::findSceneRenderPassForMaterial(
    const PMaterial& material, const PSceneRenderPassType* requested) const
{
    // A material remaps one pass type: a request for m_remapFrom asks for m_remapTo instead, and
    // any other type passes through.
    const PSceneRenderPassType* type =
        requested == material.m_remapFrom ? material.m_remapTo : requested;
    const int32_t index = type != nullptr ? type->m_lookupIndex : -1;
    // The lookup answers only for an in-range index whose slot is filled. For example, index 2 in
    // a 3-slot lookup whose slot 2 is null goes to the linear search, as does any index on a
    // variant with an empty lookup.
    if (index != -1 && index >= 0 && uint32_t(index) < m_sceneRenderPassLookup.getCount() &&
        m_sceneRenderPassLookup[uint32_t(index)] != nullptr)
    {
        return m_sceneRenderPassLookup[uint32_t(index)];
    }
    return findSceneRenderPass(type);
}

PMaterial* PEffectVariant::createMaterial(PCluster* cluster)
{
    if (cluster == nullptr)
    {
        return nullptr;
    }
    // The buffer is made first. If the one-object list for the material cannot be allocated, the
    // buffer is deleted from the cluster before returning null.
    PParameterBuffer* buffer = PParameterBuffer::Create(*cluster, *this);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    PInstanceList* list = cluster->allocateInstanceList(1, PMaterial::GetClassDescriptor(), 0);
    if (list == nullptr)
    {
        cluster->deleteObject(buffer);
        return nullptr;
    }
    // The material is built in place in the list's only slot and is given this variant and the
    // buffer.
    return new (list->getSlot(0)) PMaterial(this, buffer);
}

PShaderParameterDefinition* PEffectVariant::findParameter(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // Tweakable definitions are searched first, so a name found in both arrays resolves to the
    // tweakable one.
    PShaderParameterDefinition* found = FindByName(m_tweakableShaderParameterDefinitions, name);
    return found != nullptr ? found : FindByName(m_untweakableShaderParameterDefinitions, name);
}

void DeclareShaderParameterClasses()
{
    using ClassGetter = PClassDescriptor* (*)();
    // Parents before children.
    static constexpr ClassGetter kClasses[] = {
        &PShaderParameterCaptureBufferLocation::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationSize::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationType::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationTypeConstantBuffer::GetClassDescriptor,
        &PShaderParameterDefinition::GetClassDescriptor,
        &PShaderParameterCaptureBufferStream::GetClassDescriptor,
        &PShaderParameterCaptureBufferTextureBase::GetClassDescriptor,
        &PShaderParameterCaptureBufferTexture2D::GetClassDescriptor,
        &PShaderParameterCaptureBufferTexture3D::GetClassDescriptor,
        &PShaderParameterCaptureBufferTextureCubeMap::GetClassDescriptor,
        &PShaderParameterCaptureBufferSampler::GetClassDescriptor,
        &PShaderParameterCaptureBufferStructuredBuffer::GetClassDescriptor,
        &PShaderParameterCaptureBufferRWStructuredBuffer::GetClassDescriptor,
        &PShaderParameterCaptureConstantBuffer::GetClassDescriptor,
        &PEffectVariant::GetClassDescriptor,
        &PParameterBufferBase::GetClassDescriptor,
        &PParameterBuffer::GetClassDescriptor,
        &PSceneWideParameterBuffer::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        getClass()->declare();
    }
}

}  // namespace Plinth::PRendering
