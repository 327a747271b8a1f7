/*
 * Keeps the built-in scene render pass types as named objects and looks them up by name. Find,
 * GetSemanticDescriptor and, through them, GetNullType and listAll each call RegisterBuiltInTypes
 * first, so the built-ins exist before any search or listing.
 */
#include "rendering/PlinthSceneRenderPassType.h"

namespace Plinth::PRendering
{

void PSceneRenderPassType::RegisterBuiltInTypes()
{
    // Function-local statics in registration order; they leave the registry
    // at exit in reverse order.
    static PSceneRenderPassType s_opaque("Opaque", 0);
    static PSceneRenderPassType s_transparent("Transparent", 0);
    static PSceneRenderPassType s_shadow("Shadow", 0);
    static PSceneRenderPassType s_shadowTransparent("ShadowTransparent", 0);
    static PSceneRenderPassType s_zPrePass("ZPrePass", 0);
    static PSceneRenderPassType s_deferredRender("DeferredRender", 0);
    static PSceneRenderPassType s_captureEmissiveSurfaces("CaptureEmissiveSurfaces", 0);
    // This "NULL" entry is what GetNullType looks up.
    static PSceneRenderPassType s_null("NULL", 0);
}

PSceneRenderPassType* PSceneRenderPassType::Find(const char* name)
{
    // Registering here lets Find work even if nothing has done so yet; later calls construct
    // nothing, because the statics already exist.
    RegisterBuiltInTypes();
    return FindObject(name);
}

PSceneRenderPassType* PSceneRenderPassType::GetNullType()
{
    // Looked up only once, so whatever the first Find returns, nullptr included, is kept for every
    // later call.
    static PSceneRenderPassType* const s_null = Find("NULL");
    return s_null;
}

void PSceneRenderPassType::ResetLookupIndices()
{
    // Visits every registered type, built-in or not, and sets its lookup index back to -1.
    for (PSceneRenderPassType* type = GetFirstObject(); type != nullptr; type = GetNextObject(type))
    {
        type->m_lookupIndex = -1;
    }
}

PNamedSemanticDescriptor* PSceneRenderPassType::GetSemanticDescriptor()
{
    RegisterBuiltInTypes();
    return PNamedSemanticDescriptorForDynamicType<PSceneRenderPassType>::getInstance();
}

PResult PSceneRenderPassType::listAll(PArray<void*>& objects)
{
    return GetSemanticDescriptor()->listObjects(objects);
}

}  // namespace Plinth::PRendering
