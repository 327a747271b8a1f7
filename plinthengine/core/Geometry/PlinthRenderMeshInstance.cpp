// Mesh-instance draw recording: each segment of the instance's mesh becomes
// one draw command per pass of the shader its material gives for the
// renderer's pass type, carrying the capture buffers the shader selects,
// the vertex-stream bindings of its inputs and the in-use counters of the
// GPU buffers the draw reads.
#include "Geometry/PlinthRenderMeshInstance.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Camera/PlinthCamera.h"
#include "Geometry/PlinthDynamicMesh.h"
#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthMeshSegment.h"
#include "Geometry/PlinthRenderDataType.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthContextSwitch.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthLight.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthResourceAccess.h"
#include "rendering/PlinthSceneContext.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthShaderUsageStatistics.h"

namespace Plinth::PRendering
{

namespace
{

using Matrix4 = Vectormath::Scalar::Aos::Matrix4;
using PGeometry::PDataBlockGL;
using PGeometry::PIndexDataBlockGL;
using PGeometry::PMeshSegment;
using PGeometry::PRenderDataType;

// Blocks of up to this many matrices live on the stack.
constexpr uint32_t kStackMatrixCount = 128;
// Matrices in a preprocess block start after the block's header.
constexpr uint32_t kPreprocessHeaderBytes = 16;
// At most this many shader stream requirements are tracked per draw.
constexpr uint32_t kMaxStreamRequirements = 32;

// The instance's world matrix and its pose, on the stack or, for large
// skeletons, in a busy preprocess block released with the object.
class WorldMatrixBlock
{
public:
    explicit WorldMatrixBlock(uint32_t count)
    {
        if (count <= kStackMatrixCount)
        {
            m_matrices = m_stack;
            return;
        }
        m_block = PPreprocessRingBuffer::getInstance().allocateBusy(
            count * uint32_t(sizeof(PMatrix4)) + kPreprocessHeaderBytes);
        if (m_block != nullptr)
        {
            m_matrices = reinterpret_cast<PMatrix4*>(reinterpret_cast<uint8_t*>(m_block) +
                                                     kPreprocessHeaderBytes);
            for (uint32_t i = 0; i < count; ++i)
            {
                new (&m_matrices[i]) PMatrix4();
            }
        }
    }
    ~WorldMatrixBlock()
    {
        if (m_block != nullptr)
        {
            m_block->release();
        }
    }
    WorldMatrixBlock(const WorldMatrixBlock&) = delete;
    WorldMatrixBlock& operator=(const WorldMatrixBlock&) = delete;

