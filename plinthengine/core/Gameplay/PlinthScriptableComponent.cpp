/*
 * Describes the abstract PScriptableComponent to the object model. It has a script pointer and an
 * entry-point name, and its descriptor is made through a local alias that joins the
 * fixed-after-loading wrapper to the abstract descriptor.
 */
#include "Gameplay/PlinthScriptableComponent.h"

#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scene/PlinthSceneClassDescriptor.h"

namespace Plinth::PGameplay
{

// The alias turns the two-argument wrapper into a template of the class alone. That is the form
// PRegisterClass takes for its descriptor kind, as the other classes' descriptor templates show.
template <class T>
using PClassDescriptorAbstractFixedAfterLoading =
    PClassDescriptorFixedAfterLoading<T, PClassDescriptorAbstract>;

PClassDescriptor* PScriptableComponent::GetClassDescriptor()
{
    return PRegisterClass<PScriptableComponent, PClassDescriptorAbstractFixedAfterLoading,
                          PComponent>("PScriptableComponent", 16);
}

void PScriptableComponent::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Flagged as a pointer and described with PScript's descriptor, so the field refers to a
    // script rather than holding one.
    static PClassDataMember s_script(descriptor, PScripting::PScript::GetClassDescriptor(),
                                     "m_script", PLINTH_OFFSET_OF(PScriptableComponent, m_script),
                                     PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PScriptableComponent, PString, m_entryPoint);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGameplay
