/*
 * Declares the shader-related classes with the type registry and provides three checks and
 * lookups. PShader finds the stream definition for a render data type. PSceneRenderPass returns
 * the shader for a context variant index, and checkFoldingTable confirms that folding entries name
 * existing variants. Each DeclareMembers registers its descriptor through Register, declares its
 * fields, and then publishes it with addToNamespace. A new PSceneRenderPass starts with the null
 * pass type.
 */
#include "rendering/PlinthShader.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthShader";

// Registers the descriptor and hands the same pointer back, so each DeclareMembers can register
// and keep it in one step.
PClassDescriptor* Register(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
    return descriptor;
}

}  // namespace

// ---------------------------------------------------------------------------
// PShader

const PShaderStreamDefinition* PShader::findStreamDefinition(
    const PGeometry::PRenderDataType* renderType) const
{
    // A null type matches nothing, not even an entry whose m_renderType is null.
    if (renderType == nullptr)
    {
        return nullptr;
    }
    // Linear search by pointer identity; the first match wins, so a later duplicate is never
    // returned.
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
    // Each array is declared with its element type and the type name under which the array is
    // registered.
    PLINTH_ARRAY_MEMBER(PShader, PShaderPass, 4, m_passes, "PArray<PShaderPass>");
    PLINTH_ARRAY_MEMBER(PShader, PShaderParameterDefinition, 4, m_parameterDefinitionsForPasses,
                        "PArray<PShaderParameterDefinition>");
    PLINTH_ARRAY_MEMBER(PShader, PShaderStreamDefinition, 4, m_streamDefinitionsForPasses,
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
    // Negative and too-large indices give nullptr; with 3 shaders, -1 and 3 both fail and 2
    // returns the last one.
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
        // All five per-stage indices of an entry are checked by the same rule.
        const uint32_t indices[] = {entry.m_contextVariantIndex, entry.m_contextVariantVpIndex,
                                    entry.m_contextVariantFpIndex, entry.m_contextVariantGsIndex,
                                    entry.m_contextVariantCsIndex};
        for (uint32_t index : indices)
        {
            // An index must be below the shader count, except that 0 passes when there are no
            // shaders: with 2 shaders, index 2 fails, and with none, only 0 passes.
            if (index >= shaderCount && !(index == 0 && shaderCount == 0))
            {
                // Stops at the first bad index, reporting the pass type's name, or "(none)" when
                // it has no type.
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
    // m_passType is declared by hand as a pointer member resolved through the pass type's semantic
    // descriptor, whose getter also registers the built-in pass types.
    static PClassDataMember s_passType(descriptor, PSceneRenderPassType::GetSemanticDescriptor(),
                                       "m_passType", PLINTH_OFFSET_OF(PSceneRenderPass, m_passType),
                                       PMEMBER_FLAG_POINTER);
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PShader, 4, m_shaders, "PArray<PShader>");
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PShaderPassInfo, 4, m_entryPoints,
                        "PArray<PShaderPassInfo>");
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PContextVariantFoldingTable, 4, m_variantsFoldingTable,
                        "PArray<PContextVariantFoldingTable>");
    PLINTH_ARRAY_MEMBER(PSceneRenderPass, PString, 4, m_platforms, "PArray<PString>");
    // Declared after m_platforms, the list it goes with.
    PLINTH_MEMBER(PSceneRenderPass, bool, m_platformsAreInclude);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
