/*
 * Picks an effect's context variant and registers the effect classes for reflection.
 * findContextVariantIndex sizes a word probe for every registered context switch. Each switch of
 * the effect then appends its words through a shared cursor. The probe is binary-searched in the
 * effect's node contexts, which PNodeContext::compare orders by word count and then by word
 * values. The DeclareMembers methods register a class descriptor, declare its serialized members
 * and add it to the namespace. DeclareEffectClasses registers four semantic descriptors and then
 * declares the rendering classes in list order.
 */
#include "rendering/PlinthEffect.h"

#include <algorithm>
#include <vector>

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthEffectVariant.h"

namespace Plinth::PRendering
{

namespace
{

// Probes of up to this many words live on the stack.
constexpr uint32_t kStackProbeWords = 64;

}  // namespace

// ---------------------------------------------------------------------------
// PNodeContext

int PNodeContext::compare(const uint32_t* words, uint32_t wordCount) const
{
    // Keys order first by word count and then word by word. A 2-word key sorts before any 3-word
    // key, whatever its values, so the sorted list groups keys by length.
    const uint32_t count = m_packedSwitches.getCount();
    if (count != wordCount)
    {
        return count < wordCount ? -1 : 1;
    }
    const uint32_t* stored = m_packedSwitches.getElements();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (stored[i] != words[i])
        {
            return stored[i] < words[i] ? -1 : 1;
        }
    }
    return 0;
}

PClassDescriptor* PNodeContext::GetClassDescriptor()
{
    return PRegisterClass<PNodeContext, PClassDescriptorConcrete, PBase>("PNodeContext");
}

void PNodeContext::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The static member descriptor is constructed on the first call only, even though later calls
    // register the class again.
    static PClassDataMemberPlinthSharray<uint32_t> s_packed(
        descriptor, "m_packedSwitches", PLINTH_OFFSET_OF(PNodeContext, m_packedSwitches), 0,
        "PSharray<PUInt32>");
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PEffect

