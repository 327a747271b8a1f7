/*
 * Registers PMaterialSet with the type registry as a concrete class derived from PBase. It
 * declares one reflected member, the shared array of material pointers, and then adds the class to
 * its namespace.
 */
#include "Geometry/PlinthMaterialSet.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PGeometry
{

PClassDescriptor* PMaterialSet::GetClassDescriptor()
{
    return PRegisterClass<PMaterialSet, PClassDescriptorConcrete, PBase>("PMaterialSet");
}

void PMaterialSet::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthSharray<PRendering::PMaterial*> s_materials(
        descriptor, "m_materials", PLINTH_OFFSET_OF(PMaterialSet, m_materials), PMEMBER_FLAG_MARK_8,
        "PSharray<PMaterial *>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
