// PMaterial: binds an effect variant to the parameter buffer that holds the
// material's values, and may redirect one scene render pass type to another.
// A material owns nothing; material sets and the renderer hold pointers to
// materials.
#pragma once

#include "ObjectModel/PlinthBase.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PEffectVariant;
class PParameterBuffer;
class PSceneRenderPassType;

class PMaterial : public PBase
{
public:
    // Neither remap is set.
    PMaterial(PEffectVariant* effectVariant, PParameterBuffer* parameterBuffer)
        : m_effectVariant(effectVariant), m_parameterBuffer(parameterBuffer)
    {
    }

    // Over the default objects of PEffectVariant and PParameterBuffer; false
    // without either.
    static bool ConstructDefault(void* block);

    // "PMaterial", without default constructor, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PEffectVariant* m_effectVariant;
    PParameterBuffer* m_parameterBuffer;
    // A requested pass type that this material redirects to m_remapTo; null
    // for none.
    PSceneRenderPassType* m_remapFrom = nullptr;
    PSceneRenderPassType* m_remapTo = nullptr;
};

}  // namespace Plinth::PRendering
