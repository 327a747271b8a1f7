// Modifier networks: the reflected description of how one mesh segment's
// vertex streams are rebuilt on the processor (modifier instances wired to the
// network's input streams and output buffers), the network's compiled plan
// (the info packet, a header class), and the per-draw segment packet that a
// network sizes and builds while a draw is recorded and runs on the render
// thread before the draw is played back.
//
// Networks and info packets come from asset files and scripts only; a loaded
// network is checked once after loading (FixInstancesAfterLoading) so that no
// kernel ever reads or writes past a stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "DynamicGeometry/PlinthModifier.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"

namespace Plinth
{
class PClassDescriptor;
class PInstanceList;
class PIChildClassVisitor;
}  // namespace Plinth

namespace Plinth::PGeometry
{
struct PDynamicDataBlock;
struct PVertexStream;
}  // namespace Plinth::PGeometry

namespace Plinth::PRendering
{
struct PPreprocessRingBufferBlock;
class PModifierNetworkDynamicMeshInstance;
struct PMeshDrawContext;
}  // namespace Plinth::PRendering

namespace Plinth::PDynamicGeometry
{

class PModifierNetworkInstance;

// Where one input of a modifier instance comes from.
struct PRenderStreamInput : public PBase
{
    // Negative: one of the network's input streams, m_stream its id.
    int32_t m_source = -1;
    int32_t m_stream = -1;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One input stream or output of a network.
struct PModifierNetworkBuffer : public PBase
{
    PGeometry::PRenderDataType* m_type = nullptr;
    uint32_t m_modifier = 0;
    uint32_t m_stream = 0;
    uint32_t m_elementSize = 0;
    // For an input stream: the morph weight slot that scales it.
    uint32_t m_info = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One modifier instance of a network.
struct PModifierAndInputs : public PBase
{
    PModifier* m_modifier = nullptr;
    uint32_t m_persistentStateOffset = 0;
    uint32_t m_stateBlockOffset = 0;
    // One per input of the modifier, in its input order.
    PArray<PRenderStreamInput, 4> m_inputs;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One vertex stream of a dynamic data block.
struct PRenderStream : public PBase
{
    PGeometry::PDynamicDataBlock* m_dataBlock = nullptr;
    PGeometry::PVertexStream* m_vertexStream = nullptr;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Info packet records, 16-byte aligned after the 32-byte packet header.
struct alignas(16) PModifierNetworkInfoPacket_ModifierCode : public PBase
{
    PModifier* m_modifier = nullptr;
    // At most kMaximumKernelStreams each, at most kMaximumWiredStreams in all.
    uint32_t m_inputCount = 0;
    uint32_t m_outputCount = 0;
    uint8_t m_reserved[32 - sizeof(void*) - 8] = {};

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};
static_assert(sizeof(PModifierNetworkInfoPacket_ModifierCode) == 32);

struct alignas(16) PModifierNetworkInfoPacket_ModifierInstance : public PBase
{
    // Nothing set: loaded objects carry their own values.
    PModifierNetworkInfoPacket_ModifierInstance() {}

    uint32_t m_persistentStateOffset;
    uint32_t m_stateBlockOffset;
    uint8_t m_codeIndex;
    // Buffer indices: the code's inputs, then its outputs.
    uint8_t m_inputOutputIndices[23];

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};
static_assert(sizeof(PModifierNetworkInfoPacket_ModifierInstance) == 32);

struct alignas(2) PModifierNetworkInfoPacket_Buffer : public PBase
{
    PModifierNetworkInfoPacket_Buffer() {}

    uint16_t m_elementSize;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};
static_assert(sizeof(PModifierNetworkInfoPacket_Buffer) == 2);

constexpr uint32_t kMaximumKernelStreams = 16;
constexpr uint32_t kMaximumWiredStreams = 23;
// Per-element bytes of a run (inputs and copied outputs counted twice).
constexpr uint32_t kMaximumElementCost = 32768;

// A network's compiled plan: this 32-byte header, then m_modifierCodeCount
// code records, m_modifierInstanceCount instance records and
// m_inputCount + m_outputCount buffer records (input buffers first), in one
// block. Buffer index b below m_inputCount is input stream b, any other the
// output b - m_inputCount.
struct alignas(16) PModifierNetworkInfoPacket : public PBase
{
    // Counted empty: destroying an object visits the children its counts
    // name, so a built object must name none.
    uint32_t m_size = 0;
    uint32_t m_modifierCodeCount = 0;
    uint32_t m_modifierInstanceCount = 0;
    uint16_t m_inputCount = 0;
    uint16_t m_outputCount = 0;
    int32_t m_streamingStrategy = 0;
    uint32_t m_totalPersistentStateSize = 0;
    uint32_t m_totalStateBlockSize = 0;
    uint32_t m_spuModifierCodeSize = 0;

    const PModifierNetworkInfoPacket_ModifierCode* getCodes() const;
    const PModifierNetworkInfoPacket_ModifierInstance* getInstances() const;
    const PModifierNetworkInfoPacket_Buffer* getBuffers() const;
    // Header and records, counted in 64 bits.
    uint64_t getByteSize() const;

