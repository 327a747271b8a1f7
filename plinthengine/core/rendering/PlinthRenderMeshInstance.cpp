// Mesh-instance draw recording: each segment of the instance's mesh becomes
// one draw command per pass of the shader its material gives for the
// renderer's pass type, carrying the capture buffers the shader selects,
// the vertex-stream bindings of its inputs and the in-use counters of the
// GPU buffers the draw reads.
#include <atomic>
#include <cstring>

#include "Camera/PlinthCamera.h"
#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshSegment.h"
#include "Geometry/PlinthRenderDataType.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthMaterial.h"
#include "rendering/PlinthMeshInstance.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthParameterCapture.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthShader.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/gl/PlinthDataBlockGL.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace Plinth::PRendering
{

namespace
{

using Matrix4 = Vectormath::Scalar::Aos::Matrix4;
using PGeometry::PDataBlockGL;
using PGeometry::PMeshSegment;
using PGeometry::PRenderDataType;

// Blocks of up to this many matrices live on the stack.
constexpr uint32_t kStackMatrixCount = 128;
// Matrices in a preprocess block start after the block's header.
constexpr uint32_t kPreprocessHeaderBytes = 16;
// At most this many shader stream requirements are tracked per draw.
constexpr uint32_t kMaxStreamRequirements = 32;

uint32_t RoundUp16(uint32_t bytes)
{
    // Adds 15 and clears the low four bits, so 40 becomes 48, 48 stays 48, and 0 stays 0.
    return (bytes + 15u) & ~15u;
}

// The instance's world matrix and its pose, on the stack or, for large
// skeletons, in a busy preprocess block released with the object.
class WorldMatrixBlock
{
public:
    explicit WorldMatrixBlock(uint32_t count)
    {
        // m_stack is built in every case. Only counts above 128 go to the ring buffer.
        if (count <= kStackMatrixCount)
        {
            m_matrices = m_stack;
            return;
        }
        // A busy block, so the ring can't retire it while the matrices are in use. The extra 16
        // bytes hold the header gap before the first matrix.
        m_block = PPreprocessRingBuffer::getInstance().allocateBusy(
            count * uint32_t(sizeof(PMatrix4)) + kPreprocessHeaderBytes);
        // On failure m_matrices stays null, and the caller reports out of memory.
        if (m_block != nullptr)
        {
            m_matrices = reinterpret_cast<PMatrix4*>(reinterpret_cast<uint8_t*>(m_block) +
                                                     kPreprocessHeaderBytes);
            for (uint32_t i = 0; i < count; ++i)
            {
                // The ring memory holds no objects, so each matrix is built in place before use.
                new (&m_matrices[i]) PMatrix4();
            }
        }
    }
    ~WorldMatrixBlock()
    {
        if (m_block != nullptr)
        {
            // Only a ring block is handed back. The stack case has nothing to release.
            m_block->release();
        }
    }
    // A copy would point into the source's stack array, or would release the same ring block a
    // second time.
    WorldMatrixBlock(const WorldMatrixBlock&) = delete;
    WorldMatrixBlock& operator=(const WorldMatrixBlock&) = delete;

    PMatrix4* matrices() const { return m_matrices; }

private:
    PMatrix4 m_stack[kStackMatrixCount];
    // Points at either m_stack or the ring block's matrices; null only when the ring allocation
    // failed.
    PMatrix4* m_matrices = nullptr;
    PPreprocessRingBufferBlock* m_block = nullptr;
};

// The first block of blocks holding a stream of type (and stream set, when
// one is given); its stream through *stream.
PDataBlockGL* FindStream(PArray<PDataBlockGL, 4>& blocks, const PRenderDataType* type,
                         int32_t streamSet, PGeometry::PVertexStream** stream)
{
    // Searches blocks in order, then streams within each block, and returns the first match.
    // *stream is left untouched when nothing matches.
    for (PDataBlockGL& block : blocks)
    {
        for (PGeometry::PVertexStream& candidate : block.m_streams)
        {
            // A negative streamSet accepts a stream from any set.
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
    // Indexed by requirement position in the shader's stream definitions.
    bool m_satisfied[kMaxStreamRequirements] = {};
    // One entry per bound requirement, so a block serving several requirements appears several
    // times. Each entry has its use counter bumped at draw time.
    PDataBlockGL* m_blocks[kMaxStreamRequirements] = {};
    uint32_t m_blockCount = 0;
    // Zero means the draw isn't instanced.
    uint32_t m_instanceCount = 0;
};

void Bind(uint8_t* perDraw, const PShaderStreamDefinition& requirement, uint32_t index,
          PDataBlockGL* block, PGeometry::PVertexStream* stream, StreamResolution& resolution)
{
    // The binding records the block's current buffer index at capture time.
    const PShaderParameterCaptureBufferStream binding(block, stream, block->m_currentBufferIndex);
    // Copied bytewise, because the offset inside the per-draw buffer needn't be aligned for the
    // type.
    std::memcpy(perDraw + requirement.m_bufferLoc.m_offset, &binding, sizeof(binding));
    resolution.m_satisfied[index] = true;
    // Each requirement is bound at most once because of m_satisfied, so m_blockCount never exceeds
    // the requirement count, which the caller caps at 32.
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
    // Every offset is checked before anything is written, so a corrupt shader leaves perDraw
    // untouched. The sum is done in 64 bits so a huge offset can't wrap past the size test.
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
            // Null entries in the context's binding list are allowed and skipped.
            if (binding == nullptr)
            {
                continue;
            }
            int32_t chosen = -1;
            // First choice is the free requirement matching the binding's type, name hash and full
            // name. The string compare guards against hash collisions.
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
            // Runs only if the name search found nothing, and falls back to the type plus the
            // input index.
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
            // Named bindings search only the segment's own blocks, within the binding's input set.
            // A binding with no matching requirement or block is dropped, and its requirement
            // falls to the type search below.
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
        // Instanced types read from the instance segment only when one is given; otherwise they
        // read from the mesh segment itself.
        const bool instanceData = requirement.m_renderType != nullptr &&
                                  requirement.m_renderType->m_instanced != 0 &&
                                  instanceSegment != nullptr;
        PMeshSegment& source = instanceData ? *instanceSegment : segment;
        PGeometry::PVertexStream* stream = nullptr;
        // Any stream set is accepted here. A requirement with no render type matches only a stream
        // whose type is also null.
        PDataBlockGL* block =
            FindStream(source.m_vertexData, requirement.m_renderType, -1, &stream);
        if (block == nullptr)
        {
            Print(PRINT_WARNING,
                  "Failed to find data block/vertex stream to satisfy RDT %s for stream %d\n",
                  requirement.m_renderType != nullptr ? requirement.m_renderType->getName()
                                                      : "(none)",
                  int(i));
            // Aborts the draw; bindings already written into perDraw stay there.
            return PE_NOT_FOUND;
        }
        Bind(perDraw, requirement, i, block, stream, resolution);
        if (instanceData)
        {
            // When several instanced streams are bound, the last one's element count sets the
            // instance count.
            resolution.m_instanceCount = block->m_elementCount;
        }
    }
    return PE_NO_ERROR;
}

// The shader of material for the pass type, with the variant index cached in
// the segment context; null when the material draws nothing in that pass.
PShader* LookUpShader(const PMaterial& material, const PSceneRenderPassType* requested,
                      PMeshInstanceSegmentContext* context)
{
    // A material with no effect variant draws nothing in any pass.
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
    // Without context switches every draw takes variant 0.
    int32_t index = 0;
    if (context != nullptr)
    {
        // A new variant resets the cached index, so an index chosen for one variant is never
        // applied to another.
        if (context->m_cachedFor != variant)
        {
            context->m_cachedIndex = 0;
            context->m_cachedFor = variant;
        }
        index = context->m_cachedIndex;
    }
    return pass->getShader(index);
}

}  // namespace

PResult PRendererBase::renderMeshInstance(PMeshInstance* instance,
                                          PGeometry::PMaterialSet* materials,
                                          PMeshSegment* instanceSegment, uint32_t frameCounter)
{
    (void)frameCounter;
    // Checks run in order: an open scene, a pass type, then an instance with a mesh.
    if ((m_flags & RENDERER_SCENE_OPEN) == 0)
    {
        PError::ReportError("Cannot render mesh instances outside of a scene");
        return PE_SET_ONCE;
    }
    if (m_sceneRenderPassType == nullptr)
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
        // Null arguments fall back to the instance's own material set and instance segment.
        materials = instance->m_materialSet;
    }
    if (instanceSegment == nullptr)
    {
        instanceSegment = instance->m_instanceSegment;
    }
    PGeometry::PMesh& mesh = *instance->m_mesh;
    // One slot beyond the pose. A pose of 3 gives 4 matrices, which stay on the stack.
    const uint32_t matrixCount = mesh.m_defaultPose.getCount() + 1;
    WorldMatrixBlock block(matrixCount);
    if (block.matrices() == nullptr)
    {
        PError::ReportError("No room for the %u world matrices of a mesh instance", matrixCount);
        return PE_OUT_OF_MEMORY;
    }
    // Filled once and shared by every segment and pass of this instance.
    instance->computeWorldMatrices(block.matrices());

    const uint32_t segmentCount = mesh.m_meshSegments.getCount();
    for (uint32_t s = 0; s < segmentCount; ++s)
    {
        PMeshSegment& segment = mesh.m_meshSegments[s];
        PMaterial* material =
            materials != nullptr ? materials->getMaterial(segment.m_materialIndex) : nullptr;
        if (material == nullptr)
        {
            // Ends the whole call. Commands recorded for earlier segments stay queued.
            PError::ReportError("Mesh segment/material set does not have a material");
            return PE_INSUFFICIENT_INFORMATION;
        }
        // Computed in 64 bits so that any index stays comparable. With 4 matrices, index 2 picks
        // slot 3, while index 5 (slot 6) and index -2 (slot -1) both fall back to slot 0.
        const int64_t matrixSlot = 1 + int64_t(segment.m_matrixIndex);
        const Matrix4& world =
            block.matrices()[matrixSlot >= 0 && matrixSlot < int64_t(matrixCount) ? matrixSlot : 0];
        PMeshInstanceSegmentContext* context =
            s < instance->m_segmentContext.getCount() ? &instance->m_segmentContext[s] : nullptr;
        PShader* shader = LookUpShader(*material, m_sceneRenderPassType, context);
        if (shader == nullptr)
        {
            // Segments whose material has no shader for this pass type are skipped without error.
            continue;
        }
        const uint32_t passCount = shader->m_passes.getCount();
        const uint32_t flags = shader->m_parameterBufferFrequenciesRequired;
        const PEffectVariant& variant = *material->m_effectVariant;
        const uint32_t streamCount = shader->m_streamDefinitionsForPasses.getCount();
        // Guards the fixed arrays of StreamResolution.
        if (streamCount > kMaxStreamRequirements)
        {
            PError::ReportError("A shader reads %u vertex streams, more than %u", streamCount,
                                kMaxStreamRequirements);
            return PE_INVALID_ARGUMENT;
        }
        // The counters the draw reads: index buffer, a block per stream.
        const uint32_t listBytes = RoundUp16(uint32_t(sizeof(uintptr_t)) * (2 + streamCount));

        uint32_t extra = listBytes;
        if ((flags & SHADER_CAPTURE_MATERIAL) != 0 && material->m_parameterBuffer != nullptr)
        {
            extra += RoundUp16(material->m_parameterBuffer->m_parameterBufferSize);
        }
        if ((flags & SHADER_CAPTURE_NODE) != 0)
        {
            extra += RoundUp16(variant.m_untweakableParameterBufferSize);
        }
        if ((flags & SHADER_CAPTURE_PER_DRAW) != 0)
        {
            extra += RoundUp16(shader->m_parameterBufferSize);
        }
        // Room for all captures, the list and one command per pass is checked up front; if it is
        // short, queued work is submitted first.
        if (!fitsInCurrentSegments(extra + passCount * uint32_t(sizeof(PRenderCommand))))
        {
            const PResult submitted = submit();
            if (submitted != PE_NO_ERROR)
            {
                return submitted;
            }
        }

        // Indexed by the PARAMETERS_ constants. Frequencies the shader doesn't ask for stay null.
        void* captures[4] = {nullptr, nullptr, nullptr, nullptr};
        if ((flags & SHADER_CAPTURE_SCENE_WIDE) != 0)
        {
            captures[PARAMETERS_SCENE_WIDE] = m_sceneWideCapture;
        }
        if ((flags & SHADER_CAPTURE_MATERIAL) != 0)
        {
            captures[PARAMETERS_MATERIAL] =
                CaptureMaterialParameters(m_captureRing, material->m_parameterBuffer);
        }
        // Without a camera, node parameters see an identity view-projection.
        const Matrix4 viewProjection = m_currentCamera != nullptr
                                           ? m_currentCamera->m_viewProjectionMatrix
                                           : Matrix4::identity();
        // An empty node buffer is never captured, so its slot stays null.
        if ((flags & SHADER_CAPTURE_NODE) != 0 && variant.m_untweakableParameterBufferSize != 0)
        {
            PNodeParameterInputs inputs;
            inputs.m_worldMatrix = &world;
            inputs.m_cameraMatrix = m_cameraMatrix;
            inputs.m_viewMatrix = m_viewMatrix;
            inputs.m_viewProjectionMatrix = viewProjection;
            inputs.m_worldMatrixBlock = block.matrices();
            inputs.m_worldMatrixBlockCount = matrixCount;
            captures[PARAMETERS_NODE] = CaptureNodeParameters(
                m_captureRing, variant.m_untweakableParameterBufferSize,
                variant.m_untweakableShaderParameterDefinitions.getElements(),
                variant.m_untweakableShaderParameterDefinitions.getCount(), inputs);
        }
        StreamResolution resolution;
        if ((flags & SHADER_CAPTURE_PER_DRAW) != 0)
        {
            PPerDrawParameterInputs inputs;
            inputs.m_worldMatrix = &world;
            inputs.m_viewMatrix = m_viewMatrix;
            uint8_t* perDraw = CapturePerDrawParameters(
                m_captureRing, shader->m_parameterBufferSize, 0,
                shader->m_parameterDefinitionsForPasses.getElements(),
                shader->m_parameterDefinitionsForPasses.getCount(), inputs);
            // If the capture fails, no streams are resolved. The draw then binds no stream
            // buffers, isn't instanced, and has a null segment slot.
            if (perDraw != nullptr)
            {
                const PResult resolved =
                    ResolveStreams(*shader, segment, instanceSegment, context, perDraw, resolution);
                if (resolved != PE_NO_ERROR)
                {
                    return resolved;
                }
            }
            captures[PARAMETERS_SEGMENT] = perDraw;
        }

        // One list is shared by all passes of this segment's draw.
        auto* list = static_cast<uintptr_t*>(m_captureRing.allocate(listBytes));
        if (list == nullptr)
        {
            PError::ReportError("Failed to allocate the resource list of a draw");
            return PE_OUT_OF_MEMORY;
        }
        PGeometry::PIndexDataBlockGL* indices =
            segment.m_indexData.m_elementCount != 0 ? &segment.m_indexData : nullptr;
        uintptr_t counters = 0;
        // Only allocated buffers get a counter, so list[0] can be less than 1 + streamCount.
        if (indices != nullptr && indices->isAllocated())
        {
            list[1 + counters++] =
                reinterpret_cast<uintptr_t>(indices->bufferUseCount(indices->m_currentBufferIndex));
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
        list[0] = counters;
        for (uintptr_t i = 0; i < counters; ++i)
        {
            // Each counter is raised once per pass, since every pass's command reads the same
            // buffers.
            std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(list[1 + i]))
                .fetch_add(int32_t(passCount));
        }

        uint32_t elementCount = 0;
        // The element count comes from the indices if present, otherwise from the first vertex
        // block; it is zero when the segment has neither.
        if (indices != nullptr)
        {
            elementCount = indices->m_elementCount;
        }
        else if (segment.m_vertexData.getCount() != 0)
        {
            elementCount = segment.m_vertexData[0].m_elementCount;
        }
        const uint32_t indexSlot = indices != nullptr ? indices->m_currentBufferIndex : 0;
        for (PShaderPass& pass : shader->m_passes)
        {
            PRenderCommand* command = nullptr;
            if (allocateRenderCommand(&command) != PE_NO_ERROR)
            {
                PError::ReportError("Failed to allocate PRenderCommand in ring buffer");
                return PE_OUT_OF_MEMORY;
            }
            // Zeroed first so that fields not set below read as zero or null.
            std::memset(static_cast<void*>(command), 0, sizeof(PRenderCommand));
            PRenderStateRecord& record = command->getStateRecord();
            record.m_shaderPass = &pass;
            record.m_segment = &segment;
            // Segment index in the low 16 bits, buffer index in the next 16. Segment 5 with buffer
            // 1 gives 0x10005.
            record.m_segmentAndFirstIndex = (s & 0xFFFFu) | (uintptr_t(indexSlot & 0xFFFFu) << 16);
            for (uint32_t k = 0; k < 4; ++k)
            {
                record.m_parameterBuffers[k] = captures[k];
            }
            record.m_inUseList = list;
            record.m_indexData = indices;
            record.m_elementCount = elementCount;
            // Instanced only when an instanced stream was bound from the instance segment.
            if (resolution.m_instanceCount != 0)
            {
                command->setID(RENDERCOMMAND_DRAW_INSTANCED);
                command->setArgument(14, resolution.m_instanceCount);
            }
            else
            {
                command->setID(RENDERCOMMAND_DRAW);
            }
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
