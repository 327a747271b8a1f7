#include "DynamicGeometry/PlinthModifierNetworkInstance.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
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
    static PClassDataMember s_network(
        descriptor, PModifierNetwork::GetClassDescriptor(), "m_modifierNetwork",
        PLINTH_OFFSET_OF(PModifierNetworkInstance, m_modifierNetwork), PMEMBER_FLAG_POINTER);
    static PClassDataMemberPlinthArray<PBase*, 4> s_userData(
        descriptor, "m_modifierUserData",
        PLINTH_OFFSET_OF(PModifierNetworkInstance, m_modifierUserData), 0, "PArray<PBase *>");
    static PClassDataMemberPlinthArray<PQWord, 16> s_state(
        descriptor, "m_persistentState",
        PLINTH_OFFSET_OF(PModifierNetworkInstance, m_persistentState), 0, "PArray<PUInt128>");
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
    static PClassDataMember s_elementSize(
        descriptor, PGetType<uint32_t>(), "m_elementSize",
        PLINTH_OFFSET_OF(PModifierNetworkInstanceInput, m_elementSize), 0);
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
    static PClassDataMember s_source(
        descriptor, PGetType<uint32_t>(), "m_source",
        PLINTH_OFFSET_OF(PModifierNetworkInstancePacketInput, m_source), 0);
    static PClassDataMember s_list(descriptor, PGetType<uint32_t>(), "m_list",
                                   PLINTH_OFFSET_OF(PModifierNetworkInstancePacketInput, m_list),
                                   0);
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
    static PClassDataMemberPlinthArray<float, 4> s_weights(
        descriptor, "m_weights", PLINTH_OFFSET_OF(PMorphModifierWeightsUserDataObject, m_weights),
        0, "PArray<float>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PDynamicGeometry