PResult PEffect::evaluateContextSwitches(const PMeshInstance* meshInstance,
                                         const PSceneContext* sceneContext,
                                         PContextSwitchCursor& cursor,
                                         PMeshSegmentContext* segmentContext,
                                         const PDrawContext* drawContext) const
{
    // Switches run in list order, and each one advances the shared cursor. Null entries are
    // skipped. The first failing result stops the walk and leaves in place the words written so
    // far.
    for (const PContextSwitch* contextSwitch : m_contextSwitches)
    {
        if (contextSwitch == nullptr)
        {
            continue;
        }
        const PResult result = contextSwitch->evaluate(*this, meshInstance, sceneContext, cursor,
                                                       segmentContext, drawContext);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

// Binary search over m_contextVariantSwitches, which must be sorted in PNodeContext::compare
// order. It returns the matching index or -1; an empty list also gives -1, because high starts at
// -1.
int32_t PEffect::findContextVariant(const uint32_t* words, uint32_t wordCount) const
{
    int64_t low = 0;
    int64_t high = int64_t(m_contextVariantSwitches.getCount()) - 1;
    while (low <= high)
    {
        const int64_t middle = (low + high) / 2;
        const int order = m_contextVariantSwitches[uint32_t(middle)].compare(words, wordCount);
        if (order == 0)
        {
            return int32_t(middle);
        }
        if (order < 0)
        {
            // Each step moves a bound by at least one, because middle is never below low nor above
            // high, so the loop always ends.
            low = std::max(low + 1, middle);
        }
        else
        {
            high = std::min(high - 1, middle);
        }
    }
    return -1;
}

int32_t PEffect::findContextVariantIndex(const PMeshInstance* meshInstance,
                                         const PSceneContext* sceneContext,
                                         PMeshSegmentContext* segmentContext,
                                         const PDrawContext* drawContext) const
{
    // With no variants nothing can match, so the switches are not evaluated at all.
    if (m_contextVariantSwitches.getCount() == 0)
    {
        return -1;
    }
    // Room for every registered switch's words; the cursor keeps an effect
    // that lists a switch twice from writing past it.
    const uint32_t capacity = PContextSwitch::GetTotalWordCount();
    // The probe uses the 64-word stack buffer when it fits. With 100 registered words in total,
    // the vector holds 100 entries instead.
    uint32_t stackWords[kStackProbeWords];
    std::vector<uint32_t> heapWords;
    uint32_t* probe = stackWords;
    if (capacity > kStackProbeWords)
    {
        heapWords.resize(capacity);
        probe = heapWords.data();
    }
    PContextSwitchCursor cursor{probe, probe + capacity};
    // A failed switch leaves a shorter probe, which matches only an entry of
    // exactly those words.
    (void)evaluateContextSwitches(meshInstance, sceneContext, cursor, segmentContext, drawContext);
    // The key length is how far the switches moved the cursor, not the capacity.
    return findContextVariant(probe, uint32_t(cursor.m_position - probe));
}

PClassDescriptor* PEffect::GetClassDescriptor()
{
    return PRegisterClass<PEffect, PClassDescriptorConcrete, PBase>("PEffect");
}

void PEffect::DeclareMembers()
{
    using E = PEffect;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(E, uint32_t, m_supportedLightMask);
    PLINTH_MEMBER(E, uint32_t, m_supportedShadowCasterMask);
    PLINTH_MEMBER(E, PString, m_effectFile);
    PLINTH_MEMBER(E, PString, m_effectSource);
    PLINTH_ARRAY_MEMBER(E, PEffectVariant*, 4, m_effectVariants, "PArray<PEffectVariant *>");
    PLINTH_ARRAY_MEMBER(E, PLightType*, 4, m_supportedLightTypes, "PArray<PLightType *>");
    PLINTH_ARRAY_MEMBER(E, PShadowCasterType*, 4, m_supportedShadowCasterTypes,
                        "PArray<PShadowCasterType *>");
    PLINTH_ARRAY_MEMBER(E, PContextSwitch*, 4, m_contextSwitches, "PArray<PContextSwitch *>");
    PLINTH_ARRAY_MEMBER(E, PNodeContext, 4, m_contextVariantSwitches, "PArray<PNodeContext>");
    PLINTH_MEMBER(E, uint32_t, m_maxLightCount);
    PLINTH_MEMBER(E, uint32_t, m_numSupportedShaderLODLevels);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering

#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthShader.h"

namespace Plinth::PRendering
{

void DeclareEffectClasses()
{
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    registry.registerType(PSceneRenderPassType::GetSemanticDescriptor());
    registry.registerType(PContextSwitch::GetSemanticDescriptor());
    registry.registerType(PShadowCasterType::GetSemanticDescriptor());
    registry.registerType(PLightType::GetSemanticDescriptor());
    using ClassGetter = PClassDescriptor* (*)();
    // Member types are declared on demand.
    static constexpr ClassGetter kClasses[] = {
        &PMaterialSwitch::GetClassDescriptor,
        &PMaterial::GetClassDescriptor,
        &PNodeContext::GetClassDescriptor,
        &PEffect::GetClassDescriptor,
        &PEffectVariant::GetClassDescriptor,
        &PSceneRenderPass::GetClassDescriptor,
        &PShaderPassInfo::GetClassDescriptor,
        &PContextVariantFoldingTable::GetClassDescriptor,
        &PShader::GetClassDescriptor,
        &PShaderStreamDefinition::GetClassDescriptor,
        &PShaderProgramParamsAndStreams::GetClassDescriptor,
        &PShadowCaster::PShadowSplit::GetClassDescriptor,
        &PShadowCaster::GetClassDescriptor,
        &PLight::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        // Classes are declared in the array's order, after the four semantic descriptors above are
        // registered.
        getClass()->declare();
    }
}

}  // namespace Plinth::PRendering
