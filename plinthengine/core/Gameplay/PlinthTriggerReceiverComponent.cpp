/*
 * Describes trigger receivers and the callback data passed with them. PTriggerReceiverComponent
 * records a script pointer and entry and exit handlers. PTriggerReceiverTypeCallbackData bundles a
 * receiver, a trigger and a quarry. It has no default constructor, so its descriptor class builds
 * an instance in place from the default objects of those three classes. Construction fails while
 * any of the three lacks a default object.
 */
#include "Gameplay/PlinthTriggerReceiverComponent.h"

#include <new>

#include "Gameplay/PlinthQuarryComponent.h"
#include "Gameplay/PlinthTrigger.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PGameplay
{

namespace
{

// The default object of a class as a T, or null without one.
template <class T>
T* GetDefaultObjectOf()
{
    // getDefaultObject yields an untyped const pointer. It is read as a PBase and converted with
    // PFromBase, with constness cast away.
    const void* object = T::GetClassDescriptor()->getDefaultObject();
    return object != nullptr ? PFromBase<T>(static_cast<PBase*>(const_cast<void*>(object)))
                             : nullptr;
}

// Without a default constructor, yet built in place from the three classes'
// default objects.
template <class T>
class PCallbackDataClassDescriptor final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override
    {
        PTriggerReceiverComponent* receiver = GetDefaultObjectOf<PTriggerReceiverComponent>();
        PTrigger* trigger = GetDefaultObjectOf<PTrigger>();
        PQuarryComponent* quarry = GetDefaultObjectOf<PQuarryComponent>();
        // If any default object is missing, construction fails without touching block, rather than
        // building with nulls.
        if (receiver == nullptr || trigger == nullptr || quarry == nullptr)
        {
            return false;
        }
        // Placement new into memory the caller supplies, which must be large and aligned enough
        // for T; nothing is allocated here.
        new (block) T(receiver, trigger, quarry);
        return true;
    }
};

}  // namespace

PClassDescriptor* PTriggerReceiverComponent::GetClassDescriptor()
{
    return PRegisterClass<PTriggerReceiverComponent, PClassDescriptorConcreteFixedAfterLoading,
                          PComponent>("PTriggerReceiverComponent");
}

void PTriggerReceiverComponent::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PClassDescriptor* handlerClass = PScripting::PScriptCallbackHandler::GetClassDescriptor();
    static PClassDataMember s_script(
        descriptor, PScripting::PScript::GetClassDescriptor(), "m_script",
        PLINTH_OFFSET_OF(PTriggerReceiverComponent, m_script), PMEMBER_FLAG_POINTER);
    // Both handlers are held with no flags and described with the one handler class fetched above.
    static PClassDataMember s_entryHandler(
        descriptor, handlerClass, "m_entryHandler",
        PLINTH_OFFSET_OF(PTriggerReceiverComponent, m_entryHandler), 0);
    static PClassDataMember s_exitHandler(
        descriptor, handlerClass, "m_exitHandler",
        PLINTH_OFFSET_OF(PTriggerReceiverComponent, m_exitHandler), 0);
    descriptor->addToNamespace();
}

// A null receiver is allowed. Its typed reference then takes PBase's class descriptor, since
// m_componentType cannot be read through null.
PTriggerReceiverTypeCallbackData::PTriggerReceiverTypeCallbackData(
    PTriggerReceiverComponent* receiver, PTrigger* trigger, PQuarryComponent* quarry)
    : m_triggerReceiverComponent(
          receiver, receiver != nullptr ? receiver->m_componentType : PBase::GetClassDescriptor()),
      m_trigger(trigger),
      m_quarryComponent(quarry)
{
}

PClassDescriptor* PTriggerReceiverTypeCallbackData::GetClassDescriptor()
{
    // The local descriptor class stands where a stock kind would go, so making an instance of this
    // class goes through its construct above.
    return PRegisterClass<PTriggerReceiverTypeCallbackData, PCallbackDataClassDescriptor, PBase>(
        "PTriggerReceiverTypeCallbackData");
}

void PTriggerReceiverTypeCallbackData::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Described as a PTypedObject: the stored value pairs the receiver with the class given in the
    // constructor.
    static PClassDataMember s_triggerReceiverComponent(
        descriptor, PTypedObject::GetClassDescriptor(), "m_triggerReceiverComponent",
        PLINTH_OFFSET_OF(PTriggerReceiverTypeCallbackData, m_triggerReceiverComponent), 0);
    static PClassDataMember s_trigger(descriptor, PTrigger::GetClassDescriptor(), "m_trigger",
                                      PLINTH_OFFSET_OF(PTriggerReceiverTypeCallbackData, m_trigger),
                                      PMEMBER_FLAG_POINTER);
    static PClassDataMember s_quarryComponent(
        descriptor, PQuarryComponent::GetClassDescriptor(), "m_quarryComponent",
        PLINTH_OFFSET_OF(PTriggerReceiverTypeCallbackData, m_quarryComponent),
        PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PTriggerReceiverTypeCallbackData, uint32_t, m_entryCount);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGameplay
