// The segment packet: sized and built on the recording thread, run on the
// render thread.
#include <cstring>

#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "rendering/PlinthPreprocessRingBuffer.h"

namespace Plinth::PDynamicGeometry
{

namespace
{

// Unit name passed with every error this file reports.
constexpr const char* kUnit = "DynamicGeometry\\PlinthModifierNetwork";

// The fixed part and the set-up offsets, padded to 16 bytes.
constexpr uint64_t HeaderBytes(uint64_t modifiers)
{
    // Two bytes per modifier hold its uint16 set-up offset. For example, three modifiers add 6
    // bytes to the fixed part, and the sum is rounded up to the next multiple of 16.
    return AlignUp<uint64_t>(kSegmentPacketFixedSize + 2 * modifiers, 16);
}

// Bytes of modifier index's set-up area: a header set-up function takes a
// 16-byte head in front of its data.
uint64_t SetupAreaBytes(const PModifier* modifier, PModifierSetupContext* context,
                        uint8_t* destination)
{
    // Called once with a null destination to measure, from computeInfoPacketSize, and once with
    // the packet's area to write, from buildInfoPacket. Both calls must give the same size for the
    // areas to fit the block that was sized.
    if (modifier == nullptr)
    {
        return 0;
    }
    if (modifier->m_headerSetupFunction != nullptr)
    {
        // When measuring, the header function still gets a 16-byte head to write into.
        alignas(16) uint8_t scratchHead[16] = {};
        uint8_t* head = destination != nullptr ? destination : scratchHead;
        uint8_t* data = destination != nullptr ? destination + 16 : nullptr;
        // For example, a header function that returns 20 takes 16 + 32 = 48 bytes.
        return 16 + AlignUp<uint64_t>(modifier->m_headerSetupFunction(data, context, head), 16);
    }
    // A header set-up function takes precedence; the plain one is used only when there is none.
    if (modifier->m_setupFunction != nullptr)
    {
        return AlignUp<uint64_t>(modifier->m_setupFunction(destination, context), 16);
    }
    // A modifier with no set-up function gets no area, so the next modifier's offset equals this
    // one's.
    return 0;
}

}  // namespace

// Adds the header, each modifier's padded set-up area and one pointer per output for the output
// table, which buildInfoPacket places after the last area.
uint32_t PModifierNetwork::computeInfoPacketSize(PModifierSetupContext* context) const
{
    const uint32_t modifiers = m_modifiers.getCount();
    // Counted in 64 bits: a hostile network's areas could wrap 32.
    uint64_t size = HeaderBytes(modifiers);
    for (uint32_t i = 0; i < modifiers; ++i)
    {
        // The modifier index is set before each call, so the set-up function can tell which
        // modifier it serves.
        context->m_modifierIndex = i;
        size += SetupAreaBytes(m_modifiers[i].m_modifier, context, nullptr);
    }
    size += uint64_t(sizeof(uint8_t*)) * m_outputs.getCount();
    if (size > kMaximumSegmentPacketSize)
    {
        PLINTH_REPORT_ERROR(kUnit,
                            "Plinth::PDynamicGeometry::PModifierNetwork::computeInfoPacketSize",
                            "A segment packet of %llu bytes does not fit its 16-bit offsets",
                            static_cast<unsigned long long>(size));
        // A size of 0 signals the overflow; getPreprocessDataSize passes it on unchanged.
        return 0;
    }
    return uint32_t(size);
}

PResult PModifierNetwork::buildInfoPacket(PRendering::PPreprocessRingBufferBlock* block,
                                          PModifierSetupContext* context) const
{
    auto* packet = static_cast<PModifierNetworkSegmentPacket*>(block->getData());
    packet->m_infoPacket = m_infoPacket;
    packet->m_infoPacketSize = m_infoPacket != nullptr ? uint16_t(m_infoPacket->m_size) : 0;
    packet->m_inputListSize = 0;
    packet->m_inputList = nullptr;
    PModifierNetworkInstance* instance = context->m_networkInstance;
    if (instance != nullptr)
    {
        // Kernels read their state at an offset from this base, which is the start of the
        // instance's persistent-state array.
        packet->m_persistentStateBase =
            reinterpret_cast<uint8_t*>(instance->m_persistentState.getElements());
        packet->m_persistentStateSize = uint16_t(m_totalPersistentStateSize);
    }
    else
    {
        packet->m_persistentStateBase = nullptr;
        packet->m_persistentStateSize = 0;
    }
    packet->m_elementCount = 0;
    packet->m_completionValue = 0;
    packet->m_completionAddress = nullptr;
    // Lets executeInfoPacket clear the block's busy flag once the run ends.
    packet->m_busyWord = &block->m_busy;

    const uint32_t modifiers = m_modifiers.getCount();
    uint16_t* offsets = packet->m_setupOffsets;
    uint64_t offset = HeaderBytes(modifiers);
    for (uint32_t i = 0; i < modifiers; ++i)
    {
        // Offsets are measured from the packet's start and fit 16 bits because
        // computeInfoPacketSize capped the total size.
        offsets[i] = uint16_t(offset);
        context->m_modifierIndex = i;
        offset += SetupAreaBytes(m_modifiers[i].m_modifier, context, packet->getBytes() + offset);
    }
    // Unused offset slots in the header's padding are set to 0xFFFF.
    for (uint64_t i = modifiers; kSegmentPacketFixedSize + 2 * i < HeaderBytes(modifiers); ++i)
    {
        offsets[i] = 0xFFFF;
    }
    // The output table starts right after the last set-up area, matching the order of the size
    // sum.
    packet->m_outputTableOffset = uint16_t(offset);
    // Every output starts null, meaning kept in scratch, until processSegmentInto routes it to a
    // block.
    std::memset(packet->getOutputTable(), 0, sizeof(uint8_t*) * m_outputs.getCount());
    return PE_NO_ERROR;
}

PRendering::PPreprocessRingBufferBlock* PModifierNetwork::executeInfoPacket(
    PRendering::PPreprocessRingBufferBlock* block)
{
    // Runs the packet's kernels over the segment's elements in batches inside a scratch block and
    // copies the routed outputs to their destinations. On every path it then stores the completion
    // value, clears the busy word and returns the block.
    auto* packet = static_cast<PModifierNetworkSegmentPacket*>(block->getData());
    const PModifierNetworkInfoPacket* info = packet->m_infoPacket;
    uint8_t* scratch = nullptr;
    uint32_t batchSize = 0;
    uint32_t remaining = packet->m_elementCount;
    // Scratch is allocated only when there is work: an info packet, an input list when there are
    // inputs, and a non-zero element count.
    if (info != nullptr && (info->m_inputCount == 0 || packet->m_inputList != nullptr) &&
        remaining != 0)
    {
        // The cursor tables of the run follow the scratch in the same block.
        const size_t tables =
            sizeof(uint8_t*) * (2 * size_t(info->m_inputCount) + 2 * size_t(info->m_outputCount));
        scratch = static_cast<uint8_t*>(AllocateAligned(kModifierScratchSize + tables, 16));
        if (scratch == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit,
                                "Plinth::PDynamicGeometry::PModifierNetwork::executeInfoPacket",
                                "No memory for the %u-byte scratch block; the segment is left "
                                "as it was",
                                kModifierScratchSize);
            // After a failed allocation no kernel runs, but completion is still signalled below.
            remaining = 0;
        }
    }
    if (scratch != nullptr)
    {
        const uint32_t inputCount = info->m_inputCount;
        const uint32_t outputCount = info->m_outputCount;
        const PModifierNetworkInfoPacket_ModifierCode* codes = info->getCodes();
        const PModifierNetworkInfoPacket_ModifierInstance* instances = info->getInstances();
        const PModifierNetworkInfoPacket_Buffer* sizes = info->getBuffers();
        uint8_t** destinations = packet->getOutputTable();

        uint64_t internalBytes = 0;
        uint64_t externalBytes = 0;
        // Inputs and routed outputs each count twice per element and internal outputs once. For
        // example, inputs of 12 and 12 bytes, a 16-byte routed output and an 8-byte internal
        // output give a cost of 88 bytes.
        for (uint32_t b = 0; b < inputCount; ++b)
        {
            externalBytes += sizes[b].m_elementSize;
        }
        for (uint32_t o = 0; o < outputCount; ++o)
        {
            (destinations[o] != nullptr ? externalBytes : internalBytes) +=
                sizes[inputCount + o].m_elementSize;
        }
        const uint64_t cost = internalBytes + 2 * externalBytes;
        // The quotient is rounded down to a multiple of 8, so a quotient of 11 gives a batch of 8.
        // A cost above an eighth of the scratch size gives 0.
        batchSize = cost != 0 ? uint32_t(kModifierScratchSize / cost) & ~7u : 0;
        if (batchSize == 0)
        {
            // Refused when the network loaded; a network built otherwise
            // that leaves no batch runs nothing rather than loop.
            remaining = 0;
        }

        // Batch buffers: internal outputs from the scratch's start, external
        // ones after room for the inputs' share.
        uint8_t** outputBuffers = reinterpret_cast<uint8_t**>(scratch + kModifierScratchSize);
        // Four pointer tables follow the scratch: the output buffers, the write cursors, the read
        // cursors and the batch inputs.
        uint8_t** writeCursors = outputBuffers + outputCount;
        const uint8_t** readCursors = const_cast<const uint8_t**>(writeCursors + outputCount);
        const uint8_t** batchInputs = readCursors + inputCount;
        uint64_t internalCursor = 0;
        // Routed outputs start after batchSize times (internal + external) bytes, which covers the
        // internal outputs plus the inputs' share.
        uint64_t externalCursor = uint64_t(batchSize) * (internalBytes + externalBytes);
        for (uint32_t o = 0; o < outputCount && batchSize != 0; ++o)
        {
            const uint32_t size = sizes[inputCount + o].m_elementSize;
            uint64_t& cursor = destinations[o] != nullptr ? externalCursor : internalCursor;
            outputBuffers[o] = scratch + cursor;
            writeCursors[o] = destinations[o];
            cursor += uint64_t(batchSize) * size;
        }
        for (uint32_t b = 0; b < inputCount; ++b)
        {
            // Each read cursor starts at the base of its input stream.
            readCursors[b] = packet->m_inputList[b];
        }

        while (remaining != 0)
        {
            // The last batch may be short; for example, 100 elements in batches of 48 run as 48,
            // 48 and 4.
            const uint32_t count = remaining < batchSize ? remaining : batchSize;
            remaining -= count;
            for (uint32_t b = 0; b < inputCount; ++b)
            {
                batchInputs[b] = readCursors[b];
                readCursors[b] += uint64_t(count) * sizes[b].m_elementSize;
            }
            for (uint32_t k = 0; k < info->m_modifierInstanceCount; ++k)
            {
                const PModifierNetworkInfoPacket_ModifierInstance& instance = instances[k];
                const PModifierNetworkInfoPacket_ModifierCode& code = codes[instance.m_codeIndex];
                const void* inputs[kMaximumKernelStreams] = {};
                void* outputs[kMaximumKernelStreams] = {};
                uint32_t index = 0;
                for (uint32_t c = 0; c < code.m_inputCount; ++c)
                {
                    // One index array lists the inputs and then the outputs. Values below
                    // inputCount name network inputs, and higher values name output buffers, so a
                    // kernel can read an earlier modifier's output for the same batch.
                    const uint32_t buffer = instance.m_inputOutputIndices[index++];
                    inputs[c] = buffer < inputCount ? static_cast<const void*>(batchInputs[buffer])
                                                    : outputBuffers[buffer - inputCount];
                }
                for (uint32_t c = 0; c < code.m_outputCount; ++c)
                {
                    outputs[c] = outputBuffers[instance.m_inputOutputIndices[index++] - inputCount];
                }
                // Each modifier instance's state sits at its own offset from the packet's
                // persistent-state base.
                const PModifierKernelState state = {packet->m_persistentStateBase +
                                                    instance.m_persistentStateOffset};
                code.m_modifier->m_kernelFunction(packet->getBytes() + packet->m_setupOffsets[k],
                                                  count, inputs, outputs, &state);
            }
            // After all kernels of a batch have run, each routed output is copied from scratch to
            // its destination and its write cursor advances by the bytes copied.
            for (uint32_t o = 0; o < outputCount; ++o)
            {
                if (writeCursors[o] != nullptr)
                {
                    const size_t bytes = size_t(count) * sizes[inputCount + o].m_elementSize;
                    std::memcpy(writeCursors[o], outputBuffers[o], bytes);
                    writeCursors[o] += bytes;
                }
            }
        }
    }
    if (packet->m_completionAddress != nullptr)
    {
        // The release store pairs with the acquire load in waitForSegment.
        std::atomic_ref<uint32_t>(*packet->m_completionAddress)
            .store(packet->m_completionValue, std::memory_order_release);
    }
    // The busy word is cleared after the completion store.
    packet->m_busyWord->store(0, std::memory_order_release);
    Free(scratch);
    return block;
}

}  // namespace Plinth::PDynamicGeometry
