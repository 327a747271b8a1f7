// PEffectVariant, as far as parameter buffers need it: the definitions of
// the variant's tweakable parameters (kept per material in a parameter
// buffer) and of its untweakable ones (filled by the renderer per draw),
// with the byte sizes of the two blocks.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth::PRendering
{

class PEffectVariant : public PBase
{
public:
    PEffectVariant() = default;

    // "PEffectVariant", without default constructor, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PArray<PShaderParameterDefinition> m_tweakableShaderParameterDefinitions;
    PArray<PShaderParameterDefinition> m_untweakableShaderParameterDefinitions;
    // Bytes of a parameter buffer of this variant, its own fields included:
    // 0, or at least the buffer's fixed part.
    uint16_t m_tweakableParameterBufferSize = 0;
    // Bytes of a draw's block of untweakable values, its size word included.
    uint16_t m_untweakableParameterBufferSize = 0;

    // The variant's scene render passes (not owned) and, by pass-type index,
    // the entry of each type in them (-1: search).
    PArray<PSceneRenderPass*> m_sceneRenderPasses;
    PArray<int32_t> m_sceneRenderPassLookup;
    // What a draw's node capture holds, and its bytes (size word included).
    PArray<PShaderParameterDefinition> m_nodeParameterDefinitions;
    uint32_t m_nodeCaptureSize = 0;

    // The scene render pass drawn for type, or null.
    PSceneRenderPass* findSceneRenderPass(const PSceneRenderPassType* type) const;
};

}  // namespace Plinth::PRendering
