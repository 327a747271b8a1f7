#include "rendering/PlinthEffectVariant.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "rendering/PlinthShaderCaptureRecords.h"

namespace Plinth::PRendering
{

namespace
{

// Without the effect classes a default variant is an empty one, so that
// loaded variants can be completed from it.
template <class T>
class PClassDescriptorEffectVariant final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override
    {
        new (block) T();
        return true;
    }
};

}  // namespace

PClassDescriptor* PEffectVariant::GetClassDescriptor()
{
    return PRegisterClass<PEffectVariant, PClassDescriptorEffectVariant, PBase>("PEffectVariant");
}

void PEffectVariant::DeclareMembers()
{
    using V = PEffectVariant;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthArray<PShaderParameterDefinition, 4> s_tweakable(
        descriptor, "m_tweakableShaderParameterDefinitions",
        PLINTH_OFFSET_OF(V, m_tweakableShaderParameterDefinitions), 0,
        "PArray<PShaderParameterDefinition>");
    static PClassDataMemberPlinthArray<PShaderParameterDefinition, 4> s_untweakable(
        descriptor, "m_untweakableShaderParameterDefinitions",
        PLINTH_OFFSET_OF(V, m_untweakableShaderParameterDefinitions), 0,
        "PArray<PShaderParameterDefinition>");
    static PClassDataMember s_tweakableSize(descriptor, PGetType<uint16_t>(),
                                            "m_tweakableParameterBufferSize",
                                            PLINTH_OFFSET_OF(V, m_tweakableParameterBufferSize), 0);
    static PClassDataMember s_untweakableSize(
        descriptor, PGetType<uint16_t>(), "m_untweakableParameterBufferSize",
        PLINTH_OFFSET_OF(V, m_untweakableParameterBufferSize), 0);
    descriptor->addToNamespace();
}

void DeclareShaderParameterClasses()
{
    using ClassGetter = PClassDescriptor* (*)();
    // Parents before children.
    static constexpr ClassGetter kClasses[] = {
        &PShaderParameterCaptureBufferLocation::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationSize::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationType::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationTypeConstantBuffer::GetClassDescriptor,
        &PShaderParameterDefinition::GetClassDescriptor,
        &PShaderParameterCaptureBufferStream::GetClassDescriptor,
        &PShaderParameterCaptureBufferTextureBase::GetClassDescriptor,
        &PShaderParameterCaptureBufferTexture2D::GetClassDescriptor,
        &PShaderParameterCaptureBufferTexture3D::GetClassDescriptor,
        &PShaderParameterCaptureBufferTextureCubeMap::GetClassDescriptor,
        &PShaderParameterCaptureBufferSampler::GetClassDescriptor,
        &PShaderParameterCaptureBufferStructuredBuffer::GetClassDescriptor,
        &PShaderParameterCaptureBufferRWStructuredBuffer::GetClassDescriptor,
        &PShaderParameterCaptureConstantBuffer::GetClassDescriptor,
        &PEffectVariant::GetClassDescriptor,
        &PParameterBufferBase::GetClassDescriptor,
        &PParameterBuffer::GetClassDescriptor,
        &PSceneWideParameterBuffer::GetClassDescriptor,
    };
    for (ClassGetter getClass : kClasses)
    {
        getClass()->declare();
    }
}

}  // namespace Plinth::PRendering

namespace Plinth::PRendering
{

PSceneRenderPass* PEffectVariant::findSceneRenderPass(const PSceneRenderPassType* type) const
{
    if (type == nullptr)
    {
        return nullptr;
    }
    const int32_t index = type->m_index;
    if (index >= 0 && uint32_t(index) < m_sceneRenderPassLookup.getCount())
    {
        const int32_t entry = m_sceneRenderPassLookup[uint32_t(index)];
        if (entry >= 0 && uint32_t(entry) < m_sceneRenderPasses.getCount() &&
            m_sceneRenderPasses[uint32_t(entry)] != nullptr)
        {
            return m_sceneRenderPasses[uint32_t(entry)];
        }
    }
    for (PSceneRenderPass* pass : m_sceneRenderPasses)
    {
        if (pass != nullptr && pass->m_type == type)
        {
            return pass;
        }
    }
    return nullptr;
}

}  // namespace Plinth::PRendering
