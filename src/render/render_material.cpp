/*
 * Builds a material for an effect variant inside a cluster. It first creates a parameter buffer
 * for the effect, then allocates a one-element instance list of the material class and constructs
 * the material in that list's storage, holding the effect and the buffer.
 */
#include "src/render/render_material.h"

#include <new>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthError.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"

namespace render
{

Plinth::PRendering::PMaterial* CreateMaterial(Plinth::PRendering::PEffectVariant& effect,
                                              Plinth::PCluster& cluster)
{
    using Plinth::PRendering::PMaterial;
    Plinth::PRendering::PParameterBuffer* buffer =
        Plinth::PRendering::PParameterBuffer::Create(cluster, effect);
    if (buffer == nullptr)
    {
        return nullptr;
    }
    Plinth::PInstanceList* list =
        cluster.allocateInstanceList(1, PMaterial::GetClassDescriptor(), 0);
    if (list == nullptr)
    {
        PLINTH_REPORT_ERROR("src\\render\\render_material", "render::CreateMaterial",
                            "Unable to allocate a material.");
        // The buffer already belongs to the cluster, so it is deleted here; otherwise a failed
        // allocation would leave an orphan buffer behind.
        cluster.deleteObject(buffer);
        return nullptr;
    }
    return new (list->m_storage) PMaterial(&effect, buffer);
}

}  // namespace render
