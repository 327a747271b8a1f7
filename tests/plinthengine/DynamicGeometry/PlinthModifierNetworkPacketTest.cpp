// Segment packets: their size and layout, the batches a run cuts its elements
// into, what it copies out and how it signals completion; and the load-time
// check of info packets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "PlinthError.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;
using Plinth::PRendering::PPreprocessRingBufferBlock;

namespace
{

// What the test modifiers' functions answer and saw.
uint32_t g_setupBytes = 0;
// The count passed to each kernel call, in call order.
std::vector<uint32_t> g_counts;

// With a null destination it only reports the size of its area. Otherwise it fills that many bytes
// with 0xAB, so the tests can see that the area was written.
uint32_t TestSetup(void* destination, PModifierSetupContext*)
{
    if (destination != nullptr)
    {
        std::memset(destination, 0xAB, g_setupBytes);
    }
    return g_setupBytes;
}

uint32_t TestHeaderSetup(void*, PModifierSetupContext*, void*)
{
    return 0;
}

// Copies its one input of 20-byte elements to its one output.
void CopyKernel(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                const PModifierKernelState*)
{
    // Each call copies count 20-byte elements from input 0 to output 0.
    g_counts.push_back(count);
    std::memcpy(outputs[0], inputs[0], size_t(count) * 20);
}

// A ring block with room for bytes of packet.
struct Block
{
    // Storage comes in 16-byte chunks sized to hold the ring-block header plus the requested
    // bytes, with one spare chunk for the division's remainder. m_busy starts at 1 so the tests
    // can see a run clear it.
    explicit Block(size_t bytes) : storage((sizeof(PPreprocessRingBufferBlock) + bytes) / 16 + 1)
    {
        block = new (storage.data()) PPreprocessRingBufferBlock();
        block->m_busy.store(1);
    }

    PModifierNetworkSegmentPacket& packet()
    {
        // The segment packet is built in the block's data area.
        return *static_cast<PModifierNetworkSegmentPacket*>(block->getData());
    }

    struct alignas(16) Chunk
    {
        uint8_t bytes[16];
    };
    std::vector<Chunk> storage;
    PPreprocessRingBufferBlock* block;
};

void CopyBytes(void* destination, const void* source, size_t bytes)
{
    // Skips memcpy for empty vectors, whose data() may be null, because memcpy takes no null
    // pointer even for zero bytes.
    if (bytes != 0)
    {
        std::memcpy(destination, source, bytes);
    }
}

// An info packet in a block of its own: codes, instances and element sizes.
struct InfoPacket
{
    // Chunks: 2 for the 32-byte header, 2 for each 32-byte code and instance record, and sizes/8
    // for the 16-bit sizes (8 per chunk), plus one. Example: 1 code, 2 instances and 3 sizes give
    // 2+2+4+0+1 = 9 chunks, or 144 bytes.
    InfoPacket(std::vector<PModifierNetworkInfoPacket_ModifierCode> codes,
               std::vector<PModifierNetworkInfoPacket_ModifierInstance> instances,
               uint16_t inputCount, std::vector<uint16_t> sizes)
        : storage(2 + codes.size() * 2 + instances.size() * 2 + sizes.size() / 8 + 1)
    {
        packet = new (storage.data()) PModifierNetworkInfoPacket();
        // The header is zeroed so fields the tests leave unset hold no garbage for validate to
        // read.
        std::memset(static_cast<void*>(packet), 0, sizeof(*packet));
        packet->m_modifierCodeCount = uint32_t(codes.size());
        packet->m_modifierInstanceCount = uint32_t(instances.size());
        packet->m_inputCount = inputCount;
        // The output count is every size beyond the inputs: 3 sizes with 1 input give 2 outputs.
        packet->m_outputCount = uint16_t(sizes.size() - inputCount);
        // 0x12345 does not fit 16 bits; the run test sees only 0x2345 of it in the segment packet.
        packet->m_size = 0x12345;
        // getCodes, getInstances and getBuffers find their arrays from the counts set above, so
        // the counts must be set before these copies.
        CopyBytes(static_cast<void*>(
                      const_cast<PModifierNetworkInfoPacket_ModifierCode*>(packet->getCodes())),
                  static_cast<const void*>(codes.data()), codes.size() * 32);
        CopyBytes(static_cast<void*>(const_cast<PModifierNetworkInfoPacket_ModifierInstance*>(
                      packet->getInstances())),
                  static_cast<const void*>(instances.data()), instances.size() * 32);
        CopyBytes(static_cast<void*>(
                      const_cast<PModifierNetworkInfoPacket_Buffer*>(packet->getBuffers())),
                  sizes.data(), sizes.size() * 2);
    }

