#include "rendering/PlinthShader.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthShader";

PClassDescriptor* Register(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
    return descriptor;
}

}  // namespace

#define PLINTH_MEMBER(Class, Type, member)                                    \
    static PClassDataMember s_##member(descriptor, PGetType<Type>(), #member, \
                                       PLINTH_OFFSET_OF(Class, member), 0)
#define PLINTH_ARRAY_MEMBER(Class, Element, member, arrayName) \
    static PClassDataMemberPlinthArray<Element, 4> s_##member( \
        descriptor, #member, PLINTH_OFFSET_OF(Class, member), 0, arrayName)

// ---------------------------------------------------------------------------
// PShader

const PShaderStreamDefinition* PShader::findStreamDefinition(
    const PGeometry::PRenderDataType* renderType) const
{
    if (renderType == nullptr)
    {
        return nullptr;
    }
    for (const PShaderStreamDefinition& definition : m_streamDefinitionsForPasses)
    {
        if (definition.m_renderType == renderType)
        {
            return &definition;
        }
    }
    return nullptr;
}

PClassDescriptor* PShader::GetClassDescriptor()
{
    return PRegisterClass<PShader, PClassDescriptorConcrete, PBase>("PShader");
}

void PShader::DeclareMembers()
{
    PClassDescriptor* descriptor = Register(GetClassDescriptor());
    PLINTH_ARRAY_MEMBER(PShader, PShaderPass, m_passes, "PArray<PShaderPass>");
    PLINTH_ARRAY_MEMBER(PShader, PShaderParameterDefinition, m_parameterDefinitionsForPasses,
                        "PArray<PShaderParameterDefinition>");
    PLINTH_ARRAY_MEMBER(PShader, PShaderStreamDefinition, m_streamDefinitionsForPasses,
                        "PArray<PShaderStreamDefinition>");
    PLINTH_MEMBER(PShader, uint32_t, m_parameterBufferSize);
    PLINTH_MEMBER(PShader, uint32_t, m_parameterBufferFrequenciesRequired);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PShaderPassInfo, PContextVariantFoldingTable

PClassDescriptor* PShaderPassInfo::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassInfo, PClassDescriptorConcrete, PBase>("PShaderPassInfo");
}

void PShaderPassInfo::DeclareMembers()
{
    PClassDescriptor* descriptor = Register(GetClassDescriptor());
    PLINTH_MEMBER(PShaderPassInfo, PString, m_vertexEntryPoint);
    PLINTH_MEMBER(PShaderPassInfo, uint32_t, m_vertexProfile);
    PLINTH_MEMBER(PShaderPassInfo, PString, m_fragmentEntryPoint);
    PLINTH_MEMBER(PShaderPassInfo, uint32_t, m_fragmentProfile);
    PLINTH_MEMBER(PShaderPassInfo, PString, m_geometryEntryPoint);
    PLINTH_MEMBER(PShaderPassInfo, uint32_t, m_geometryProfile);
    PLINTH_MEMBER(PShaderPassInfo, PString, m_computeEntryPoint);
    PLINTH_MEMBER(PShaderPassInfo, uint32_t, m_computeProfile);
    descriptor->addToNamespace();
}

PClassDescriptor* PContextVariantFoldingTable::GetClassDescriptor()
{
    return PRegisterClass<PContextVariantFoldingTable, PClassDescriptorConcrete, PBase>(
        "PContextVariantFoldingTable");
}

void PContextVariantFoldingTable::DeclareMembers()
{
    PClassDescriptor* descriptor = Register(GetClassDescriptor());
    PLINTH_MEMBER(PContextVariantFoldingTable, uint32_t, m_contextVariantIndex);
    PLINTH_MEMBER(PContextVariantFoldingTable, uint32_t, m_contextVariantVpIndex);
    PLINTH_MEMBER(PContextVariantFoldingTable, uint32_t, m_contextVariantFpIndex);
    PLINTH_MEMBER(PContextVariantFoldingTable, uint32_t, m_contextVariantGsIndex);
    PLINTH_MEMBER(PContextVariantFoldingTable, uint32_t, m_contextVariantCsIndex);
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PSceneRenderPass

PSceneRenderPass::PSceneRenderPass() : m_passType(PSceneRenderPassType::GetNullType()) {}

PShader* PSceneRenderPass::getShader(int32_t contextVariantIndex)
{
    if (contextVariantIndex < 0 || uint32_t(contextVariantIndex) >= m_shaders.getCount())
    {
        return nullptr;
    }
    return &m_shaders[uint32_t(contextVariantIndex)];
}

PResult PSceneRenderPass::checkFoldingTable() const
{
    const uint32_t shaderCount = m_shaders.getCount();
    for (const PContextVariantFoldingTable& entry : m_variantsFoldingTable)
    {
        const uint32_t indices[] = {entry.m_contextVariantIndex, entry.m_contextVariantVpIndex,
                                    entry.m_contextVariantFpIndex, entry.m_contextVariantGsIndex,
                                    entry.m_contextVariantCsIndex};
        for (uint32_t index : indices)
        {
            if (index >= shaderCount && !(index == 0 && shaderCount == 0))
            {
                PLINTH_REPORT_ERROR(
                    kUnit, "Plinth::PRendering::PSceneRenderPass::checkFoldingTable",
                    "A folding entry of scene render pass '%s' names context variant %u of %u",
                    m_passType != nullptr ? m_passType->getName() : "(none)", index, shaderCount);
                return PE_CORRUPT_DATA;
            }
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PSceneRenderPass::GetClassDescriptor()
{
    return PRegisterClass<PSceneRenderPass, PClassDescriptorConcrete, PBase>("PSceneRenderPass");
}

void PSceneRenderPass::DeclareMembers()
{
    PClassDescriptor* descriptor = Register(GetClassDescriptor());
    static PClassDataMember s_passType(descriptor, PSceneRenderPassType::GetSemanticDescriptor(),
                                       "m_passType", PLINTH_OFFSET_OF(PSceneRenderPass, m_passType),
                                       PMEMBER_FLAG_POINTER);
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PShader, m_shaders, "PArray<PShader>");
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PShaderPassInfo, m_entryPoints,
                        "PArray<PShaderPassInfo>");
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PContextVariantFoldingTable, m_variantsFoldingTable,
                        "PArray<PContextVariantFoldingTable>");
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PString, m_platforms, "PArray<PString>");
    PLINTH_MEMBER(PSceneRenderPass, bool, m_platformsAreInclude);
    descriptor->addToNamespace();
}

#undef PLINTH_MEMBER
#undef PLINTH_ARRAY_MEMBER

}  // namespace Plinth::PRendering
