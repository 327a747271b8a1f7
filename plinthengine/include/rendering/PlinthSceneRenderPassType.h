// PSceneRenderPassType: the kind of a pass over the scene ("Opaque",
// "Shadow", ...). The renderer draws for one current type, and every effect
// variant holds one scene render pass per type it supports. Types form a
// dynamic named semantic: eight are built in, the game registers its own
// before start-up, and an asset file that names an unknown type creates it
// (at most 63 characters). Start-up numbers the registered types densely for
// the effect variants' pass lookups. Main thread only.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthArray.h"
#include "PlinthNamedSemantic.h"

namespace Plinth::PRendering
{

class PSceneRenderPassType : public PNamedSemanticDynamic<PSceneRenderPassType>
{
public:
    static constexpr const char* kSemanticName = "PSceneRenderPassType";

    // Registers the type (a refused one stays out of the registry); its
    // lookup index is -1 until start-up numbers it.
    PSceneRenderPassType(const char* name, uint32_t createdOnDemand)
        : PNamedSemanticDynamic<PSceneRenderPassType>(name, createdOnDemand)
    {
    }

    // The eight built-in types, registered on first use in the order
    // "Opaque", "Transparent", "Shadow", "ShadowTransparent", "ZPrePass",
    // "DeferredRender", "CaptureEmissiveSurfaces", "NULL".
    static void RegisterBuiltInTypes();
    // The registered type of exactly that name (built-in types included);
    // null for none.
    static PSceneRenderPassType* Find(const char* name);
    // "NULL", the type of a default scene render pass.
    static PSceneRenderPassType* GetNullType();
    // Sets every registered type's lookup index to -1.
    static void ResetLookupIndices();
    // "PSceneRenderPassType": names resolve by finding or creating.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();
    // Fills objects with every registered type, newest first; PE_OUT_OF_MEMORY when the
    // array cannot be sized.
    static PResult listAll(PArray<void*>& objects);

    // The type's number in the effect variants' lookups; -1: not numbered.
    int32_t m_lookupIndex = -1;
};

}  // namespace Plinth::PRendering

namespace Plinth
{

template <>
struct PClassDescriptorOf<PRendering::PSceneRenderPassType>
{
    static PType* get() { return PRendering::PSceneRenderPassType::GetSemanticDescriptor(); }
};

}  // namespace Plinth
