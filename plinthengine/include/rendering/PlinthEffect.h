// PEffect: one compiled shader effect as an effect cluster holds it: its
// variants, the light and shadow-caster kinds it supports, and the context
// switches whose values pick, for each draw, the context variant of a scene
// render pass's shaders. The context variant table lists every compiled
// combination of switch values, sorted; a draw's index in it is the index of
// its shader. An effect is only read after loading (main thread).
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "rendering/PlinthContextSwitch.h"
#include "rendering/PlinthLight.h"
#include "rendering/PlinthNodeContext.h"

namespace Plinth::PRendering
{

class PEffectVariant;

class PEffect : public PBase
{
public:
    // Every field zero or empty.
    PEffect() = default;

    // The index of the draw's context variant in m_contextVariantSwitches;
    // -1 for an empty table or a probe that matches no entry.
    int32_t findContextVariantIndex(const PMeshInstance* meshInstance,
                                    const PSceneContext* sceneContext,
                                    PMeshSegmentContext* segmentContext,
                                    const PMeshDrawContext* drawContext) const;
    // Lets every switch append its value at the cursor, in order, skipping
    // null entries; the first failure ends the walk and is returned.
    PResult evaluateContextSwitches(const PMeshInstance* meshInstance,
                                    const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                                    PMeshSegmentContext* segmentContext,
                                    const PMeshDrawContext* drawContext) const;
    // The index of the entry equal to the probe, by binary search; -1 for
    // none.
    int32_t findContextVariant(const uint32_t* words, uint32_t wordCount) const;

    // "PEffect", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    uint32_t m_supportedLightMask = 0;
    uint32_t m_supportedShadowCasterMask = 0;
    PString m_effectFile;
    // Objects of the effect's cluster; not owned.
    PArray<PEffectVariant*> m_effectVariants;
    PArray<PLightType*> m_supportedLightTypes;
    PArray<PShadowCasterType*> m_supportedShadowCasterTypes;
    PArray<PContextSwitch*> m_contextSwitches;
    PArray<PNodeContext> m_contextVariantSwitches;
    PString m_effectSource;
    uint32_t m_maxLightCount = 0;
    uint32_t m_numSupportedShaderLODLevels = 0;
};

// Registers the descriptors of the pass types, context switches and light
// and shadow-caster kinds, and declares the effect, material, shader and
// light classes. Part of the rendering module's start-up.
void DeclareEffectClasses();

}  // namespace Plinth::PRendering
