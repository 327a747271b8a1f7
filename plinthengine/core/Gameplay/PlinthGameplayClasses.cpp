/*
 * Declares the gameplay and scripting classes to the object model in one call. It also touches the
 * trigger type's statics before registering its descriptor.
 */
#include "Gameplay/PlinthGameplayClasses.h"

#include "Gameplay/PlinthQuarryComponent.h"
#include "Gameplay/PlinthScriptObjects.h"
#include "Gameplay/PlinthTrigger.h"
#include "Gameplay/PlinthTriggerReceiverComponent.h"
#include "Gameplay/PlinthTriggerType.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PGameplay
{

void RegisterGameplayClasses()
{
    PTrigger::GetClassDescriptor()->declare();
    PQuarryComponent::GetClassDescriptor()->declare();
    PTriggerReceiverTypeCallbackData::GetClassDescriptor()->declare();
    PTriggerReceiverComponent::GetClassDescriptor()->declare();
    // These three calls are made only for their side effects; their results are dropped.
    PTriggerType::GetObjectFreeList();
    PTriggerType::GetNameFreeList();
    PTriggerType::GetUnsetTrigger();
    PTypeRegistry::getInstance().registerType(PTriggerType::GetDescriptor());
    PScripting::PScriptCallbackHandler::GetClassDescriptor()->declare();
    PScripting::PScript::GetClassDescriptor()->declare();
}

}  // namespace Plinth::PGameplay
