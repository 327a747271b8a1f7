/*
 * Checks and runs modifier-network dynamic meshes one segment at a time. When a cluster loads,
 * FixInstancesAfterLoading passes each segment to CheckSegment, which refuses the list with
 * PE_CORRUPT_DATA if an input stream, a group range or a bone index would go out of bounds. At
 * draw time the instance's prepare fills a setup context, which getPreprocessDataSize and
 * writePreprocessData hand to the network to size and build the segment packet in a ring-buffer
 * block. processSegment and processSegmentWithCounter then use Destinations to resolve where the
 * mapped vertex blocks are, and processSegmentInto fills the packet's output table, input list and
 * element count and executes it. waitForSegment polls the packet's completion word and then
 * releases the block, and SetDataAddressFunction sets the shared address hook that Destinations
 * reads.
 */
#include "DynamicGeometry/PlinthModifierNetworkDynamicMesh.h"

#include <atomic>
#include <new>

#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/gl/PlinthDrawPlaybackGLDynamic.h"
#include "OS/PlinthThread.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scene/PlinthSceneClassDescriptor.h"
#include "rendering/PlinthPreprocessRingBuffer.h"

namespace Plinth::PDynamicGeometry
{

namespace
{

// Unit name passed with every error this file reports.
constexpr const char* kUnit = "DynamicGeometry\\PlinthModifierNetworkDynamicMesh";

// Null: the GL draw back end's, which knows where it mapped the blocks.
PModifierNetworkDynamicMesh::PDataAddressFunction g_dataAddress = nullptr;

// The destinations and byte sizes of the draw's blocks; the block count.
constexpr uint32_t kMaximumBlocks = 16;

// Fills destinations and sizes for at most kMaximumBlocks of the segment's data blocks and returns
// that clamped count. Entries for null blocks, or all entries when vertexBlocks is null, keep the
// values the caller set, which is zero in both callers.
uint32_t Destinations(const PModifierNetworkDynamicMesh& mesh, uint32_t segment,
                      PGeometry::PDataBlockGL** vertexBlocks,
                      uint8_t* (&destinations)[kMaximumBlocks], uint32_t (&sizes)[kMaximumBlocks])
{
    const uint32_t count = mesh.getDataBlockCount(segment);
    // A segment that reports 20 blocks has only its first 16 resolved, and processSegmentInto then
    // skips any output routed to block 16 or higher.
    const uint32_t blocks = count < kMaximumBlocks ? count : kMaximumBlocks;
    // The hook is read on every call, so a function set through SetDataAddressFunction applies
    // from the next segment processed.
    const PModifierNetworkDynamicMesh::PDataAddressFunction address =
        g_dataAddress != nullptr ? g_dataAddress : &PRendering::GetMappedDynamicDataAddress;
    for (uint32_t k = 0; k < blocks && vertexBlocks != nullptr; ++k)
    {
        if (vertexBlocks[k] != nullptr)
        {
            destinations[k] = address(vertexBlocks[k]);
            // An unmapped block gets size 0 as well as a null address, so processSegmentInto never
            // routes an output to it.
            sizes[k] = destinations[k] != nullptr ? vertexBlocks[k]->m_dataSize : 0;
        }
    }
    return blocks;
}

// Whether [address, address + bytes) lies inside what the cluster loaded: one
// instance list's storage (its objects and the data stored after them) or the
// used part of an object buffer.
bool IsLoadedRange(const PCluster& cluster, const uint8_t* address, uint64_t bytes)
{
    // Address of the first byte to test, compared as an integer against each candidate base.
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    const auto inside = [&](const uint8_t* base, uint64_t size)
    {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(base);
        // Written as offset <= size and then bytes <= size - offset, so no addition can overflow.
        // For example, base 1000, size 64, address 1048: the offset is 48, so 16 bytes fit and 17
        // do not.
        return base != nullptr && start >= begin && start - begin <= size &&
               bytes <= size - (start - begin);
    };
    // Every instance list of the cluster is tried first, then every object buffer; the first
    // region holding the whole range answers true.
    for (auto* e = cluster.m_instanceLists.first(); e != cluster.m_instanceLists.end();
         e = e->next())
    {
        const PInstanceList* list = e->get();
        if (inside(list->m_storage, list->getSlotBytes() + list->m_extraBytes))
        {
            return true;
        }
    }
    for (const PClusterObjectBuffer* buffer = cluster.getObjectBuffers(); buffer != nullptr;
         buffer = buffer->m_next)
    {
        if (inside(buffer->m_objectArea, buffer->m_used))
        {
            return true;
        }
    }
    return false;
}

// The bytes the packet of an info packet's network can be read from: its
// list's storage when the cluster holds it, else its own records.
uint64_t InfoPacketBytes(const PCluster& cluster, const PModifierNetworkInfoPacket& packet)
{
    // This is the bound passed to packet.validate: the whole storage of the list holding the
    // packet, or the packet's own byte size when no cluster list holds it.
    const PInstanceList* list = cluster.findInstanceList(&packet);
    return list != nullptr ? list->getSlotBytes() + list->m_extraBytes : packet.getByteSize();
}

// Why segment s of the mesh would make a kernel read or write out of bounds;
// null when it would not.
const char* CheckSegment(const PModifierNetworkDynamicMesh& mesh, const PCluster& cluster,
                         uint32_t s)
{
    // The caller's loop keeps s below the count of m_segmentInputs, so this index is in range.
    const PModifierNetworkDynamicMeshSegment& record = mesh.m_segmentInputs.getElements()[s];
    const PModifierNetwork* network = record.m_modifierNetwork;
    // A segment without a network is not computed, so there is nothing to check.
    if (network == nullptr)
    {
        return nullptr;
    }
    const char* reason = nullptr;
    if (network->m_infoPacket == nullptr)
    {
        return "a computed segment's network has no info packet";
    }
    const PModifierNetworkInfoPacket& packet = *network->m_infoPacket;
    // The packet and the network are validated first, because the counts and tables read below
    // come from them; any reason they give is returned unchanged.
    if (!packet.validate(InfoPacketBytes(cluster, packet), &reason) || !network->validate(&reason))
    {
        return reason;
    }
    if (s >= mesh.m_segments.getCount())
    {
        return "a computed segment has no segment description";
    }
    const uint32_t inputCount = packet.m_inputCount;
    // The sums are taken in 64 bits, so a start near the 32-bit maximum cannot wrap back inside
    // the array.
    if (uint64_t(record.m_segmentInputGroupStart) + inputCount >
            mesh.m_modifierNetworkInputs.getCount() ||
        uint64_t(record.m_segmentOutputGroupStart) + network->m_outputs.getCount() >
            mesh.m_modifierNetworkOutputs.getCount())
    {
        return "a segment's input or output group runs past its array";
    }
    const uint32_t elements = mesh.m_segments.getElements()[s].m_elementCount;
    uint8_t* const* inputs =
        mesh.m_modifierNetworkInputs.getElements() + record.m_segmentInputGroupStart;
    const PModifierNetworkInfoPacket_Buffer* sizes = packet.getBuffers();
    for (uint32_t b = 0; b < inputCount; ++b)
    {
        // Each input stream must hold the segment's element count times its element size inside
        // loaded storage; for example, 100 elements of 12 bytes need 1200 bytes. Streams of zero
        // bytes are skipped.
        const uint64_t bytes = uint64_t(elements) * sizes[b].m_elementSize;
        if (bytes != 0 && !IsLoadedRange(cluster, inputs[b], bytes))
        {
            return "an input stream does not hold the segment's elements";
        }
    }
    // Palette indices: every index stream of a skinning kernel must name bones
    // of the segment.
    const PGeometry::PMesh* staticMesh = mesh.m_mesh;
    // With no static mesh or no matching mesh segment, bones is 0, and then any four-byte index
    // stream of a non-empty segment is refused.
    const uint32_t bones = staticMesh != nullptr && s < staticMesh->m_meshSegments.getCount()
                               ? staticMesh->m_meshSegments.getElements()[s].m_skinBones.getCount()
                               : 0;
    const PModifierNetworkInfoPacket_ModifierCode* codes = packet.getCodes();
    const PModifierNetworkInfoPacket_ModifierInstance* instances = packet.getInstances();
    for (uint32_t k = 0; k < packet.m_modifierInstanceCount; ++k)
    {
        const PModifierNetworkInfoPacket_ModifierCode& code = codes[instances[k].m_codeIndex];
        for (uint32_t c = 0; c < code.m_inputCount; ++c)
        {
            // Only inputs typed as four bytes are treated as palette indices, and each of the four
            // bytes is checked as its own index.
            if (code.m_modifier->m_inputs.getElements()[c].m_dataType != kModifierTypeFourBytes)
            {
                continue;
            }
            const uint32_t buffer = instances[k].m_inputOutputIndices[c];
            // Indices written by another modifier inside the network do not exist at load time, so
            // they cannot be checked and are refused.
            if (buffer >= inputCount)
            {
                return "palette indices come from inside the network";
            }
            const uint8_t* indices = inputs[buffer];
            // Ten elements give 40 index bytes, and each of them must be below the segment's bone
            // count.
            for (uint64_t i = 0; i < uint64_t(elements) * 4; ++i)
            {
                if (indices[i] >= bones)
                {
                    return "a vertex names a bone past the segment's bones";
                }
            }
        }
    }
    return nullptr;
}

}  // namespace

// PModifierNetworkDynamicMeshSegment

PClassDescriptor* PModifierNetworkDynamicMeshSegment::GetClassDescriptor()
{
    // Registers the segment record as a concrete class derived from PBase.
    return PRegisterClass<PModifierNetworkDynamicMeshSegment, PClassDescriptorConcrete, PBase>(
        "PModifierNetworkDynamicMeshSegment", 4);
}

void PModifierNetworkDynamicMeshSegment::DeclareMembers()
{
    using Segment = PModifierNetworkDynamicMeshSegment;
    // The descriptor is registered with the type registry, then its members are declared against
    // it, and it is added to the namespace last.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_POINTER_MEMBER(Segment, PModifierNetwork, m_modifierNetwork);
    PLINTH_MEMBER(Segment, uint32_t, m_segmentInputGroupStart);
    PLINTH_MEMBER(Segment, uint32_t, m_segmentOutputGroupStart);
    PLINTH_MEMBER(Segment, uint32_t, m_modifierOutputsAreConsumed);
    descriptor->addToNamespace();
}

// PModifierNetworkDynamicMesh

PModifierNetworkDynamicMesh::PModifierNetworkDynamicMesh(const PModifierNetworkDynamicMesh& source)
{
    *this = source;
}

// Copies the static mesh pointer and every array listed here. Self-assignment does nothing.
PModifierNetworkDynamicMesh& PModifierNetworkDynamicMesh::operator=(
    const PModifierNetworkDynamicMesh& source)
{
    if (this != &source)
    {
        m_mesh = source.m_mesh;
        m_dynamicStreams = source.m_dynamicStreams;
        m_segments = source.m_segments;
        m_modifierNetworkInputs = source.m_modifierNetworkInputs;
        m_modifierNetworkInputRenderStreams = source.m_modifierNetworkInputRenderStreams;
        m_modifierNetworkOutputs = source.m_modifierNetworkOutputs;
        m_segmentInputs = source.m_segmentInputs;
    }
    return *this;
}

// Returns an existing instance unchanged. Otherwise it allocates a one-slot instance list in the
// cluster and constructs the instance in place in that list's storage, bound to this mesh, so the
// cluster's list owns the memory. It returns null when there is no cluster or the allocation
// fails.
PRendering::PDynamicMeshInstance* PModifierNetworkDynamicMesh::createInstance(
    PCluster* cluster, PRendering::PDynamicMeshInstance* existing)
{
    if (existing != nullptr)
    {
        return existing;
    }
    if (cluster == nullptr)
    {
        return nullptr;
    }
    PClassDescriptor* descriptor =
        PRendering::PModifierNetworkDynamicMeshInstance::GetClassDescriptor();
    PInstanceList* list = cluster->allocateInstanceList(1, descriptor, 0);
    if (list == nullptr || list->m_storage == nullptr)
    {
        return nullptr;
    }
    return new (list->m_storage) PRendering::PModifierNetworkDynamicMeshInstance(this);
}

// Completes a packet that buildInfoPacket already laid out in the block, runs it synchronously
// through executeInfoPacket and returns the block as the handle for waitForSegment. It returns
// null without running anything when the segment is out of range, has no network or has no block.
PRendering::PPreprocessRingBufferBlock* PModifierNetworkDynamicMesh::processSegmentInto(
    uint32_t segment, PRendering::PPreprocessRingBufferBlock* block, uint8_t* const* destinations,
    const uint32_t* byteSizes, uint32_t blockCount, uint32_t* completionAddress,
    uint32_t completionValue) const
{
    if (segment >= m_segmentInputs.getCount() || segment >= m_segments.getCount())
    {
        return nullptr;
    }
    const PModifierNetworkDynamicMeshSegment& record = m_segmentInputs.getElements()[segment];
    const PModifierNetwork* network = record.m_modifierNetwork;
    if (network == nullptr || block == nullptr)
    {
        return nullptr;
    }
    auto* packet = static_cast<PModifierNetworkSegmentPacket*>(block->getData());
    const uint32_t elements = m_segments.getElements()[segment].m_elementCount;
    // Without a caller's counter, completion targets the packet's own m_elementCount with value 0,
    // and executeInfoPacket stores that 0 after it has read the count, so waitForSegment sees
    // completion once the run ends.
    packet->m_completionAddress =
        completionAddress != nullptr ? completionAddress : &packet->m_elementCount;
    packet->m_completionValue = completionAddress != nullptr ? completionValue : 0;

    const PModifierNetworkInfoPacket* info = packet->m_infoPacket;
    // The table has one entry per network output; a loaded network's packet
    // has as many.
    const uint32_t outputCount =
        info != nullptr && info->m_outputCount == network->m_outputs.getCount()
            ? info->m_outputCount
            : 0;
    uint8_t** table = packet->getOutputTable();
    // The whole output group must fit the outputs array; otherwise the loop routes none of it.
    const uint64_t outputEnd = uint64_t(record.m_segmentOutputGroupStart) + outputCount;
    for (uint32_t i = 0; i < outputCount && outputEnd <= m_modifierNetworkOutputs.getCount(); ++i)
    {
        // Each entry is an index into destinations; a negative entry keeps that output out of
        // every vertex block.
        const int32_t k =
            m_modifierNetworkOutputs.getElements()[record.m_segmentOutputGroupStart + i];
        if (k < 0 || uint32_t(k) >= blockCount || destinations[k] == nullptr)
        {
            continue;
        }
        // A block too small for every element of the output gets none of it.
        const uint64_t produced =
            uint64_t(elements) * info->getBuffers()[info->m_inputCount + i].m_elementSize;
        // For example, 100 elements of a 16-byte output need 1600 bytes. A 1024-byte block leaves
        // table[i] at the null that buildInfoPacket wrote, so executeInfoPacket keeps that output
        // in scratch.
        if (produced <= byteSizes[k])
        {
            table[i] = destinations[k];
        }
    }
    const uint32_t inputCount = info != nullptr ? info->m_inputCount : 0;
    // Size of the input list in bytes: one pointer per network input.
    packet->m_inputListSize = uint16_t(sizeof(uint8_t*) * inputCount);
    const bool inputsFit = uint64_t(record.m_segmentInputGroupStart) + inputCount <=
                           m_modifierNetworkInputs.getCount();
    packet->m_inputList =
        inputsFit ? m_modifierNetworkInputs.getElements() + record.m_segmentInputGroupStart
                  : nullptr;
    const bool outputsFit = info != nullptr && info->m_outputCount == network->m_outputs.getCount();
    // A zero count makes executeInfoPacket run no kernel, but it still signals completion and
    // clears the busy word.
    packet->m_elementCount = inputsFit && outputsFit ? elements : 0;
    return PModifierNetwork::executeInfoPacket(block);
}

// The returned block, or null, is the handle to pass to waitForSegment. The index block is not
// used.
void* PModifierNetworkDynamicMesh::processSegment(uint32_t segment, void* preprocessBlock,
                                                  PGeometry::PDataBlockGL** vertexBlocks,
                                                  PGeometry::PIndexDataBlockGL*)
{
    uint8_t* destinations[kMaximumBlocks] = {};
    uint32_t sizes[kMaximumBlocks] = {};
    const uint32_t blocks = Destinations(*this, segment, vertexBlocks, destinations, sizes);
    return processSegmentInto(segment,
                              static_cast<PRendering::PPreprocessRingBufferBlock*>(preprocessBlock),
                              destinations, sizes, blocks, nullptr, 0);
}

// The caller's counter becomes the completion address, so executeInfoPacket stores target there
// when the segment is done.
void PModifierNetworkDynamicMesh::processSegmentWithCounter(uint32_t segment, void* preprocessBlock,
                                                            PGeometry::PDataBlockGL** vertexBlocks,
                                                            PGeometry::PIndexDataBlockGL*,
                                                            volatile int32_t* counter,
                                                            int32_t target)
{
    uint8_t* destinations[kMaximumBlocks] = {};
    uint32_t sizes[kMaximumBlocks] = {};
    const uint32_t blocks = Destinations(*this, segment, vertexBlocks, destinations, sizes);
    processSegmentInto(
        segment, static_cast<PRendering::PPreprocessRingBufferBlock*>(preprocessBlock),
        destinations, sizes, blocks,
        const_cast<uint32_t*>(reinterpret_cast<volatile uint32_t*>(counter)), uint32_t(target));
}

// Polls until the packet's completion word holds its completion value, sleeping between checks,
// and then releases the block. A null handle, as processSegment returns for a refused segment, is
// ignored.
void PModifierNetworkDynamicMesh::waitForSegment(void* handle)
{
    if (handle == nullptr)
    {
        return;
    }
    auto* block = static_cast<PRendering::PPreprocessRingBufferBlock*>(handle);
    auto* packet = static_cast<PModifierNetworkSegmentPacket*>(block->getData());
    uint32_t* address = packet->m_completionAddress;
    const uint32_t value = packet->m_completionValue;
    if (address != nullptr)
    {
        // The acquire load pairs with the release store in executeInfoPacket, so the outputs it
        // wrote are visible once the values match.
        while (std::atomic_ref<uint32_t>(*address).load(std::memory_order_acquire) != value)
        {
            PThread::Sleep(1);
        }
    }
    block->release();
}

void PModifierNetworkDynamicMesh::SetDataAddressFunction(PDataAddressFunction function)
{
    // Setting null makes Destinations fall back to PRendering::GetMappedDynamicDataAddress.
    g_dataAddress = function;
}

// Checks every segment of every non-null mesh in the list. The first failing segment is reported
// and ends the call with PE_CORRUPT_DATA, and the remaining segments are not checked.
PResult PModifierNetworkDynamicMesh::FixInstancesAfterLoading(PInstanceList* list)
{
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        PBase* object = list->getObject(i);
        if (object == nullptr)
        {
            continue;
        }
        const auto& mesh = *static_cast<const PModifierNetworkDynamicMesh*>(object);
        for (uint32_t s = 0; s < mesh.m_segmentInputs.getCount(); ++s)
        {
            if (const char* reason = CheckSegment(mesh, *list->m_cluster, s))
            {
                PLINTH_REPORT_ERROR(kUnit,
                                    "Plinth::PDynamicGeometry::PModifierNetworkDynamicMesh::"
                                    "FixInstancesAfterLoading",
                                    "Modifier-network dynamic mesh refused (segment %u): %s", s,
                                    reason);
                return PE_CORRUPT_DATA;
            }
        }
    }
    return PE_NO_ERROR;
}

