/*
 * PTrigger holds a trigger type, a list of receivers, world matrices and an enabled flag. A new
 * trigger starts on the shared unset type, and isTriggerType compares the type by name.
 * DeclareMembers describes the fields to the object model. It also exposes four methods to scripts
 * by pairing each PClassCallableMember with a PMethodCallerConcrete that wraps the member-function
 * pointer.
 */
#include "Gameplay/PlinthTrigger.h"

#include <cstring>

#include "Gameplay/PlinthTriggerReceiverComponent.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PGameplay
{

// Starts on the shared "UnsetTrigger" object rather than null, so a fresh trigger already has a
// named type.
PTrigger::PTrigger() : m_type(PTriggerType::GetUnsetTrigger()) {}

bool PTrigger::isTriggerType(const char* name) const
{
    // Each pointer is checked so that a null name, type or type name gives false instead of
    // reaching strcmp. A fresh trigger asked for "UnsetTrigger" gives true.
    return name != nullptr && m_type != nullptr && m_type->getName() != nullptr &&
           std::strcmp(m_type->getName(), name) == 0;
}

PClassDescriptor* PTrigger::GetClassDescriptor()
{
    return PRegisterClass<PTrigger, PClassDescriptorConcrete, PBase>("PTrigger");
}

void PTrigger::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Stored in a file as the type's name.
    static PClassDataMemberEnum s_type(descriptor, PTriggerType::GetDescriptor(), "m_type",
                                       PLINTH_OFFSET_OF(PTrigger, m_type), PMEMBER_FLAG_POINTER);
    // Receivers are held as raw pointers in a PSharray, and the type text spells that container
    // out.
    static PClassDataMemberPlinthSharray<PTriggerReceiverComponent*> s_triggerReceivers(
        descriptor, "m_triggerReceivers", PLINTH_OFFSET_OF(PTrigger, m_triggerReceivers), 0,
        "PSharray<PTriggerReceiverComponent *>");
    static PClassDataMember s_localToWorldMatrix(
        descriptor, PWorldMatrix::GetClassDescriptor(), "m_localToWorldMatrix",
        PLINTH_OFFSET_OF(PTrigger, m_localToWorldMatrix), PMEMBER_FLAG_POINTER);
    static PClassDataMember s_previousLocalToWorldMatrix(
        descriptor, PWorldMatrix::GetClassDescriptor(), "m_previousLocalToWorldMatrix",
        PLINTH_OFFSET_OF(PTrigger, m_previousLocalToWorldMatrix), 0);
    PLINTH_MEMBER(PTrigger, bool, m_enabled);

    // The callables are declared by name only; each gets its caller from the assignments below.
    static PClassCallableMember s_isTriggerType(descriptor, "isTriggerType", 0,
                                                PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getEnabled(descriptor, "getEnabled", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_setEnabled(descriptor, "setEnabled", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_getLocalToWorldMatrix(descriptor, "getLocalToWorldMatrix", 0,
                                                        PMEMBER_LIST_METHODS);
    // The callers are statics too, so the addresses stored in m_caller stay valid for the
    // program's life.
    static PMethodCallerConcrete s_isTriggerTypeCaller(&PTrigger::isTriggerType);
    static PMethodCallerConcrete s_getEnabledCaller(&PTrigger::getEnabled);
    static PMethodCallerConcrete s_setEnabledCaller(&PTrigger::setEnabled);
    static PMethodCallerConcrete s_getLocalToWorldMatrixCaller(&PTrigger::getLocalToWorldMatrix);
    s_isTriggerType.m_caller = &s_isTriggerTypeCaller;
    s_getEnabled.m_caller = &s_getEnabledCaller;
    s_setEnabled.m_caller = &s_setEnabledCaller;
    s_getLocalToWorldMatrix.m_caller = &s_getLocalToWorldMatrixCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGameplay
