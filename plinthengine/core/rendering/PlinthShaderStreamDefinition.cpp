/*
 * Builds reflection descriptors for a shader stream definition and for the container that holds
 * the program's stream definitions and parameter definitions. Each DeclareMembers registers its
 * descriptor, declares members by offset and then adds the descriptor to its namespace.
 */
#include "rendering/PlinthShaderStreamDefinition.h"

#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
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
    PLINTH_MEMBER(S, PString, m_name);
    PLINTH_MEMBER(S, uint8_t, m_dataType);
    // As a function-local static, this member record is constructed only on the first
    // DeclareMembers call; m_renderType is declared as a pointer described by the render data
    // type's named-semantic descriptor.
    static PClassDataMember s_renderType(
        // The geometry module's descriptor singleton, reached without linking
        // that module.
        descriptor, PNamedSemanticDescriptorForType<PGeometry::PRenderDataType>::getInstance(),
        "m_renderType", PLINTH_OFFSET_OF(S, m_renderType), PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(S, PShaderParameterCaptureBufferLocationSize, m_bufferLoc);
    PLINTH_MEMBER(S, uint16_t, m_nameHash);
    PLINTH_MEMBER(S, uint8_t, m_index);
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
    // Both definition lists are declared as array members with the element class, the value 4 and
    // the container's type name.
    PLINTH_ARRAY_MEMBER(P, PShaderStreamDefinition, 4, m_streamDefinitions,
                        "PArray<PShaderStreamDefinition>");
    PLINTH_ARRAY_MEMBER(P, PShaderParameterDefinition, 4, m_parameterDefinitions,
                        "PArray<PShaderParameterDefinition>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