    // The storage's full size is what validate is told the block holds; hostile rows subtract from
    // it.
    uint64_t bytes() const { return storage.size() * 16; }

    struct alignas(16) Chunk
    {
        uint8_t bytes[16];
    };
    std::vector<Chunk> storage;
    PModifierNetworkInfoPacket* packet;
};

// Takes the stream counts from the modifier, so validate's stream-count check passes unless a row
// changes them.
PModifierNetworkInfoPacket_ModifierCode Code(PModifier* modifier)
{
    PModifierNetworkInfoPacket_ModifierCode code;
    code.m_modifier = modifier;
    code.m_inputCount = modifier->m_inputs.getCount();
    code.m_outputCount = modifier->m_outputs.getCount();
    return code;
}

// The record is zeroed, then given its code index and its buffer indices, inputs first then
// outputs.
PModifierNetworkInfoPacket_ModifierInstance Instance(uint8_t code, std::vector<uint8_t> buffers)
{
    PModifierNetworkInfoPacket_ModifierInstance instance;
    std::memset(static_cast<void*>(&instance), 0, sizeof(instance));
    instance.m_codeIndex = code;
    std::memcpy(instance.m_inputOutputIndices, buffers.data(), buffers.size());
    return instance;
}

class ModifierNetworkPacketTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The setup size and the kernel counts are globals shared by every test, so each test
        // starts from 0 and an empty list.
        g_setupBytes = 0;
        g_counts.clear();
    }

    // A network of count modifiers of the given one and outputs outputs.
    void shape(PModifier* modifier, uint32_t count, uint32_t outputs)
    {
        network.m_modifiers.resize(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            network.m_modifiers[i].m_modifier = modifier;
        }
        network.m_outputs.resize(outputs);
    }

    // Formats of no known size: any element size passes.
    PModifierStreamFormat formats[2] = {{nullptr, PTYPEID_UNSET, 0}, {nullptr, PTYPEID_UNSET, 0}};
    // One input and one output, both of unknown format, with TestSetup for the set-up area and
    // CopyKernel for the run.
    PModifier copy{"TestCopy", &TestSetup, &CopyKernel, 1, 1, formats, formats + 1};
    PModifierNetwork network;
    PModifierSetupContext context = {};
};

TEST_F(ModifierNetworkPacketTest, SizesFollowTheModifierCountAndTheSetUpAreas)
{
    struct Row
    {
        uint32_t modifiers;
        uint32_t outputs;
        uint32_t setupBytes;
        uint32_t size;
    };
    // The fixed part is 56 bytes, then 2 per set-up offset, padded to 16;
    // each area rounded up to 16; 8 bytes per output.
    const Row rows[] = {
        {0, 3, 0, 64 + 24}, {4, 0, 0, 64},      {5, 0, 0, 80},           {12, 0, 0, 80},
        {13, 0, 0, 96},     {1, 0, 1, 64 + 16}, {2, 1, 17, 64 + 64 + 8},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.modifiers);
        g_setupBytes = row.setupBytes;
        shape(&copy, row.modifiers, row.outputs);
        EXPECT_EQ(network.computeInfoPacketSize(&context), row.size);
    }
    // A header set-up function returning 0 keeps its 16-byte head.
    copy.m_headerSetupFunction = &TestHeaderSetup;
    shape(&copy, 1, 0);
    EXPECT_EQ(network.computeInfoPacketSize(&context), 64u + 16);
}

TEST_F(ModifierNetworkPacketTest, APacketPastItsSixteenBitOffsetsGetsNoBlock)
{
    // 0x10000 areas of 0xFFFF0 bytes each wrap a 32-bit count; counted in 64
    // bits the size is refused.
    g_setupBytes = 0xFFFF0;
    // 0x1000 areas of 0xFFFF0 bytes sum to 0xFFFF0000. The head of 56 + 2 × 4096 bytes, padded to
    // 8,256, pushes the total past 2^32, where a 32-bit sum would wrap to a plausible 8,256.
    shape(&copy, 0x1000, 0);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(network.computeInfoPacketSize(&context), 0u);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "does not fit its 16-bit offsets"));
}

