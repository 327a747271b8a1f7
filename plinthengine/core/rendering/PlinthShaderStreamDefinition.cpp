#include "rendering/PlinthShaderStreamDefinition.h"

#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PClassDescriptor* PShaderStreamDefinition::GetClassDescriptor()
{
    return PRegisterClass<PShaderStreamDefinition, PClassDescriptorConcrete, PBase>(
        "PShaderStreamDefinition");
}

void PShaderStreamDefinition::DeclareMembers()
{
    using S = PShaderStreamDefinition;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                   PLINTH_OFFSET_OF(S, m_name), 0);
    static PClassDataMember s_dataType(descriptor, PGetType<uint8_t>(), "m_dataType",
                                       PLINTH_OFFSET_OF(S, m_dataType), 0);
    static PClassDataMember s_renderType(
        // The geometry module's descriptor singleton, reached without linking
        // that module.
        descriptor, PNamedSemanticDescriptorForType<PGeometry::PRenderDataType>::getInstance(),
        "m_renderType", PLINTH_OFFSET_OF(S, m_renderType), PMEMBER_FLAG_POINTER);
    static PClassDataMember s_bufferLoc(descriptor,
                                        PGetType<PShaderParameterCaptureBufferLocationSize>(),
                                        "m_bufferLoc", PLINTH_OFFSET_OF(S, m_bufferLoc), 0);
    static PClassDataMember s_nameHash(descriptor, PGetType<uint16_t>(), "m_nameHash",
                                       PLINTH_OFFSET_OF(S, m_nameHash), 0);
    static PClassDataMember s_index(descriptor, PGetType<uint8_t>(), "m_index",
                                    PLINTH_OFFSET_OF(S, m_index), 0);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderProgramParamsAndStreams::GetClassDescriptor()
{
    return PRegisterClass<PShaderProgramParamsAndStreams, PClassDescriptorConcrete, PBase>(
        "PShaderProgramParamsAndStreams");
}

void PShaderProgramParamsAndStreams::DeclareMembers()
{
    using P = PShaderProgramParamsAndStreams;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthArray<PShaderStreamDefinition, 4> s_streams(
        descriptor, "m_streamDefinitions", PLINTH_OFFSET_OF(P, m_streamDefinitions), 0,
        "PArray<PShaderStreamDefinition>");
    static PClassDataMemberPlinthArray<PShaderParameterDefinition, 4> s_parameters(
        descriptor, "m_parameterDefinitions", PLINTH_OFFSET_OF(P, m_parameterDefinitions), 0,
        "PArray<PShaderParameterDefinition>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