    // Whether the packet is sound for a run when bytes of it are readable:
    // its records fit, every code names a modifier whose stream counts it
    // repeats (within the kernels' limits), every instance names a code and
    // buffers within range (outputs only into output buffers), every buffer
    // wired to a modifier has the element size of its stream format, and the
    // per-element cost is between 1 and kMaximumElementCost. When not, why is
    // written to reason.
    // fromFile: the codes' modifiers must be registered ones, since a
    // damaged file can leave them pointing anywhere.
    bool validate(uint64_t bytes, const char** reason, bool fromFile = false) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // The three record runs, each when its count is not zero.
    static void VisitChildren(PModifierNetworkInfoPacket* packet, PIChildClassVisitor* visitor);
    static uint64_t GetObjectSize(const PModifierNetworkInfoPacket* packet);
    // Refuses (PE_CORRUPT_DATA, reported) a loaded packet that validate rejects.
    static PResult FixInstancesAfterLoading(PInstanceList* list);
};
static_assert(sizeof(PModifierNetworkInfoPacket) == 32);

// What every modifier set-up function receives.
struct PModifierSetupContext
{
    const PRendering::PMeshDrawContext* m_segmentContext;
    PRendering::PModifierNetworkDynamicMeshInstance* m_dynamicMeshInstance;
    // May be null.
    PModifierNetworkInstance* m_networkInstance;
    // The position in the network's m_modifiers of the modifier being set up.
    uint32_t m_modifierIndex;
};

// The per-draw packet in a preprocess ring block, 16 bytes after the block's
// start. The fields keep their order and 16-bit offsets; addresses are native
// pointers, so the fixed part is 56 bytes and the output table holds 8-byte
// entries. After the fixed part: one 16-bit set-up offset per modifier padded
// with 0xFFFF to a 16-byte boundary, the set-up areas (each a multiple of 16
// bytes), then the output table.
struct PModifierNetworkSegmentPacket
{
    const PModifierNetworkInfoPacket* m_infoPacket;
    // One address per input buffer of the info packet (set by the run's caller).
    const uint8_t* const* m_inputList;
    // The network instance's persistent state; null without an instance.
    uint8_t* m_persistentStateBase;
    uint16_t m_infoPacketSize;
    uint16_t m_inputListSize;
    uint16_t m_persistentStateSize;
    uint16_t m_outputTableOffset;
    // Elements to process. The default completion word: the run stores 0.
    uint32_t m_elementCount;
    uint32_t m_completionValue;
    // Null: the run signals nothing.
    uint32_t* m_completionAddress;
    std::atomic<uint32_t>* m_busyWord;
    uint16_t m_setupOffsets[4];

    uint8_t* getBytes() { return reinterpret_cast<uint8_t*>(this); }
    // Entry j: the destination of output j, or null for an output used only
    // inside the network.
    uint8_t** getOutputTable()
    {
        return reinterpret_cast<uint8_t**>(getBytes() + m_outputTableOffset);
    }
};
constexpr uint32_t kSegmentPacketFixedSize = 56;
// A segment packet's offsets are 16-bit.
constexpr uint64_t kMaximumSegmentPacketSize = 0xFFFF;
// The scratch block of one run.
constexpr uint32_t kModifierScratchSize = 0x40000;

class PModifierNetwork : public PBase
{
public:
    PModifierNetwork() = default;

    // The input stream of that id; null (reported) for an id out of range.
    const PModifierNetworkBuffer* getInputStreamDetails(uint32_t id) const;

    // Bytes of the segment packet for the context (not counting the ring
    // block's header), counted in 64 bits; 0 (reported) when the packet
    // would not fit its 16-bit offsets, so no block is reserved.
    uint32_t computeInfoPacketSize(PModifierSetupContext* context) const;
    // Writes the packet into the block, which has room for
    // computeInfoPacketSize's count for the same context; 0.
    PResult buildInfoPacket(PRendering::PPreprocessRingBufferBlock* block,
                            PModifierSetupContext* context) const;
    // Runs a packet whose run fields are set: streams its elements through
    // every instance's kernel in batches, copies the outputs, stores the
    // completion value, clears the busy word. Returns the block.
    static PRendering::PPreprocessRingBufferBlock* executeInfoPacket(
        PRendering::PPreprocessRingBufferBlock* block);

    // Whether the network agrees with its info packet (see the source); why
    // not in reason.
    bool validate(const char** reason) const;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // Refuses (PE_CORRUPT_DATA, reported) a network whose info packet or wiring is unsound.
    static PResult FixInstancesAfterLoading(PInstanceList* list);

    uint32_t m_totalOutputElementSize = 0;
    PArray<PModifierAndInputs, 4> m_modifiers;
    uint32_t m_totalInputCount = 0;
    PArray<PModifierNetworkBuffer, 4> m_inputs;
    PArray<PModifierNetworkBuffer, 4> m_outputs;
    int32_t m_streamingStrategy = 0;
    PModifierNetworkInfoPacket* m_infoPacket = nullptr;
    uint32_t m_totalPersistentStateSize = 0;
    uint32_t m_totalStateBlockSize = 0;
    bool m_isCompiled = false;
    PArray<int32_t, 4> m_inputElementCountSources;
};

// Declares the network classes in the module's order: PRenderStreamInput,
// PModifierNetworkBuffer, PModifierAndInputs, the three info-packet records,
// PModifierNetworkInfoPacket, PModifierNetwork, PRenderStream.
void DeclareModifierNetworkClasses();

}  // namespace Plinth::PDynamicGeometry