TEST_F(ModifierNetworkPacketTest, TheBuildLaysOutOffsetsAreasAndTheOutputTable)
{
    g_setupBytes = 20;
    shape(&copy, 3, 2);
    const uint32_t size = network.computeInfoPacketSize(&context);
    // Three 20-byte areas round to 32 each, and two outputs take 8 bytes each: 64 + 96 + 16 = 176.
    ASSERT_EQ(size, 64u + 3 * 32 + 16);
    Block block(size);
    ASSERT_EQ(network.buildInfoPacket(block.block, &context), PE_NO_ERROR);
    PModifierNetworkSegmentPacket& packet = block.packet();
    // The areas follow the 64-byte head at 32-byte steps, and the slot past the last of the three
    // modifiers reads 0xFFFF.
    EXPECT_EQ(packet.m_setupOffsets[0], 64);
    EXPECT_EQ(packet.m_setupOffsets[1], 96);
    EXPECT_EQ(packet.m_setupOffsets[2], 128);
    EXPECT_EQ(packet.m_setupOffsets[3], 0xFFFF);
    // The output table follows the last area at 128 + 32 = 160, and its entries stay null until
    // the caller fills them.
    EXPECT_EQ(packet.m_outputTableOffset, 160);
    EXPECT_EQ(packet.getOutputTable()[0], nullptr);
    EXPECT_EQ(packet.getOutputTable()[1], nullptr);
    // Byte 64 shows that TestSetup filled the first area when given a destination.
    EXPECT_EQ(packet.getBytes()[64], 0xAB);
    EXPECT_EQ(packet.m_busyWord, &block.block->m_busy);
    EXPECT_EQ(packet.m_persistentStateBase, nullptr);
    // The context is left at the index of the last modifier set up.
    EXPECT_EQ(context.m_modifierIndex, 2u);
}

TEST_F(ModifierNetworkPacketTest, ARunStreamsItsElementsInBatchesAndCopiesOnlyExternalOutputs)
{
    // Input 0 (20 bytes) -> output 1 (internal) -> output 0 (copied out):
    // 2 x 20 + 20 + 2 x 20 = 100 bytes per element, batches of 2,616.
    InfoPacket info({Code(&copy)}, {Instance(0, {0, 2}), Instance(0, {2, 1})}, 1, {20, 20, 20});
    const char* reason = "";
    ASSERT_TRUE(info.packet->validate(info.bytes(), &reason)) << reason;
    shape(&copy, 2, 2);
    network.m_infoPacket = info.packet;
    const uint32_t size = network.computeInfoPacketSize(&context);
    Block block(size);
    network.buildInfoPacket(block.block, &context);
    // The segment packet keeps the info packet's size in 16 bits: 0x12345 becomes 0x2345.
    EXPECT_EQ(block.packet().m_infoPacketSize, 0x2345);

    const uint32_t elements = 10000;
    std::vector<uint8_t> input(size_t(elements) * 20);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // The bytes vary along the input, so a batch copied to the wrong place would show in the
        // comparison.
        input[i] = uint8_t(i * 7 + i / 251);
    }
    std::vector<uint8_t> output(input.size(), 0);
    const uint8_t* inputs[] = {input.data()};
    PModifierNetworkSegmentPacket& packet = block.packet();
    packet.m_inputList = inputs;
    packet.m_elementCount = elements;
    packet.getOutputTable()[0] = output.data();
    // 5 becomes 7 only if the run stores the completion value.
    uint32_t completion = 5;
    packet.m_completionAddress = &completion;
    packet.m_completionValue = 7;

    EXPECT_EQ(PModifierNetwork::executeInfoPacket(block.block), block.block);
    // 10,000 elements make three batches of 2,616 and a last one of 2,152. Each batch calls
    // instance 0 and then instance 1, so every count appears twice in a row.
    EXPECT_EQ(g_counts, (std::vector<uint32_t>{2616, 2616, 2616, 2616, 2616, 2616, 2152, 2152}));
    EXPECT_EQ(output, input);
    EXPECT_EQ(completion, 7u);
    // The run frees the block by clearing the busy word that buildInfoPacket recorded.
    EXPECT_EQ(block.block->m_busy.load(), 0u);
}

