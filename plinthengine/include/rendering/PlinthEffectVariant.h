// PEffectVariant, as far as parameter buffers need it: the definitions of
// the variant's tweakable parameters (kept per material in a parameter
// buffer) and of its untweakable ones (filled by the renderer per draw),
// with the byte sizes of the two blocks.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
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
};

}  // namespace Plinth::PRendering