PClassDescriptor* PModifierNetworkDynamicMesh::GetClassDescriptor()
{
    // Registered with the fixed-after-loading descriptor kind, derived from
    // PGeometry::PDynamicMesh.
    return PRegisterClass<PModifierNetworkDynamicMesh, PClassDescriptorConcreteFixedAfterLoading,
                          PGeometry::PDynamicMesh>("PModifierNetworkDynamicMesh", 4);
}

void PModifierNetworkDynamicMesh::DeclareMembers()
{
    using Mesh = PModifierNetworkDynamicMesh;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_ARRAY_MEMBER(Mesh, uint8_t*, 4, m_modifierNetworkInputs, "PArray<PUInt8 *>");
    PLINTH_ARRAY_MEMBER(Mesh, PRenderStream, 4, m_modifierNetworkInputRenderStreams,
                        "PArray<PRenderStream>");
    PLINTH_ARRAY_MEMBER(Mesh, int32_t, 4, m_modifierNetworkOutputs, "PArray<PInt32>");
    PLINTH_ARRAY_MEMBER(Mesh, PModifierNetworkDynamicMeshSegment, 4, m_segmentInputs,
                        "PArray<PModifierNetworkDynamicMeshSegment>");
    descriptor->addToNamespace();
}

void DeclareModifierNetworkDynamicMeshClasses()
{
    // The segment class, the element type of the mesh's m_segmentInputs array, is declared before
    // the mesh class.
    PModifierNetworkDynamicMeshSegment::GetClassDescriptor()->declare();
    PModifierNetworkDynamicMesh::GetClassDescriptor()->declare();
}

}  // namespace Plinth::PDynamicGeometry

