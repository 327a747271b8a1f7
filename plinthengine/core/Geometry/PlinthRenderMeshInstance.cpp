// Mesh-instance draw recording: each segment of the instance's mesh becomes
// one draw command per pass of the shader its material gives for the
// renderer's pass type, carrying the capture buffers the shader selects,
// the vertex-stream bindings of its inputs and the in-use counters of the
// GPU buffers the draw reads.
#include "Geometry/PlinthRenderMeshInstance.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_set>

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
// skeletons, in a busy preprocess block released with the object. Only the
// count matrices of the block are made (identities until they are computed).
class WorldMatrixBlock
{
public:
    explicit WorldMatrixBlock(uint32_t count)
    {
        void* storage = m_stack;
        if (count > kStackMatrixCount)
        {
            m_block = PPreprocessRingBuffer::getInstance().allocateBusy(
                count * uint32_t(sizeof(PMatrix4)) + kPreprocessHeaderBytes);
            if (m_block == nullptr)
            {
                return;
            }
            storage = reinterpret_cast<uint8_t*>(m_block) + kPreprocessHeaderBytes;
        }
        m_matrices = static_cast<PMatrix4*>(storage);
        for (uint32_t i = 0; i < count; ++i)
        {
            new (&m_matrices[i]) PMatrix4();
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
    static_assert(std::is_trivially_destructible_v<PMatrix4>);
    alignas(PMatrix4) uint8_t m_stack[kStackMatrixCount * sizeof(PMatrix4)];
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
// PE_NOT_FOUND, with a warning, for a requirement no block meets.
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

// What every segment of one call shares: the renderer recorded into, the
// instance with its world matrices, and the draw context the capture
// builders read, whose segment fields change from segment to segment.
struct InstanceDraw
{
    InstanceDraw(PRendererBase& renderer, PMeshInstance& instance,
                 PGeometry::PMaterialSet* materials, PMeshSegment* instanceSegment,
                 PMatrix4* worldMatrices, uint32_t matrixCount)
        : m_renderer(renderer),
          m_instance(instance),
          m_materials(materials),
          m_instanceSegment(instanceSegment),
          m_worldMatrices(worldMatrices),
          m_matrixCount(matrixCount),
          m_statistics(PShaderUsageStatistics::GetInstalled())
    {
    }

    PRendererBase& m_renderer;
    PMeshInstance& m_instance;
    PGeometry::PMaterialSet* m_materials;
    PMeshSegment* m_instanceSegment;
    PMatrix4* m_worldMatrices;
    uint32_t m_matrixCount;
    PShaderUsageStatistics* m_statistics;
    PMeshDrawContext m_drawContext;
};

// One segment's draw as it is recorded: the shader chosen for it, the bytes
// its captures take, the captures, its stream bindings and the in-use list
// that every pass's record shares.
struct SegmentDraw
{
    SegmentDraw(PMeshSegment& segment, uint32_t segmentIndex)
        : m_segment(segment), m_segmentIndex(segmentIndex)
    {
    }

    PMeshSegment& m_segment;
    uint32_t m_segmentIndex;
    PMaterial* m_material = nullptr;
    PMeshInstanceSegmentContext* m_context = nullptr;
    const Matrix4* m_world = nullptr;
    PShader* m_shader = nullptr;
    // The shader's SHADER_CAPTURE_* selection.
    uint32_t m_flags = 0;
    uint32_t m_passCount = 0;
    const PParameterBuffer* m_parameters = nullptr;
    DynamicSegment m_dynamic;
    uint32_t m_listEntries = 0;
    uint32_t m_listBytes = 0;
    // The capture ring bytes of the list and the selected captures.
    uint32_t m_captureBytes = 0;
    void* m_captures[4] = {nullptr, nullptr, nullptr, nullptr};
    StreamResolution m_resolution;
    PIndexDataBlockGL* m_dynamicIndices = nullptr;
    PDataBlockGL* m_dynamicBlocks = nullptr;
    PPreprocessRingBufferBlock* m_preprocess = nullptr;
    // The count word, then the counters' addresses.
    uintptr_t* m_list = nullptr;
    uintptr_t m_counterCount = 0;
    PIndexDataBlockGL* m_indices = nullptr;
    uint32_t m_recordedPasses = 0;
};

// Recording needs an open scene, a pass type and an instance of a mesh.
PResult CheckCanRecord(const PRendererBase& renderer, const PMeshInstance* instance)
{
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
    return PE_NO_ERROR;
}

// The draw context's fields that hold for the whole call.
void SetUpDrawContext(InstanceDraw& call)
{
    PMeshDrawContext& context = call.m_drawContext;
    context.m_camera = call.m_renderer.m_currentCamera;
    context.m_cameraMatrixValue = PMatrix4(call.m_renderer.m_cameraMatrix);
    context.m_viewMatrixValue = PMatrix4(call.m_renderer.m_viewMatrix);
    context.m_cameraMatrix = &context.m_cameraMatrixValue;
    context.m_viewMatrix = &context.m_viewMatrixValue;
    context.m_meshInstance = &call.m_instance;
    context.m_worldMatrices = call.m_worldMatrices;
    context.m_instanceSegment = call.m_instanceSegment;
}

// The segment's material and world matrix, then the shader its material
// gives for the renderer's pass type, counted in the usage statistics; no
// shader when the material draws nothing here. PE_INSUFFICIENT_INFORMATION
// for a segment without material.
PResult LookUpSegmentShader(InstanceDraw& call, SegmentDraw& draw)
{
    const uint32_t s = draw.m_segmentIndex;
    draw.m_material = call.m_materials != nullptr
                          ? call.m_materials->getMaterial(draw.m_segment.m_materialIndex)
                          : nullptr;
    if (draw.m_material == nullptr)
    {
        PError::ReportError("Mesh segment/material set does not have a material");
        return PE_INSUFFICIENT_INFORMATION;
    }
    const int64_t matrixSlot = 1 + int64_t(draw.m_segment.m_matrixIndex);
    draw.m_world = &call.m_worldMatrices[matrixSlot >= 0 && matrixSlot < int64_t(call.m_matrixCount)
                                             ? matrixSlot
                                             : 0];
    PMeshDrawContext& drawContext = call.m_drawContext;
    drawContext.m_segment = &draw.m_segment;
    drawContext.m_segmentIndex = s;
    drawContext.m_segmentWorldMatrix = draw.m_world;
    drawContext.m_inverseSegmentWorldMatrix = Vectormath::Scalar::Aos::affineInverse(*draw.m_world);
    PMeshInstance& instance = call.m_instance;
    draw.m_context =
        s < instance.m_segmentContext.getCount() ? &instance.m_segmentContext[s] : nullptr;
    draw.m_shader = LookUpShader(
        *draw.m_material, call.m_renderer.m_sceneRenderPassType, draw.m_context, &instance,
        static_cast<const PSceneContext*>(call.m_renderer.m_sceneContext), drawContext);
    if (draw.m_shader == nullptr)
    {
        return PE_NO_ERROR;
    }
    drawContext.m_effectVariant = draw.m_material->m_effectVariant;
    drawContext.m_shader = draw.m_shader;
    if (call.m_statistics != nullptr)
    {
        call.m_statistics->countUse(draw.m_shader);
    }
    return PE_NO_ERROR;
}

// The shaders whose draws were refused and reported, by address: a shader
// freed and another made at its address is taken for the one reported.
struct RefusedShaders
{
    std::mutex m_mutex;
    std::unordered_set<const PShader*> m_reported;
};

RefusedShaders& GetRefusedShaders()
{
    static RefusedShaders s_refused;
    return s_refused;
}

// Whether a draw can take the shader's vertex streams. A shader reading more
// than a draw tracks is effect content past the engine's limit: its draws
// are refused, and the game goes on without them. The first refusal of each
// shader is reported; the frames after it draw without that shader in
// silence. Any recording thread.
bool StreamsFitADraw(const PShader& shader)
{
    const uint32_t streamCount = shader.m_streamDefinitionsForPasses.getCount();
    if (streamCount <= kMaxStreamRequirements)
    {
        return true;
    }
    RefusedShaders& refused = GetRefusedShaders();
    const std::lock_guard<std::mutex> lock(refused.m_mutex);
    if (refused.m_reported.insert(&shader).second)
    {
        PError::ReportError(
            "A shader reads %u vertex streams, more than the %u a draw takes: its draws are "
            "refused",
            streamCount, kMaxStreamRequirements);
    }
    return false;
}

// The capture ring bytes of the draw: the in-use list, then each selected
// capture, the per-draw one with the dynamic blocks after its values. The
// shader's streams fit a draw (StreamsFitADraw).
PResult SizeSegmentDraw(const InstanceDraw& call, SegmentDraw& draw)
{
    const PShader& shader = *draw.m_shader;
    draw.m_passCount = shader.m_passes.getCount();
    draw.m_flags = shader.m_parameterBufferFrequenciesRequired;
    const uint32_t streamCount = shader.m_streamDefinitionsForPasses.getCount();
    const bool perDrawSelected = (draw.m_flags & SHADER_CAPTURE_PER_DRAW) != 0;
    if (perDrawSelected)
    {
        draw.m_dynamic = GetDynamicSegment(call.m_instance, draw.m_segmentIndex);
    }
    // The resource list: a count word, then the scene-wide slot's, each
    // texture's, each stream block's and the index buffer's counters.
    draw.m_parameters = draw.m_material->m_parameterBuffer;
    const uint32_t materialTextures =
        draw.m_parameters != nullptr
            ? CountTextureParameters(draw.m_parameters->m_tweakableShaderParameterDefinitions)
            : 0;
    const uint32_t shaderTextures = CountTextureParameters(shader.m_parameterDefinitionsForPasses);
    draw.m_listEntries = materialTextures + shaderTextures + streamCount + 2;
    draw.m_listBytes =
        AlignUp<uint32_t>(uint32_t(sizeof(uintptr_t)) * (1 + draw.m_listEntries), 16);

    uint32_t bytes = draw.m_listBytes;
    if ((draw.m_flags & SHADER_CAPTURE_MATERIAL) != 0 && draw.m_parameters != nullptr)
    {
        bytes += AlignUp<uint32_t>(draw.m_parameters->m_parameterBufferSize, 16);
    }
    if ((draw.m_flags & SHADER_CAPTURE_NODE) != 0)
    {
        bytes += AlignUp<uint32_t>(
            draw.m_material->m_effectVariant->m_untweakableParameterBufferSize, 16);
    }
    if (perDrawSelected)
    {
        bytes += AlignUp<uint32_t>(
            AlignUp<uint32_t>(shader.m_parameterBufferSize, 16) + draw.m_dynamic.getBytes(), 16);
    }
    draw.m_captureBytes = bytes;
    return PE_NO_ERROR;
}

// Every pass's record and all the captures lie in the list's segments: past
// their ends the next list starts while this one may still play, so a draw
// that would cross them submits the list first.
PResult MakeRoom(PRendererBase& renderer, const SegmentDraw& draw)
{
    if (renderer.fitsInCurrentSegments(draw.m_captureBytes, draw.m_passCount))
    {
        return PE_NO_ERROR;
    }
    const PResult submitted = renderer.submit();
    if (submitted != PE_NO_ERROR)
    {
        return submitted;
    }
    if (!renderer.fitsInCurrentSegments(draw.m_captureBytes, draw.m_passCount))
    {
        PError::ReportError("Failed to allocate PRenderCommand in ring buffer");
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

// The node values: the camera's and the instance's matrices. Without a
// camera the draw is recorded without them.
void* CaptureNode(InstanceDraw& call, const SegmentDraw& draw)
{
    PRendererBase& renderer = call.m_renderer;
    const PEffectVariant& variant = *draw.m_material->m_effectVariant;
    if (renderer.m_currentCamera == nullptr)
    {
        PError::ReportError("No current camera whilst rendering a mesh instance.");
        return nullptr;
    }
    if (variant.m_untweakableParameterBufferSize == 0)
    {
        return nullptr;
    }
    PNodeParameterInputs inputs;
    inputs.m_worldMatrix = draw.m_world;
    inputs.m_cameraMatrix = renderer.m_cameraMatrix;
    inputs.m_viewMatrix = renderer.m_viewMatrix;
    inputs.m_viewProjectionMatrix = renderer.m_currentCamera->m_viewProjectionMatrix;
    inputs.m_worldMatrixBlock = call.m_worldMatrices;
    inputs.m_worldMatrixBlockCount = call.m_matrixCount;
    return CaptureNodeParameters(renderer.m_captureRing, variant.m_untweakableParameterBufferSize,
                                 variant.m_untweakableShaderParameterDefinitions.getElements(),
                                 variant.m_untweakableShaderParameterDefinitions.getCount(),
                                 inputs);
}

// The lights the segment context holds for the material's effect variant
// (the lookup has just evaluated or reused it), captured into lights; none
// without a context.
void GatherLights(const SegmentDraw& draw, PCapturedLight (&lights)[4],
                  PPerDrawParameterInputs& inputs)
{
    const PMeshInstanceSegmentContext* context = draw.m_context;
    const uint32_t lightCount =
        context != nullptr && context->m_cachedFor == draw.m_material->m_effectVariant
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
}

// "lodBlendValue": the LOD level's weight in the current view, as the LOD
// module reads it, into *blend; left out without a level.
void GatherLODBlend(const InstanceDraw& call, float* blend, PPerDrawParameterInputs& inputs)
{
    const PContextSwitchLODQueries& lod = PContextSwitch::GetLODQueries();
    const auto* scene = static_cast<const PSceneContext*>(call.m_renderer.m_sceneContext);
    if (call.m_instance.m_lodLevel != nullptr && lod.m_blendWeight != nullptr &&
        lod.m_blendWeight(call.m_instance.m_lodLevel,
                          scene != nullptr ? scene->m_currentViewIndex : 0, blend))
    {
        inputs.m_lodBlendValues = blend;
        inputs.m_lodBlendValueCount = 1;
    }
}

// The per-draw capture: the values, the dynamic mesh's blocks after them
// with their streams bound and its preprocess block filled, then the
// segment's streams. A capture the ring cannot supply is null; PE_NOT_FOUND
// for a stream no block supplies.
PResult CapturePerDraw(InstanceDraw& call, SegmentDraw& draw)
{
    const PShader& shader = *draw.m_shader;
    PPerDrawParameterInputs inputs;
    inputs.m_worldMatrix = draw.m_world;
    inputs.m_viewMatrix = call.m_renderer.m_viewMatrix;
    PCapturedLight lights[4];
    GatherLights(draw, lights, inputs);
    float lodBlend = 1.0f;
    GatherLODBlend(call, &lodBlend, inputs);
    // The dynamic blocks follow the values, 16-aligned.
    const uint32_t valueBytes = AlignUp<uint32_t>(shader.m_parameterBufferSize, 16);
    uint8_t* perDraw = CapturePerDrawParameters(
        call.m_renderer.m_captureRing, shader.m_parameterBufferSize,
        valueBytes - shader.m_parameterBufferSize + draw.m_dynamic.getBytes(),
        shader.m_parameterDefinitionsForPasses.getElements(),
        shader.m_parameterDefinitionsForPasses.getCount(), inputs);
    if (perDraw != nullptr)
    {
        if (draw.m_dynamic.m_mesh != nullptr)
        {
            draw.m_dynamicBlocks = reinterpret_cast<PDataBlockGL*>(perDraw + valueBytes);
            draw.m_dynamicIndices =
                BindDynamicStreams(draw.m_dynamic, shader, draw.m_segmentIndex,
                                   perDraw + valueBytes, perDraw, draw.m_resolution);
            draw.m_preprocess =
                FillPreprocessBlock(call.m_instance.m_dynamicMeshInstance, call.m_drawContext);
        }
        const PResult resolved = ResolveStreams(shader, draw.m_segment, call.m_instanceSegment,
                                                draw.m_context, perDraw, draw.m_resolution);
        if (resolved != PE_NO_ERROR)
        {
            return resolved;
        }
    }
    draw.m_captures[PARAMETERS_SEGMENT] = perDraw;
    return PE_NO_ERROR;
}

// The selected captures, in the order scene-wide, material, node, per-draw.
PResult CaptureParameters(InstanceDraw& call, SegmentDraw& draw)
{
    PRendererBase& renderer = call.m_renderer;
    if ((draw.m_flags & SHADER_CAPTURE_SCENE_WIDE) != 0)
    {
        draw.m_captures[PARAMETERS_SCENE_WIDE] = renderer.m_sceneWideCapture;
    }
    if ((draw.m_flags & SHADER_CAPTURE_MATERIAL) != 0)
    {
        draw.m_captures[PARAMETERS_MATERIAL] =
            CaptureMaterialParameters(renderer.m_captureRing, draw.m_parameters);
    }
    if ((draw.m_flags & SHADER_CAPTURE_NODE) != 0)
    {
        draw.m_captures[PARAMETERS_NODE] = CaptureNode(call, draw);
    }
    if ((draw.m_flags & SHADER_CAPTURE_PER_DRAW) != 0)
    {
        return CapturePerDraw(call, draw);
    }
    return PE_NO_ERROR;
}

void AddToCounters(const uintptr_t* list, uintptr_t counterCount, int32_t amount)
{
    for (uintptr_t i = 0; i < counterCount; ++i)
    {
        std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(list[1 + i])).fetch_add(amount);
    }
}

// The in-use list every pass's record shares: the counters of the
// scene-wide slot, the stream blocks' buffers, the captured textures and
// the segment's own index buffer, each raised by the pass count.
// PE_OUT_OF_MEMORY when the capture ring cannot supply it.
PResult FillInUseList(PRendererBase& renderer, SegmentDraw& draw)
{
    auto* list = static_cast<uintptr_t*>(renderer.m_captureRing.allocate(draw.m_listBytes));
    if (list == nullptr)
    {
        PError::ReportError("Failed to allocate the resource list of a draw");
        return PE_OUT_OF_MEMORY;
    }
    const uintptr_t limit = draw.m_listEntries;
    uintptr_t counters = 0;
    if (draw.m_captures[PARAMETERS_SCENE_WIDE] != nullptr)
    {
        list[1 + counters++] = reinterpret_cast<uintptr_t>(
            static_cast<uint8_t*>(draw.m_captures[PARAMETERS_SCENE_WIDE]) + kSceneWideBusyWord);
    }
    for (uint32_t i = 0; i < draw.m_resolution.m_blockCount; ++i)
    {
        PDataBlockGL* streamBlock = draw.m_resolution.m_blocks[i];
        if (streamBlock->isAllocated())
        {
            list[1 + counters++] = reinterpret_cast<uintptr_t>(
                streamBlock->bufferUseCount(streamBlock->m_currentBufferIndex));
        }
    }
    if (draw.m_parameters != nullptr)
    {
        AddTextureCounters(static_cast<const uint8_t*>(draw.m_captures[PARAMETERS_MATERIAL]),
                           draw.m_parameters->m_tweakableShaderParameterDefinitions, list, counters,
                           limit);
    }
    AddTextureCounters(static_cast<const uint8_t*>(draw.m_captures[PARAMETERS_SEGMENT]),
                       draw.m_shader->m_parameterDefinitionsForPasses, list, counters, limit);
    draw.m_indices = draw.m_dynamicIndices;
    PMeshSegment& segment = draw.m_segment;
    if (draw.m_indices == nullptr && segment.m_indexData.m_elementCount != 0)
    {
        draw.m_indices = &segment.m_indexData;
        if (draw.m_indices->isAllocated())
        {
            list[1 + counters++] = reinterpret_cast<uintptr_t>(
                draw.m_indices->bufferUseCount(draw.m_indices->m_currentBufferIndex));
        }
    }
    list[0] = counters;
    AddToCounters(list, counters, int32_t(draw.m_passCount));
    draw.m_list = list;
    draw.m_counterCount = counters;
    return PE_NO_ERROR;
}

// What a pass draws: the index block's indices, else the dynamic mesh's
// elements, else the segment's first vertex block's.
uint32_t DrawElementCount(const SegmentDraw& draw)
{
    if (draw.m_indices != nullptr)
    {
        return draw.m_indices->m_elementCount;
    }
    if (draw.m_dynamic.m_mesh != nullptr)
    {
        return draw.m_dynamic.m_elementCount;
    }
    if (draw.m_segment.m_vertexData.getCount() != 0)
    {
        return draw.m_segment.m_vertexData[0].m_elementCount;
    }
    return 0;
}

// One draw command per pass of the shader, all sharing the captures and the
// in-use list. PE_OUT_OF_MEMORY when the command ring runs out; the passes
// not recorded then take their share off the counters.
PResult RecordPasses(PRendererBase& renderer, SegmentDraw& draw)
{
    const uint32_t elementCount = DrawElementCount(draw);
    const uint32_t indexSlot = draw.m_indices != nullptr && draw.m_indices != draw.m_dynamicIndices
                                   ? draw.m_indices->m_currentBufferIndex
                                   : 0;
    for (PShaderPass& pass : draw.m_shader->m_passes)
    {
        PRenderCommand* command = nullptr;
        if (renderer.allocateRenderCommand(&command) != PE_NO_ERROR)
        {
            // The passes not recorded will never lower the counters.
            AddToCounters(draw.m_list, draw.m_counterCount,
                          -int32_t(draw.m_passCount - draw.m_recordedPasses));
            PError::ReportError("Failed to allocate PRenderCommand in ring buffer");
            return PE_OUT_OF_MEMORY;
        }
        std::memset(static_cast<void*>(command), 0, sizeof(PRenderCommand));
        PRenderStateRecord& record = command->getStateRecord();
        record.m_dynamicMesh = draw.m_dynamic.m_mesh;
        record.m_streams = draw.m_dynamic.m_mesh != nullptr ? draw.m_dynamicBlocks : nullptr;
        record.m_preprocessBlock = draw.m_preprocess;
        record.m_shaderPass = &pass;
        record.m_segment = &draw.m_segment;
        record.m_segmentAndFirstIndex =
            (draw.m_segmentIndex & 0xFFFFu) | (uintptr_t(indexSlot & 0xFFFFu) << 16);
        for (uint32_t k = 0; k < 4; ++k)
        {
            record.m_parameterBuffers[k] = draw.m_captures[k];
        }
        record.m_inUseList = draw.m_list;
        record.m_indexData = draw.m_indices;
        record.m_elementCount = elementCount;
        if (draw.m_resolution.m_instanced)
        {
            command->setID(RENDERCOMMAND_DRAW_INSTANCED);
            command->setInstanceCount(draw.m_resolution.m_instanceCount);
        }
        else
        {
            command->setID(RENDERCOMMAND_DRAW);
        }
        ++draw.m_recordedPasses;
    }
    return PE_NO_ERROR;
}

// A segment's draws: its shader, room in the rings, its captures, its in-use
// list and one command per pass. The preprocess block goes back to the ring
// when no record carries it.
PResult RecordSegment(InstanceDraw& call, SegmentDraw& draw)
{
    PResult result = LookUpSegmentShader(call, draw);
    if (result != PE_NO_ERROR || draw.m_shader == nullptr)
    {
        return result;
    }
    // A refused segment records nothing; the call goes on to the next.
    if (!StreamsFitADraw(*draw.m_shader))
    {
        return PE_NO_ERROR;
    }
    result = SizeSegmentDraw(call, draw);
    if (result == PE_NO_ERROR)
    {
        result = MakeRoom(call.m_renderer, draw);
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    result = CaptureParameters(call, draw);
    if (result == PE_NO_ERROR)
    {
        result = FillInUseList(call.m_renderer, draw);
    }
    if (result == PE_NO_ERROR)
    {
        result = RecordPasses(call.m_renderer, draw);
    }
    if (draw.m_recordedPasses == 0)
    {
        ReleaseBlock(draw.m_preprocess);
    }
    return result;
}

}  // namespace

void ForgetRefusedShadersForTests()
{
    RefusedShaders& refused = GetRefusedShaders();
    const std::lock_guard<std::mutex> lock(refused.m_mutex);
    refused.m_reported.clear();
}

PResult RenderMeshInstance(PRendererBase& renderer, PMeshInstance* instance,
                           PGeometry::PMaterialSet* materials, PMeshSegment* instanceSegment,
                           uint32_t frameCounter)
{
    (void)frameCounter;
    const PResult usable = CheckCanRecord(renderer, instance);
    if (usable != PE_NO_ERROR)
    {
        return usable;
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

    InstanceDraw call(renderer, *instance,
                      materials != nullptr ? materials : instance->m_materialSet,
                      instanceSegment != nullptr ? instanceSegment : instance->m_instanceSegment,
                      block.matrices(), matrixCount);
    SetUpDrawContext(call);
    const uint32_t segmentCount = mesh.m_meshSegments.getCount();
    for (uint32_t s = 0; s < segmentCount; ++s)
    {
        SegmentDraw draw(mesh.m_meshSegments[s], s);
        const PResult result = RecordSegment(call, draw);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