    PMatrix4* matrices() const { return m_matrices; }

private:
    PMatrix4 m_stack[kStackMatrixCount];
    PMatrix4* m_matrices = nullptr;
    PPreprocessRingBufferBlock* m_block = nullptr;
};

// The first block of blocks holding a stream of type (and stream set, when
// one is given); its stream through *stream.
PDataBlockGL* FindStream(PArray<PDataBlockGL, 4>& blocks, const PRenderDataType* type,
                         int32_t streamSet, PGeometry::PVertexStream** stream)
{
    for (PDataBlockGL& block : blocks)
    {
        for (PGeometry::PVertexStream& candidate : block.m_streams)
        {
            if (candidate.m_renderDataType == type &&
                (streamSet < 0 || candidate.m_streamSet == uint32_t(streamSet)))
            {
                *stream = &candidate;
                return &block;
            }
        }
    }
    return nullptr;
}

// The stream bindings of one draw: which requirements are met, and by which
// blocks (whose buffers the draw reads).
struct StreamResolution
{
    bool m_satisfied[kMaxStreamRequirements] = {};
    PDataBlockGL* m_blocks[kMaxStreamRequirements] = {};
    uint32_t m_blockCount = 0;
    // An instance-data stream makes the draw instanced, even of 0 instances.
    bool m_instanced = false;
    uint32_t m_instanceCount = 0;
};

void Bind(uint8_t* perDraw, const PShaderStreamDefinition& requirement, uint32_t index,
          PDataBlockGL* block, PGeometry::PVertexStream* stream, StreamResolution& resolution)
{
    const PShaderParameterCaptureBufferStream binding(block, stream, block->m_currentBufferIndex);
    std::memcpy(perDraw + requirement.m_bufferLoc.m_offset, &binding, sizeof(binding));
    resolution.m_satisfied[index] = true;
    resolution.m_blocks[resolution.m_blockCount++] = block;
}

// Binds each stream requirement of shader into perDraw: the segment
// context's named bindings first, then the first block with a stream of
// each remaining type (an instance segment's blocks for instance data).
// 19, with a warning, for a requirement no block meets.
PResult ResolveStreams(const PShader& shader, PMeshSegment& segment, PMeshSegment* instanceSegment,
                       const PMeshInstanceSegmentContext* context, uint8_t* perDraw,
                       StreamResolution& resolution)
{
    const uint32_t count = shader.m_streamDefinitionsForPasses.getCount();
    for (const PShaderStreamDefinition& requirement : shader.m_streamDefinitionsForPasses)
    {
        // Offsets come from asset files: a binding must lie inside the buffer.
        if (uint64_t(requirement.m_bufferLoc.m_offset) < 4 ||
            uint64_t(requirement.m_bufferLoc.m_offset) +
                    sizeof(PShaderParameterCaptureBufferStream) >
                shader.m_parameterBufferSize)
        {
            PError::ReportError(
                "A vertex stream binding at %u lies outside the %u bytes of the "
                "per-draw parameters",
                uint32_t(requirement.m_bufferLoc.m_offset), shader.m_parameterBufferSize);
            return PE_CORRUPT_DATA;
        }
    }
    if (context != nullptr)
    {
        for (const PMeshInstanceSegmentStreamBinding* binding : context->m_streamBindings)
        {
            if (binding == nullptr)
            {
                continue;
            }
            int32_t chosen = -1;
            for (uint32_t i = 0; i < count && chosen < 0; ++i)
            {
                const PShaderStreamDefinition& requirement = shader.m_streamDefinitionsForPasses[i];
                if (!resolution.m_satisfied[i] &&
                    requirement.m_renderType == binding->m_renderDataType &&
                    requirement.m_nameHash == binding->m_nameHash &&
                    std::strcmp(requirement.m_name.c_str(), binding->m_name.c_str()) == 0)
                {
                    chosen = int32_t(i);
                }
            }
            for (uint32_t i = 0; i < count && chosen < 0; ++i)
            {
                const PShaderStreamDefinition& requirement = shader.m_streamDefinitionsForPasses[i];
                if (!resolution.m_satisfied[i] &&
                    requirement.m_renderType == binding->m_renderDataType &&
                    requirement.m_index == binding->m_index)
                {
                    chosen = int32_t(i);
                }
            }
            PGeometry::PVertexStream* stream = nullptr;
            PDataBlockGL* block = chosen < 0
                                      ? nullptr
                                      : FindStream(segment.m_vertexData, binding->m_renderDataType,
                                                   binding->m_inputSet, &stream);
            if (block != nullptr)
            {
                Bind(perDraw, shader.m_streamDefinitionsForPasses[uint32_t(chosen)],
                     uint32_t(chosen), block, stream, resolution);
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (resolution.m_satisfied[i])
        {
            continue;
        }
        const PShaderStreamDefinition& requirement = shader.m_streamDefinitionsForPasses[i];
        const bool instanceData = requirement.m_renderType != nullptr &&
                                  requirement.m_renderType->m_instanced != 0 &&
                                  instanceSegment != nullptr;
        PMeshSegment& source = instanceData ? *instanceSegment : segment;
        PGeometry::PVertexStream* stream = nullptr;
        PDataBlockGL* block =
            FindStream(source.m_vertexData, requirement.m_renderType, -1, &stream);
        if (block == nullptr)
        {
            Print(PRINT_WARNING,
                  "Failed to find data block/vertex stream to satisfy RDT %s for stream %d\n",
                  requirement.m_renderType != nullptr ? requirement.m_renderType->getName()
                                                      : "(none)",
                  int(i));
            return PE_NOT_FOUND;
        }
        Bind(perDraw, requirement, i, block, stream, resolution);
        if (instanceData)
        {
            resolution.m_instanced = true;
            resolution.m_instanceCount = block->m_elementCount;
        }
    }
    return PE_NO_ERROR;
}

// The shader of material for the pass type and the draw's context variant;
// null when the material draws nothing in that pass or situation. The
// variant index is the effect's context-switch evaluation, kept in the
// instance's segment context and reused while the context was evaluated for
// the same effect variant. A variant of no effect (built in code) has one
// context variant, 0.
PShader* LookUpShader(const PMaterial& material, const PSceneRenderPassType* requested,
                      PMeshInstanceSegmentContext* context, const PMeshInstance* instance,
                      const PSceneContext* sceneContext, const PMeshDrawContext& drawContext)
{
    const PEffectVariant* variant = material.m_effectVariant;
    if (variant == nullptr)
    {
        return nullptr;
    }
    PSceneRenderPass* pass = variant->findSceneRenderPassForMaterial(material, requested);
    if (pass == nullptr)
    {
        return nullptr;
    }
    if (context != nullptr && context->m_cachedFor == variant)
    {
        return pass->getShader(context->m_cachedIndex);
    }
    int32_t index = 0;
    if (variant->m_effect != nullptr)
    {
        // The lights switch writes the lights it chooses into the context:
        // an instance without contexts has them for this draw only.
        PMeshSegmentContext scratch;
        PMeshSegmentContext* lights = context != nullptr ? context : &scratch;
        index = variant->m_effect->findContextVariantIndex(instance, sceneContext, lights,
                                                           &drawContext);
    }
    if (context != nullptr)
    {
        context->m_cachedIndex = index;
        context->m_cachedFor = variant;
    }
    return pass->getShader(index);
}

// A light as the per-draw capture reads it.
PCapturedLight CaptureLight(const PLight& light)
{
    PCapturedLight captured;
    captured.m_color[0] = light.m_color.getX();
    captured.m_color[1] = light.m_color.getY();
    captured.m_color[2] = light.m_color.getZ();
    captured.m_color[3] = light.m_color.getW();
    captured.m_transform =
        light.m_localToWorldMatrix != nullptr ? &light.m_localToWorldMatrix->getMatrix() : nullptr;
    captured.m_innerConeAngle = light.m_innerConeAngle;
    captured.m_outerConeAngle = light.m_outerConeAngle;
    captured.m_intensity = light.m_intensity;
    captured.m_innerRange = light.m_innerRange;
    captured.m_outerRange = light.m_outerRange;
    // The built-in kinds' indices: 0 point, 3 spot.
    const PLightType* type = light.m_lightType;
    if (type != nullptr && type->m_mask != 0)
    {
        captured.m_type = type->m_index == 0   ? PCapturedLightType::POINT
                          : type->m_index == 3 ? PCapturedLightType::SPOT
                                               : PCapturedLightType::OTHER;
    }
    return captured;
}

bool IsTextureParameter(const PShaderParameterDefinition& definition)
{
    const uint32_t type = definition.m_parameterType;
    return IsTexture2DParameterType(type) || type == PARAMETER_TYPE_TEXTURE_3D ||
           type == PARAMETER_TYPE_TEXTURE_CUBE;
}

uint32_t CountTextureParameters(const PArray<PShaderParameterDefinition>& definitions)
{
    uint32_t count = 0;
    for (const PShaderParameterDefinition& definition : definitions)
    {
        count += IsTextureParameter(definition) ? 1u : 0u;
    }
    return count;
}

// The use counter of the GL texture object that a captured texture slot
// binds, or null (no texture, a buffer index past its objects).
template <class Record>
int32_t* TextureUseCounter(const uint8_t* slot)
{
    Record record;
    std::memcpy(static_cast<void*>(&record), slot, sizeof(record));
    return GetUseCounter(record.m_texture, record.m_textureBufferIndex);
}

// Appends to list the counters of the textures a capture buffer binds: each
// texture definition's slot inside the buffer's size word.
void AddTextureCounters(const uint8_t* capture,
                        const PArray<PShaderParameterDefinition>& definitions, uintptr_t* list,
                        uintptr_t& counters, uint32_t limit)
{
    if (capture == nullptr)
    {
        return;
    }
    uint32_t size = 0;
    std::memcpy(&size, capture, 4);
    for (const PShaderParameterDefinition& definition : definitions)
    {
        const uint32_t offset = definition.m_bufferLoc.m_offset;
        if (!IsTextureParameter(definition) || offset < 4 ||
            uint64_t(offset) + sizeof(PShaderParameterCaptureBufferTexture2D) > size ||
            counters >= limit)
        {
            continue;
        }
        const uint8_t* slot = capture + offset;
        uint32_t kind = 0;
        std::memcpy(&kind, slot, 4);
        int32_t* counter = nullptr;
        if (IsTexture2DParameterType(kind))
        {
            counter = TextureUseCounter<PShaderParameterCaptureBufferTexture2D>(slot);
        }
        else if (kind == PARAMETER_TYPE_TEXTURE_3D)
        {
            counter = TextureUseCounter<PShaderParameterCaptureBufferTexture3D>(slot);
        }
        else if (kind == PARAMETER_TYPE_TEXTURE_CUBE)
        {
            counter = TextureUseCounter<PShaderParameterCaptureBufferTextureCubeMap>(slot);
        }
        if (counter != nullptr)
        {
            list[1 + counters++] = reinterpret_cast<uintptr_t>(counter);
        }
    }
}

// What a dynamic mesh produces for one segment of a draw.
struct DynamicSegment
{
    PDynamicMesh* m_mesh = nullptr;
    uint32_t m_blockCount = 0;
    uint32_t m_elementCount = 0;
    int32_t m_indexCount = 0;

    // The block descriptions after the per-draw values: the vertex blocks,
    // then, with dynamic indices, the index block.
    uint32_t getBytes() const
    {
        if (m_mesh == nullptr)
        {
            return 0;
        }
        return AlignUp<uint32_t>(m_blockCount * uint32_t(sizeof(PDataBlockGL)), 16) +
               (m_indexCount != 0 ? AlignUp<uint32_t>(uint32_t(sizeof(PIndexDataBlockGL)), 16) : 0);
    }
};

DynamicSegment GetDynamicSegment(const PMeshInstance& instance, uint32_t segment)
{
    DynamicSegment dynamic;
    const PDynamicMeshInstance* hook = instance.m_dynamicMeshInstance;
    PDynamicMesh* mesh = hook != nullptr ? hook->m_dynamicMesh : nullptr;
    // Records past the mesh's (a damaged file) make no dynamic data.
    if (mesh == nullptr || segment >= mesh->m_segments.getCount())
    {
        return dynamic;
    }
    const PDynamicMesh::PDynamicSegmentDesc& record = mesh->m_segments[segment];
    dynamic.m_mesh = mesh;
    dynamic.m_blockCount = mesh->getDataBlockCount(segment);
    dynamic.m_elementCount = record.m_elementCount;
    dynamic.m_indexCount = record.m_indexCount;
    return dynamic;
}

// Lays out the segment's dynamic blocks at storage and binds every stream
// requirement of shader that they meet, with buffer index 0; an instance
// stream among them leaves the instance count to the produced data. The
// index block, when the segment has dynamic indices.
PIndexDataBlockGL* BindDynamicStreams(const DynamicSegment& dynamic, const PShader& shader,
                                      uint32_t segment, uint8_t* storage, uint8_t* perDraw,
                                      StreamResolution& resolution)
{
    auto* blocks = reinterpret_cast<PDataBlockGL*>(storage);
    PDataBlockGL* laidOut[kMaxStreamRequirements] = {};
    PDataBlockGL** output = laidOut;
    PArray<PDataBlockGL*> manyBlocks;
    if (dynamic.m_blockCount > kMaxStreamRequirements)
    {
        if (manyBlocks.resize(dynamic.m_blockCount) != PE_NO_ERROR)
        {
            return nullptr;
        }
        output = manyBlocks.getElements();
    }
    uint32_t groups = 0;
    if (dynamic.m_elementCount != 0 && dynamic.m_blockCount != 0)
    {
        groups = dynamic.m_mesh->createDataBlocks(
            [&shader](const PGeometry::PRenderDataType* type)
            {
                for (const PShaderStreamDefinition& requirement :
                     shader.m_streamDefinitionsForPasses)
                {
                    if (requirement.m_renderType == type)
                    {
                        return true;
                    }
                }
                return false;
            },
            segment, blocks, output);
        // The blocks own no GL buffers: their data goes into the render
        // interface's dynamic buffers at playback, so the slot each block
        // starts with is let go at once.
        for (uint32_t g = 0; g < groups; ++g)
        {
            blocks[g].m_buffers.resize(0);
        }
    }
    const uint32_t count = shader.m_streamDefinitionsForPasses.getCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const PShaderStreamDefinition& requirement = shader.m_streamDefinitionsForPasses[i];
        for (uint32_t g = 0; g < groups && !resolution.m_satisfied[i]; ++g)
        {
            PDataBlockGL* block = output[g];
            for (uint32_t k = 0; block != nullptr && k < block->m_streams.getCount(); ++k)
            {
                PGeometry::PVertexStream& stream = block->m_streams[k];
                if (stream.m_renderDataType != requirement.m_renderType)
                {
                    continue;
                }
                const PShaderParameterCaptureBufferStream binding(block, &stream, 0);
                std::memcpy(perDraw + requirement.m_bufferLoc.m_offset, &binding, sizeof(binding));
                resolution.m_satisfied[i] = true;
                if (requirement.m_renderType != nullptr &&
                    requirement.m_renderType->m_instanced != 0)
                {
                    resolution.m_instanced = true;
                    resolution.m_instanceCount = kInstanceCountFromGeometry;
                }
                break;
            }
        }
    }
    if (dynamic.m_indexCount == 0)
    {
        return nullptr;
    }
    auto* indices =
        new (storage + AlignUp<uint32_t>(dynamic.m_blockCount * uint32_t(sizeof(PDataBlockGL)), 16))
            PIndexDataBlockGL();
    indices->m_buffers.resize(0);
    const bool wide = dynamic.m_indexCount > 0;
    const uint32_t count32 =
        wide ? uint32_t(dynamic.m_indexCount) : uint32_t(-int64_t(dynamic.m_indexCount));
    indices->m_elementCount = count32;
    indices->m_type = wide ? PTYPEID_INDEX32 : PTYPEID_INDEX16;
    indices->m_memoryType = 2;
    indices->m_dataSize = count32 * (wide ? 4u : 2u);
    indices->m_lockState = PGeometry::DATABLOCK_LOCK_DYNAMIC;
    return indices;
}

// A busy preprocess block filled by the dynamic mesh instance for one draw,
// or null when the instance asks for none (or the ring has no room).
PPreprocessRingBufferBlock* FillPreprocessBlock(const PDynamicMeshInstance* hook,
                                                const PMeshDrawContext& context)
{
    if (hook == nullptr)
    {
        return nullptr;
    }
    const uint32_t size = hook->getPreprocessDataSize(&context);
    if (size == 0)
    {
        return nullptr;
    }
    PPreprocessRingBufferBlock* block = PPreprocessRingBuffer::getInstance().allocateBusy(size);
    // The hook gets the ring block itself: its packet records the block's busy
    // word for the consumer to clear.
    if (block != nullptr && hook->writePreprocessData(block, &context) != PE_NO_ERROR)
    {
        block->release();
        return nullptr;
    }
    return block;
}

void ReleaseBlock(PPreprocessRingBufferBlock* block)
{
    if (block != nullptr)
    {
        block->release();
    }
}

// The word that pairs the scene-wide slot with its busy count.
constexpr uint32_t kSceneWideBusyWord = 4;

}  // namespace

PResult RenderMeshInstance(PRendererBase& renderer, PMeshInstance* instance,
                           PGeometry::PMaterialSet* materials, PMeshSegment* instanceSegment,
                           uint32_t frameCounter)
{
    (void)frameCounter;
    if ((renderer.m_flags & RENDERER_SCENE_OPEN) == 0)
    {
        PError::ReportError("Cannot render mesh instances outside of a scene");
        return PE_SET_ONCE;
    }
    if (renderer.m_sceneRenderPassType == nullptr)
    {
        PError::ReportError("The scene render pass type has not been set.");
        return PE_NOT_INITIALIZED;
    }
    if (instance == nullptr || instance->m_mesh == nullptr)
    {
        PError::ReportError("Cannot render a mesh instance without a mesh");
        return PE_NULL_POINTER;
    }
    if (materials == nullptr)
    {
        materials = instance->m_materialSet;
    }
    if (instanceSegment == nullptr)
    {
        instanceSegment = instance->m_instanceSegment;
    }
    PGeometry::PMesh& mesh = *instance->m_mesh;
    const uint32_t matrixCount = mesh.m_defaultPose.getCount() + 1;
    WorldMatrixBlock block(matrixCount);
    if (block.matrices() == nullptr)
    {
        PError::ReportError("No room for the %u world matrices of a mesh instance", matrixCount);
        return PE_OUT_OF_MEMORY;
    }
    instance->computeWorldMatrices(block.matrices());

    PMeshDrawContext drawContext;
    drawContext.m_camera = renderer.m_currentCamera;
    drawContext.m_cameraMatrixValue = PMatrix4(renderer.m_cameraMatrix);
    drawContext.m_viewMatrixValue = PMatrix4(renderer.m_viewMatrix);
    drawContext.m_cameraMatrix = &drawContext.m_cameraMatrixValue;
    drawContext.m_viewMatrix = &drawContext.m_viewMatrixValue;
    drawContext.m_meshInstance = instance;
    drawContext.m_worldMatrices = block.matrices();
    drawContext.m_instanceSegment = instanceSegment;
    PShaderUsageStatistics* statistics = PShaderUsageStatistics::GetInstalled();

    const uint32_t segmentCount = mesh.m_meshSegments.getCount();
    for (uint32_t s = 0; s < segmentCount; ++s)
    {
        PMeshSegment& segment = mesh.m_meshSegments[s];
        PMaterial* material =
            materials != nullptr ? materials->getMaterial(segment.m_materialIndex) : nullptr;
        if (material == nullptr)
        {
            PError::ReportError("Mesh segment/material set does not have a material");
            return PE_INSUFFICIENT_INFORMATION;
        }
        const int64_t matrixSlot = 1 + int64_t(segment.m_matrixIndex);
        const Matrix4& world =
            block.matrices()[matrixSlot >= 0 && matrixSlot < int64_t(matrixCount) ? matrixSlot : 0];
        drawContext.m_segment = &segment;
        drawContext.m_segmentIndex = s;
        drawContext.m_segmentWorldMatrix = &world;
        drawContext.m_inverseSegmentWorldMatrix = Vectormath::Scalar::Aos::affineInverse(world);
        PMeshInstanceSegmentContext* context =
            s < instance->m_segmentContext.getCount() ? &instance->m_segmentContext[s] : nullptr;
        PShader* shader =
            LookUpShader(*material, renderer.m_sceneRenderPassType, context, instance,
                         static_cast<const PSceneContext*>(renderer.m_sceneContext), drawContext);
        if (shader == nullptr)
        {
            continue;
        }
        drawContext.m_effectVariant = material->m_effectVariant;
        drawContext.m_shader = shader;
        if (statistics != nullptr)
        {
            statistics->countUse(shader);
        }
        const uint32_t passCount = shader->m_passes.getCount();
        const uint32_t flags = shader->m_parameterBufferFrequenciesRequired;
        const PEffectVariant& variant = *material->m_effectVariant;
        const uint32_t streamCount = shader->m_streamDefinitionsForPasses.getCount();
        if (streamCount > kMaxStreamRequirements)
        {
            PError::ReportError("A shader reads %u vertex streams, more than %u", streamCount,
                                kMaxStreamRequirements);
            return PE_INVALID_ARGUMENT;
        }
        const bool perDrawSelected = (flags & SHADER_CAPTURE_PER_DRAW) != 0;
        const DynamicSegment dynamic =
            perDrawSelected ? GetDynamicSegment(*instance, s) : DynamicSegment{};
        const uint32_t dynamicBytes = dynamic.getBytes();
        // The resource list: a count word, then the scene-wide slot's, each
        // texture's, each stream block's and the index buffer's counters.
        const PParameterBuffer* parameters = material->m_parameterBuffer;
        const uint32_t materialTextures =
            parameters != nullptr
                ? CountTextureParameters(parameters->m_tweakableShaderParameterDefinitions)
                : 0;
        const uint32_t shaderTextures =
            CountTextureParameters(shader->m_parameterDefinitionsForPasses);
        const uint32_t listEntries = materialTextures + shaderTextures + streamCount + 2;
        const uint32_t listBytes =
            AlignUp<uint32_t>(uint32_t(sizeof(uintptr_t)) * (1 + listEntries), 16);

        uint32_t extra = listBytes;
        if ((flags & SHADER_CAPTURE_MATERIAL) != 0 && parameters != nullptr)
        {
            extra += AlignUp<uint32_t>(parameters->m_parameterBufferSize, 16);
        }
        if ((flags & SHADER_CAPTURE_NODE) != 0)
        {
            extra += AlignUp<uint32_t>(variant.m_untweakableParameterBufferSize, 16);
        }
        if (perDrawSelected)
        {
            extra += AlignUp<uint32_t>(
                AlignUp<uint32_t>(shader->m_parameterBufferSize, 16) + dynamicBytes, 16);
        }
        // Every pass's record and all the captures lie in the list's segments:
        // past their ends the next list starts while this one may still play.
        if (!renderer.fitsInCurrentSegments(extra, passCount))
        {
            const PResult submitted = renderer.submit();
            if (submitted != PE_NO_ERROR)
            {
                return submitted;
            }
            if (!renderer.fitsInCurrentSegments(extra, passCount))
            {
                PError::ReportError("Failed to allocate PRenderCommand in ring buffer");
                return PE_OUT_OF_MEMORY;
            }
        }

        void* captures[4] = {nullptr, nullptr, nullptr, nullptr};
        if ((flags & SHADER_CAPTURE_SCENE_WIDE) != 0)
        {
            captures[PARAMETERS_SCENE_WIDE] = renderer.m_sceneWideCapture;
        }
        if ((flags & SHADER_CAPTURE_MATERIAL) != 0)
        {
            captures[PARAMETERS_MATERIAL] =
                CaptureMaterialParameters(renderer.m_captureRing, parameters);
        }
        if ((flags & SHADER_CAPTURE_NODE) != 0 && renderer.m_currentCamera == nullptr)
        {
            // The node values are the camera's: without one the draw is
            // recorded without them.
            PError::ReportError("No current camera whilst rendering a mesh instance.");
        }
        else if ((flags & SHADER_CAPTURE_NODE) != 0 &&
                 variant.m_untweakableParameterBufferSize != 0)
        {
            PNodeParameterInputs inputs;
            inputs.m_worldMatrix = &world;
            inputs.m_cameraMatrix = renderer.m_cameraMatrix;
            inputs.m_viewMatrix = renderer.m_viewMatrix;
            inputs.m_viewProjectionMatrix = renderer.m_currentCamera->m_viewProjectionMatrix;
            inputs.m_worldMatrixBlock = block.matrices();
            inputs.m_worldMatrixBlockCount = matrixCount;
            captures[PARAMETERS_NODE] = CaptureNodeParameters(
                renderer.m_captureRing, variant.m_untweakableParameterBufferSize,
                variant.m_untweakableShaderParameterDefinitions.getElements(),
                variant.m_untweakableShaderParameterDefinitions.getCount(), inputs);
        }
        StreamResolution resolution;
        PIndexDataBlockGL* dynamicIndices = nullptr;
        PDataBlockGL* dynamicBlocks = nullptr;
        PPreprocessRingBufferBlock* preprocess = nullptr;
        if (perDrawSelected)
        {
            PPerDrawParameterInputs inputs;
            inputs.m_worldMatrix = &world;
            inputs.m_viewMatrix = renderer.m_viewMatrix;
            // The lights the segment context holds for this effect variant
            // (the lookup has just evaluated or reused it); none without a
            // context.
            PCapturedLight lights[4];
            const uint32_t lightCount =
                context != nullptr && context->m_cachedFor == material->m_effectVariant
                    ? std::min<uint32_t>(context->m_lightCount, 4)
                    : 0;
            for (uint32_t k = 0; k < lightCount; ++k)
            {
                if (context->m_lights[k] != nullptr)
                {
                    lights[inputs.m_lightCount] = CaptureLight(*context->m_lights[k]);
                    inputs.m_lights[inputs.m_lightCount] = &lights[inputs.m_lightCount];
                    ++inputs.m_lightCount;
                }
            }
            // "lodBlendValue": the LOD level's weight in the current view,
            // as the LOD module reads it; 1.0 without a level.
            float lodBlend = 1.0f;
            const PContextSwitchLODQueries& lod = PContextSwitch::GetLODQueries();
            const auto* scene = static_cast<const PSceneContext*>(renderer.m_sceneContext);
            if (instance->m_lodLevel != nullptr && lod.m_blendWeight != nullptr &&
                lod.m_blendWeight(instance->m_lodLevel,
                                  scene != nullptr ? scene->m_currentViewIndex : 0, &lodBlend))
            {
                inputs.m_lodBlendValues = &lodBlend;
                inputs.m_lodBlendValueCount = 1;
            }
            // The dynamic blocks follow the values, 16-aligned.
            const uint32_t valueBytes = AlignUp<uint32_t>(shader->m_parameterBufferSize, 16);
            uint8_t* perDraw = CapturePerDrawParameters(
                renderer.m_captureRing, shader->m_parameterBufferSize,
                valueBytes - shader->m_parameterBufferSize + dynamicBytes,
                shader->m_parameterDefinitionsForPasses.getElements(),
                shader->m_parameterDefinitionsForPasses.getCount(), inputs);
            if (perDraw != nullptr)
            {
                if (dynamic.m_mesh != nullptr)
                {
                    dynamicBlocks = reinterpret_cast<PDataBlockGL*>(perDraw + valueBytes);
                    dynamicIndices = BindDynamicStreams(dynamic, *shader, s, perDraw + valueBytes,
                                                        perDraw, resolution);
                    preprocess = FillPreprocessBlock(instance->m_dynamicMeshInstance, drawContext);
                }
                const PResult resolved =
                    ResolveStreams(*shader, segment, instanceSegment, context, perDraw, resolution);
                if (resolved != PE_NO_ERROR)
                {
                    ReleaseBlock(preprocess);
                    return resolved;
                }
            }
            captures[PARAMETERS_SEGMENT] = perDraw;
        }

        auto* list = static_cast<uintptr_t*>(renderer.m_captureRing.allocate(listBytes));
        if (list == nullptr)
        {
            PError::ReportError("Failed to allocate the resource list of a draw");
            ReleaseBlock(preprocess);
            return PE_OUT_OF_MEMORY;
        }
        const uintptr_t limit = listEntries;
        uintptr_t counters = 0;
        if (captures[PARAMETERS_SCENE_WIDE] != nullptr)
        {
            list[1 + counters++] = reinterpret_cast<uintptr_t>(
                static_cast<uint8_t*>(captures[PARAMETERS_SCENE_WIDE]) + kSceneWideBusyWord);
        }
        for (uint32_t i = 0; i < resolution.m_blockCount; ++i)
        {
            PDataBlockGL* streamBlock = resolution.m_blocks[i];
            if (streamBlock->isAllocated())
            {
                list[1 + counters++] = reinterpret_cast<uintptr_t>(
                    streamBlock->bufferUseCount(streamBlock->m_currentBufferIndex));
            }
        }
        if (parameters != nullptr)
        {
            AddTextureCounters(static_cast<const uint8_t*>(captures[PARAMETERS_MATERIAL]),
                               parameters->m_tweakableShaderParameterDefinitions, list, counters,
                               limit);
        }
        AddTextureCounters(static_cast<const uint8_t*>(captures[PARAMETERS_SEGMENT]),
                           shader->m_parameterDefinitionsForPasses, list, counters, limit);
        PIndexDataBlockGL* indices = dynamicIndices;
        if (indices == nullptr && segment.m_indexData.m_elementCount != 0)
        {
            indices = &segment.m_indexData;
            if (indices->isAllocated())
            {
                list[1 + counters++] = reinterpret_cast<uintptr_t>(
                    indices->bufferUseCount(indices->m_currentBufferIndex));
            }
        }
        list[0] = counters;
        for (uintptr_t i = 0; i < counters; ++i)
        {
            std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(list[1 + i]))
                .fetch_add(int32_t(passCount));
        }

        uint32_t elementCount = 0;
        if (indices != nullptr)
        {
            elementCount = indices->m_elementCount;
        }
        else if (dynamic.m_mesh != nullptr)
        {
            elementCount = dynamic.m_elementCount;
        }
        else if (segment.m_vertexData.getCount() != 0)
        {
            elementCount = segment.m_vertexData[0].m_elementCount;
        }
        const uint32_t indexSlot =
            indices != nullptr && indices != dynamicIndices ? indices->m_currentBufferIndex : 0;
        uint32_t recordedPasses = 0;
        for (PShaderPass& pass : shader->m_passes)
        {
            PRenderCommand* command = nullptr;
            if (renderer.allocateRenderCommand(&command) != PE_NO_ERROR)
            {
                // The passes not recorded will never lower the counters.
                for (uintptr_t i = 0; i < counters; ++i)
                {
                    std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(list[1 + i]))
                        .fetch_sub(int32_t(passCount - recordedPasses));
                }
                if (recordedPasses == 0)
                {
                    ReleaseBlock(preprocess);
                }
                PError::ReportError("Failed to allocate PRenderCommand in ring buffer");
                return PE_OUT_OF_MEMORY;
            }
            std::memset(static_cast<void*>(command), 0, sizeof(PRenderCommand));
            PRenderStateRecord& record = command->getStateRecord();
            record.m_dynamicMesh = dynamic.m_mesh;
            record.m_streams = dynamic.m_mesh != nullptr ? dynamicBlocks : nullptr;
            record.m_preprocessBlock = preprocess;
            record.m_shaderPass = &pass;
            record.m_segment = &segment;
            record.m_segmentAndFirstIndex = (s & 0xFFFFu) | (uintptr_t(indexSlot & 0xFFFFu) << 16);
            for (uint32_t k = 0; k < 4; ++k)
            {
                record.m_parameterBuffers[k] = captures[k];
            }
            record.m_inUseList = list;
            record.m_indexData = indices;
            record.m_elementCount = elementCount;
            if (resolution.m_instanced)
            {
                command->setID(RENDERCOMMAND_DRAW_INSTANCED);
                command->setInstanceCount(resolution.m_instanceCount);
            }
            else
            {
                command->setID(RENDERCOMMAND_DRAW);
            }
            ++recordedPasses;
        }
        if (recordedPasses == 0)
        {
            ReleaseBlock(preprocess);
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