namespace Plinth::PRendering
{

using PDynamicGeometry::PModifierNetwork;
using PDynamicGeometry::PModifierNetworkDynamicMesh;
using PDynamicGeometry::PModifierSetupContext;

// Fills the setup context for the draw context's segment: the segment context, this instance, that
// segment's network instance (null past the array) and a modifier index of 0. It returns the
// segment's network. It returns null when there is no draw context, no mesh or the segment is out
// of range, and in that last case the context is already filled.
const PModifierNetwork* PModifierNetworkDynamicMeshInstance::prepare(
    const void* drawContext, PModifierSetupContext& context) const
{
    const auto* draw = static_cast<const PMeshDrawContext*>(drawContext);
    const auto* mesh = static_cast<const PModifierNetworkDynamicMesh*>(m_dynamicMesh);
    if (draw == nullptr || mesh == nullptr)
    {
        return nullptr;
    }
    const uint32_t s = draw->m_segmentIndex;
    context.m_segmentContext = draw;
    context.m_dynamicMeshInstance = const_cast<PModifierNetworkDynamicMeshInstance*>(this);
    context.m_networkInstance = s < m_modifierNetworkInstances.getCount()
                                    ? m_modifierNetworkInstances.getElements()[s]
                                    : nullptr;
    context.m_modifierIndex = 0;
    if (s >= mesh->m_segmentInputs.getCount())
    {
        return nullptr;
    }
    return mesh->m_segmentInputs.getElements()[s].m_modifierNetwork;
}

uint32_t PModifierNetworkDynamicMeshInstance::getPreprocessDataSize(const void* drawContext) const
{
    PModifierSetupContext context{};
    const PModifierNetwork* network = prepare(drawContext, context);
    // A segment with no network needs no bytes; computeInfoPacketSize also gives 0 for a packet
    // too large for its offsets.
    return network != nullptr ? network->computeInfoPacketSize(&context) : 0;
}

PResult PModifierNetworkDynamicMeshInstance::writePreprocessData(void* block,
                                                                 const void* drawContext) const
{
    PModifierSetupContext context{};
    const PModifierNetwork* network = prepare(drawContext, context);
    // A missing network or block is not an error; nothing is written.
    if (network == nullptr || block == nullptr)
    {
        return PE_NO_ERROR;
    }
    return network->buildInfoPacket(static_cast<PPreprocessRingBufferBlock*>(block), &context);
}

bool PModifierNetworkDynamicMeshInstance::ConstructDefault(void* block)
{
    // The new instance is bound to the mesh class's default object. Without a default object
    // nothing is constructed and false is returned.
    const void* mesh = PModifierNetworkDynamicMesh::GetClassDescriptor()->getDefaultObject();
    if (mesh == nullptr)
    {
        return false;
    }
    new (block) PModifierNetworkDynamicMeshInstance(const_cast<PModifierNetworkDynamicMesh*>(
        static_cast<const PModifierNetworkDynamicMesh*>(mesh)));
    return true;
}

PClassDescriptor* PModifierNetworkDynamicMeshInstance::GetClassDescriptor()
{
    return PRegisterClass<PModifierNetworkDynamicMeshInstance, PClassDescriptorConstructDefault,
                          PDynamicMeshInstance>("PModifierNetworkDynamicMeshInstance", 4);
}

void PModifierNetworkDynamicMeshInstance::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_ARRAY_MEMBER(PModifierNetworkDynamicMeshInstance,
                        PDynamicGeometry::PModifierNetworkInstance*, 4, m_modifierNetworkInstances,
                        "PArray<PModifierNetworkInstance *>");
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
