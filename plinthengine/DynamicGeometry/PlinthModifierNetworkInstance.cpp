/*
 * Gives range-checked access to a network instance's per-modifier user data and registers the
 * network instance, its render-stream input, its packet input and the morph-weights user data with
 * the type system. Each class's DeclareMembers registers its descriptor, declares its members and
 * then adds it to the namespace.
 */
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"

namespace Plinth::PDynamicGeometry
{

namespace
{

constexpr const char* kUnit = "DynamicGeometry\\PlinthModifierNetworkInstance";

}  // namespace

PBase* PModifierNetworkInstance::getModifierUserData(uint32_t index) const
{
    // An index at or past the count is reported, and null is returned instead of reading past the
    // array.
    if (index >= m_modifierUserData.getCount())
    {
        PLINTH_REPORT_ERROR(
            kUnit, "Plinth::PDynamicGeometry::PModifierNetworkInstance::getModifierUserData",
            "Modifier ID was out of range");
        return nullptr;
    }
    return m_modifierUserData.getElements()[index];
}

PClassDescriptor* PModifierNetworkInstance::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkInstance, PClassDescriptorConcrete, PBase>(
        "PModifierNetworkInstance", 4);
}

void PModifierNetworkInstance::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The network pointer member is built directly, with the network's class descriptor and the
    // pointer flag. Being static, it is constructed only on the first call.
    static PClassDataMember s_network(
        descriptor, PModifierNetwork::GetClassDescriptor(), "m_modifierNetwork",
        PLINTH_OFFSET_OF(PModifierNetworkInstance, m_modifierNetwork), PMEMBER_FLAG_POINTER);
    PLINTH_ARRAY_MEMBER(PModifierNetworkInstance, PBase*, 4, m_modifierUserData, "PArray<PBase *>");
    // Persistent state is held as 16-byte elements; buildInfoPacket uses the start of this array
    // as the packet's persistent-state base.
    PLINTH_ARRAY_MEMBER(PModifierNetworkInstance, PQWord, 16, m_persistentState,
                        "PArray<PUInt128>");
    descriptor->addToNamespace();
}

PClassDescriptor* PModifierNetworkInstanceInput::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkInstanceInput, PClassDescriptorConcrete,
                          PRenderStreamInput>("PModifierNetworkInstanceInput", 4);
}

void PModifierNetworkInstanceInput::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PModifierNetworkInstanceInput, uint32_t, m_elementSize);
    // The render stream is declared with flag 0, as a member held by value, unlike the
    // pointer-flagged network member above.
    static PClassDataMember s_renderStream(
        descriptor, PRenderStream::GetClassDescriptor(), "m_renderStream",
        PLINTH_OFFSET_OF(PModifierNetworkInstanceInput, m_renderStream), 0);
    descriptor->addToNamespace();
}

PClassDescriptor* PModifierNetworkInstancePacketInput::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkInstancePacketInput, PClassDescriptorConcrete, PBase>(
        "PModifierNetworkInstancePacketInput", 4);
}

void PModifierNetworkInstancePacketInput::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Two uint32 fields are declared.
    PLINTH_MEMBER(PModifierNetworkInstancePacketInput, uint32_t, m_source);
    PLINTH_MEMBER(PModifierNetworkInstancePacketInput, uint32_t, m_list);
    descriptor->addToNamespace();
}

PClassDescriptor* PMorphModifierWeightsUserDataObject::GetClassDescriptor()
{
    return PRegisterClass<PMorphModifierWeightsUserDataObject, PClassDescriptorConcrete, PBase>(
        "PMorphModifierWeightsUserDataObject", 4);
}

void PMorphModifierWeightsUserDataObject::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The weights are a float array.
    PLINTH_ARRAY_MEMBER(PMorphModifierWeightsUserDataObject, float, 4, m_weights, "PArray<float>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PDynamicGeometry