TEST_F(ModifierNetworkPacketTest, ARunOfNoElementsStillSignalsAndFreesTheBlock)
{
    // m_elementCount is left as buildInfoPacket wrote it, so the run has no elements to stream.
    InfoPacket info({Code(&copy)}, {Instance(0, {0, 1})}, 1, {20, 20});
    shape(&copy, 1, 1);
    network.m_infoPacket = info.packet;
    Block block(network.computeInfoPacketSize(&context));
    network.buildInfoPacket(block.block, &context);
    uint32_t completion = 1;
    block.packet().m_completionAddress = &completion;
    block.packet().m_completionValue = 0;
    PModifierNetwork::executeInfoPacket(block.block);
    EXPECT_TRUE(g_counts.empty());
    // No kernel ran, yet the completion value was still stored and the block released.
    EXPECT_EQ(completion, 0u);
    EXPECT_EQ(block.block->m_busy.load(), 0u);
}

TEST_F(ModifierNetworkPacketTest, HostileInfoPacketsAreRefused)
{
    PModifierStreamFormat skinFormats[2] = {{nullptr, 2, 0}, {nullptr, 2, 0}};
    // Unlike copy, this modifier's formats carry a data type, so its element sizes are checked.
    PModifier typed{"TestTyped", &TestSetup, &CopyKernel, 1, 1, skinFormats, skinFormats + 1};
    struct Row
    {
        const char* what;
        InfoPacket info;
        uint64_t bytesLess;
        const char* reason;
    };
    auto badCode = Code(&copy);
    badCode.m_inputCount = 17;
    auto noModifier = Code(&copy);
    noModifier.m_modifier = nullptr;
    std::vector<Row> rows;
    // The packet's 80 bytes less 64 leave 16, too few for the header and the code record.
    rows.push_back({"records past the block", InfoPacket({Code(&copy)}, {}, 1, {20, 20}), 64,
                    "run past the packet"});
    rows.push_back({"no modifier", InfoPacket({noModifier}, {}, 0, {}), 0, "names no modifier"});
    // The code claims 17 inputs where the modifier has 1.
    rows.push_back({"stream counts", InfoPacket({badCode}, {}, 0, {}), 0, "stream counts"});
    rows.push_back({"code index", InfoPacket({Code(&copy)}, {Instance(1, {0, 1})}, 1, {20, 20}), 0,
                    "code past the codes"});
    // Buffer 5 lies past the 2 buffers.
    rows.push_back({"buffer index", InfoPacket({Code(&copy)}, {Instance(0, {5, 1})}, 1, {20, 20}),
                    0, "buffer out of range"});
    // Output index 0 is below the input count 1, so it lands on the input.
    rows.push_back({"output into an input",
                    InfoPacket({Code(&copy)}, {Instance(0, {0, 0})}, 1, {20, 20}), 0,
                    "buffer out of range"});
    rows.push_back({"element size", InfoPacket({Code(&typed)}, {Instance(0, {0, 1})}, 1, {12, 8}),
                    0, "element size differs"});
    // A 20,000-byte input element leaves no room for a batch of 8 elements; zero-sized elements
    // are refused with the same reason.
    rows.push_back({"cost", InfoPacket({Code(&copy)}, {Instance(0, {0, 1})}, 1, {20000, 20}), 0,
                    "no batch of 8"});
    rows.push_back({"zero cost", InfoPacket({Code(&copy)}, {Instance(0, {0, 1})}, 1, {0, 0}), 0,
                    "no batch of 8"});
    for (Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const char* reason = "";
        // The block size passed in, not m_size, bounds the check, and reason names the first
        // failure found.
        EXPECT_FALSE(row.info.packet->validate(row.info.bytes() - row.bytesLess, &reason));
        EXPECT_NE(std::string(reason).find(row.reason), std::string::npos) << reason;
    }
    // Counts whose records would need more than 4 GB are refused, not wrapped.
    InfoPacket huge({}, {}, 0, {});
    // 0xFFFFFFFF records of 32 bytes each overflow 32 bits, so the check must count in a wider
    // type.
    huge.packet->m_modifierCodeCount = 0xFFFFFFFF;
    huge.packet->m_modifierInstanceCount = 0xFFFFFFFF;
    const char* reason = "";
    EXPECT_FALSE(huge.packet->validate(huge.bytes(), &reason));
}

}  // namespace
