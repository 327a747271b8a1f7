// PTriggerReceiverComponent: the component that names the script entry points
// to call when a quarry enters or leaves a trigger, and
// PTriggerReceiverTypeCallbackData, the record those entry points receive.
#pragma once

#include <cstdint>

#include "Gameplay/PlinthScriptObjects.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "Scene/PlinthComponent.h"

namespace Plinth::PGameplay
{

class PQuarryComponent;
class PTrigger;

class PTriggerReceiverComponent : public PComponent
{
public:
    // No entity, its own class, no script and empty handlers.
    PTriggerReceiverComponent() : PComponent(GetClassDescriptor()) {}
    PTriggerReceiverComponent(const PTriggerReceiverComponent&) = delete;
    // The component fields, the script pointer and both handlers (their entry
    // points duplicated).
    PTriggerReceiverComponent& operator=(const PTriggerReceiverComponent&) = default;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The script holding the handlers; not owned.
    PScripting::PScript* m_script = nullptr;
    // Called when a quarry enters, and when it leaves.
    PScripting::PScriptCallbackHandler m_entryHandler;
    PScripting::PScriptCallbackHandler m_exitHandler;
};

class PTriggerReceiverTypeCallbackData : public PBase
{
public:
    PTriggerReceiverTypeCallbackData(PTriggerReceiverComponent* receiver, PTrigger* trigger,
                                     PQuarryComponent* quarry);

    // Built in place from the default objects of the three classes; the
    // descriptor refuses to build one while any of them is missing.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The receiving component and its class.
    PTypedObject m_triggerReceiverComponent;
    PTrigger* m_trigger;
    // The quarry that entered or left.
    PQuarryComponent* m_quarryComponent;
    uint32_t m_entryCount = 0;
};

}  // namespace Plinth::PGameplay
