// PMaterialSet: the materials a mesh is drawn with, indexed by its segments'
// m_materialIndex. The set holds pointers only: it never creates or destroys
// a material. A set of one material keeps the pointer in place of the storage
// pointer.
#pragma once

#include "ObjectModel/PlinthBase.h"
#include "PlinthSharray.h"
#include "rendering/PlinthMaterial.h"

namespace Plinth::PGeometry
{

struct PMaterialSet : public PBase
{
    // The material at index, or null when the entry is empty or the index
    // lies past the set.
    PRendering::PMaterial* getMaterial(uint32_t index) const
    {
        return index < m_materials.getCount() ? m_materials[index] : nullptr;
    }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSharray<PRendering::PMaterial*> m_materials;
};

}  // namespace Plinth::PGeometry
