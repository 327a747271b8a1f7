// The modifier-network dynamic mesh: a skinned segment sized, written and run
// through its network into a draw's memory, equal to the kernel run directly;
// completion and waiting; and meshes whose segments would make a kernel read
// or write past a stream refused with 6 after loading.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "DynamicGeometry/PlinthModifier.h"
#include "DynamicGeometry/PlinthModifierKernels.h"
#include "DynamicGeometry/PlinthModifierNetworkDynamicMesh.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthError.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;
using Plinth::PRendering::PPreprocessRingBufferBlock;

namespace
{

// Checks the modifier-network dynamic mesh against one skinned segment whose three input streams
// sit in the same instance-list storage as the mesh. The fixture builds a static mesh, a compiled
// "SkinVertex" plan and the matching network. It places the mesh in a cluster list and fills the
// streams; direct() gives the reference positions by calling the skinning kernels themselves.
// Tests size and write a ring block with the instance, run the segment into caller or mapped
// memory, then compare with direct() and check the completion fields. A table of single edits must
// each make the loading fix-up fail.
constexpr uint32_t kElements = 10;
constexpr uint32_t kBones = 3;

// Linear search of the built-in modifier table by exact name; returns nullptr when no entry
// matches.
PModifier* Modifier(const char* name)
{
    PModifier* const* modifiers = GetBuiltInModifiers();
    for (uint32_t i = 0; i < kBuiltInModifierCount; ++i)
    {
        if (std::strcmp(modifiers[i]->getName(), name) == 0)
        {
            return modifiers[i];
        }
    }
    return nullptr;
}

// A 16-byte, 16-aligned unit, so a vector of these gives aligned raw memory for packets and ring
// blocks.
struct alignas(16) Chunk
{
    uint8_t bytes[16];
};

// The compiled plan of a "SkinVertex" network: streams of positions (12),
// weights (16) and indices (4), one output of positions (12).
struct SkinVertexPacket
{
    // Seven chunks give 112 bytes, zeroed first so every field not set below reads as zero.
    SkinVertexPacket() : storage(7)
    {
        std::memset(static_cast<void*>(storage.data()), 0, storage.size() * 16);
        packet = reinterpret_cast<PModifierNetworkInfoPacket*>(storage.data());
        packet->m_modifierCodeCount = 1;
        packet->m_modifierInstanceCount = 1;
        packet->m_inputCount = 3;
        packet->m_outputCount = 1;
        auto* code = const_cast<PModifierNetworkInfoPacket_ModifierCode*>(packet->getCodes());
        code->m_modifier = Modifier("SkinVertex");
        code->m_inputCount = 3;
        code->m_outputCount = 1;
        auto* instance =
            const_cast<PModifierNetworkInfoPacket_ModifierInstance*>(packet->getInstances());
        // Slots 0 to 2 are the instance's three inputs and slot 3 its one output.
        const uint8_t wiring[4] = {0, 1, 2, 3};
        std::memcpy(instance->m_inputOutputIndices, wiring, 4);
        // The four element sizes are copied as consecutive 16-bit values over the start of the
        // buffer table: three inputs then the output.
        const uint16_t sizes[4] = {12, 16, 4, 12};
        std::memcpy(static_cast<void*>(
                        const_cast<PModifierNetworkInfoPacket_Buffer*>(packet->getBuffers())),
                    sizes, sizeof(sizes));
    }

    std::vector<Chunk> storage;
    PModifierNetworkInfoPacket* packet;
};

// A loaded-like cluster: the dynamic mesh in a list whose storage also holds
// the segment's input streams, over a static mesh of one skinned segment.
class DynamicMeshTest : public testing::Test
{
protected:
    // 10 elements times 32 bytes gives 320: positions take 120 bytes, weights 160 and indices 40.
    static constexpr uint32_t kStreamBytes = kElements * (12 + 16 + 4);

    void SetUp() override
    {
        m_staticMesh.m_meshSegments.resize(1);
        PGeometry::PMeshSegment& segment = m_staticMesh.m_meshSegments[0];
        segment.m_skinBones.resize(kBones);
        m_staticMesh.m_skeletonMatrices.resize(kBones);
        for (uint16_t b = 0; b < kBones; ++b)
        {
            segment.m_skinBones[b].m_hierarchyMatrixIndex = b;
            // The mapping is reversed, so bone b reads skeleton matrix 2 - b; for example bone 0
            // uses matrix 2, which scales y by 3 and moves by (2, 4, -1).
            segment.m_skinBones[b].m_skeletonMatrixIndex = uint16_t(kBones - 1 - b);
            m_staticMesh.m_skeletonMatrices[b] =
                PMatrix4(PMatrix4::Vector3(1, 0, 0), PMatrix4::Vector3(0, 1 + b, 0),
                         PMatrix4::Vector3(0, 0, 1), PMatrix4::Point3(float(b), 2.0f * b, -1.0f));
        }
        for (uint32_t m = 0; m < 4; ++m)
        {
            // Each world matrix takes x to y and y to -x, doubles z and shifts by 3m in x.
            m_world[m] = PMatrix4(PMatrix4::Vector3(0, 1, 0), PMatrix4::Vector3(-1, 0, 0),
                                  PMatrix4::Vector3(0, 0, 2), PMatrix4::Point3(3.0f * m, 1, 0));
        }

        // The network must agree with the plan (one SkinVertex modifier, one 12-byte output); the
        // refusal table edits exactly these two facts.
        m_network.m_modifiers.resize(1);
        m_network.m_modifiers[0].m_modifier = Modifier("SkinVertex");
        m_network.m_outputs.resize(1);
        m_network.m_outputs[0].m_elementSize = 12;
        m_network.m_infoPacket = m_packet.packet;

        PClassDescriptor* meshClass = PModifierNetworkDynamicMesh::GetClassDescriptor();
        // One mesh slot plus kStreamBytes of extra storage; the streams begin right after the
        // slot's bytes.
        m_list = m_cluster.allocateInstanceList(1, meshClass, kStreamBytes);
        ASSERT_NE(m_list, nullptr);
        m_mesh = new (m_list->m_storage) PModifierNetworkDynamicMesh();
        m_streams = m_list->m_storage + m_list->getSlotBytes();
        auto* positions = reinterpret_cast<float*>(m_streams);
        auto* weights = reinterpret_cast<float*>(m_streams + kElements * 12);
        uint8_t* indices = m_streams + kElements * 28;
        for (uint32_t e = 0; e < kElements; ++e)
        {
            positions[3 * e] = float(e);
            positions[3 * e + 1] = 1.0f - float(e);
            positions[3 * e + 2] = 0.5f * float(e);
            const float w[4] = {0.5f, 0.25f, 0.25f, 0.0f};
            std::memcpy(weights + 4 * e, w, sizeof(w));
            // All indices stay below kBones; element 4, for example, gets 1, 2, 0, 2. The refusal
            // table breaks this on purpose.
            const uint8_t i[4] = {uint8_t(e % kBones), uint8_t((e + 1) % kBones), 0, 2};
            std::memcpy(indices + 4 * e, i, 4);
        }

        m_mesh->m_mesh = &m_staticMesh;
        m_mesh->m_segments.resize(1);
        m_mesh->m_segments[0].m_elementCount = kElements;
        m_mesh->m_segmentInputs.resize(1);
        m_mesh->m_segmentInputs[0].m_modifierNetwork = &m_network;
        m_mesh->m_modifierNetworkInputs.resize(3);
        // The input pointers sit at offsets 0, 120 and 280 into the streams, matching the three
        // stream sizes.
        m_mesh->m_modifierNetworkInputs[0] = m_streams;
        m_mesh->m_modifierNetworkInputs[1] = m_streams + kElements * 12;
        m_mesh->m_modifierNetworkInputs[2] = m_streams + kElements * 28;
        m_mesh->m_modifierNetworkOutputs.resize(1);
        m_mesh->m_modifierNetworkOutputs[0] = 0;

        m_instance = std::make_unique<PRendering::PModifierNetworkDynamicMeshInstance>(m_mesh);
        m_staticMesh.m_defaultPose.resize(3);
        m_draw.m_meshInstance = &m_meshInstance;
        m_draw.m_worldMatrices = m_world;
        m_draw.m_segment = &m_staticMesh.m_meshSegments[0];
        m_draw.m_segmentIndex = 0;
    }

    // Drops the instance before the fixture's members go; the refusal loop also calls this with
    // SetUp to rebuild state for each row.
    void TearDown() override { m_instance.reset(); }

    // The positions the kernel gives when run directly on the streams.
    std::vector<float> direct()
    {
        // Room for three 4x4 float matrices, one per bone, as setupSkinMatrices fills them from
        // the draw context.
        alignas(16) uint8_t palette[kBones * 64];
        PModifierSetupContext context = {&m_draw, nullptr, nullptr, 0};
        setupSkinMatrices(palette, &context);
        // One float more than the 30 positions is allocated and dropped after the run, giving the
        // kernel a spare slot past the last position.
        std::vector<float> out(3 * kElements + 1);
        const void* inputs[] = {m_mesh->m_modifierNetworkInputs[0],
                                m_mesh->m_modifierNetworkInputs[1],
                                m_mesh->m_modifierNetworkInputs[2]};
        void* outputs[] = {out.data()};
        skinVertices(palette, kElements, inputs, outputs, nullptr);
        out.pop_back();
        return out;
    }

    // Runs the loading fix-up over the whole list, which holds the mesh and its streams.
    PResult fix() { return PModifierNetworkDynamicMesh::FixInstancesAfterLoading(m_list); }

    PGeometry::PMesh m_staticMesh;
    PRendering::PMeshInstance m_meshInstance{&m_staticMesh};
    PMatrix4 m_world[4];
    SkinVertexPacket m_packet;
    PModifierNetwork m_network;
    PCluster m_cluster;
    PInstanceList* m_list = nullptr;
    PModifierNetworkDynamicMesh* m_mesh = nullptr;
    uint8_t* m_streams = nullptr;
    std::unique_ptr<PRendering::PModifierNetworkDynamicMeshInstance> m_instance;
    PRendering::PMeshDrawContext m_draw;
};

// A ring block with room for bytes.
struct Block
{
    // For a size of 264 this is 16 + 2 = 18 chunks, or 288 bytes, leaving room for the block
    // header ahead of the data.
    explicit Block(uint32_t bytes) : storage(bytes / 16 + 2)
    {
        block = new (storage.data()) PPreprocessRingBufferBlock();
        // Marked busy as if reserved; a finished run or waitForSegment brings it back to 0.
        block->m_busy.store(1);
    }
    PModifierNetworkSegmentPacket& packet()
    {
        // The segment packet starts at the block's data area.
        return *static_cast<PModifierNetworkSegmentPacket*>(block->getData());
    }
    std::vector<Chunk> storage;
    PPreprocessRingBufferBlock* block;
};

TEST_F(DynamicMeshTest, ASkinnedSegmentRunsIntoTheDrawsMemory)
{
    ASSERT_EQ(fix(), PE_NO_ERROR) << PError::GetLastError();
    const uint32_t size = m_instance->getPreprocessDataSize(&m_draw);
    // 64-byte head, a 3-bone palette, one output entry.
    ASSERT_EQ(size, 64u + kBones * 64 + 8);
    Block block(size);
    ASSERT_EQ(m_instance->writePreprocessData(block.block, &m_draw), PE_NO_ERROR);

    std::vector<float> drawn(3 * kElements, -1.0f);
    uint8_t* destinations[] = {reinterpret_cast<uint8_t*>(drawn.data())};
    const uint32_t sizes[] = {uint32_t(drawn.size() * sizeof(float))};
    // The returned handle is the block itself.
    EXPECT_EQ(m_mesh->processSegmentInto(0, block.block, destinations, sizes, 1, nullptr, 0),
              block.block);
    EXPECT_EQ(drawn, direct());
    // The element count is the completion word: 0 once run.
    EXPECT_EQ(block.packet().m_elementCount, 0u);
    EXPECT_EQ(block.packet().m_completionAddress, &block.packet().m_elementCount);
    EXPECT_EQ(block.block->m_busy.load(), 0u);
    // Re-marking it busy shows that waitForSegment alone clears the flag; a null handle must also
    // be accepted.
    block.block->m_busy.store(1);
    m_mesh->waitForSegment(block.block);
    EXPECT_EQ(block.block->m_busy.load(), 0u);
    m_mesh->waitForSegment(nullptr);
}

TEST_F(DynamicMeshTest, ACounterRunStoresItsTargetAndTooSmallABlockGetsNothing)
{
    Block block(m_instance->getPreprocessDataSize(&m_draw));
    m_instance->writePreprocessData(block.block, &m_draw);
    // 29 floats give 116 bytes, four short of the 120 the positions need, so every value must stay
    // at -1.
    std::vector<float> drawn(3 * kElements - 1, -1.0f);
    uint8_t* destinations[] = {reinterpret_cast<uint8_t*>(drawn.data())};
    const uint32_t sizes[] = {uint32_t(drawn.size() * sizeof(float))};
    uint32_t counter = 5;
    m_mesh->processSegmentInto(0, block.block, destinations, sizes, 1, &counter, 7);
    // The counter gets its target value even though no output was written.
    EXPECT_EQ(counter, 7u);
    EXPECT_EQ(drawn, std::vector<float>(3 * kElements - 1, -1.0f));
    m_mesh->waitForSegment(block.block);
}

// The render thread's form: data blocks whose mapped addresses the back end's
// address function gives.
std::vector<float>* g_mapped = nullptr;

uint8_t* MappedAddress(PGeometry::PDataBlockGL*)
{
    return reinterpret_cast<uint8_t*>(g_mapped->data());
}

TEST_F(DynamicMeshTest, TheRenderThreadsFormWritesWhereTheBlocksAreMapped)
{
    // The segment's one dynamic stream group: positions at offset 0.
    m_mesh->m_dynamicStreams.resize(1);
    m_mesh->m_dynamicStreams[0].m_offset = 0;
    m_mesh->m_segments[0].m_startStreamIndex = 0;
    m_mesh->m_segments[0].m_streamCount = 1;
    // One stream in the segment's range gives one data block.
    ASSERT_EQ(m_mesh->getDataBlockCount(0), 1u);
    Block block(m_instance->getPreprocessDataSize(&m_draw));
    m_instance->writePreprocessData(block.block, &m_draw);

    std::vector<float> drawn(3 * kElements, -1.0f);
    g_mapped = &drawn;
    // The address function is process-wide, so it is cleared straight after the run and other
    // tests do not see it.
    PModifierNetworkDynamicMesh::SetDataAddressFunction(&MappedAddress);
    PGeometry::PDataBlockGL positions;
    positions.m_dataSize = uint32_t(drawn.size() * sizeof(float));
    PGeometry::PDataBlockGL* blocks[] = {&positions};
    void* handle = m_mesh->processSegment(0, block.block, blocks, nullptr);
    PModifierNetworkDynamicMesh::SetDataAddressFunction(nullptr);
    EXPECT_EQ(handle, block.block);
    m_mesh->waitForSegment(handle);
    EXPECT_EQ(drawn, direct());
    EXPECT_EQ(block.block->m_busy.load(), 0u);
}

TEST_F(DynamicMeshTest, CreateInstanceBuildsOneInTheCluster)
{
    // A cluster is needed to build an instance; with neither a cluster nor an existing instance,
    // the call returns nullptr.
    PRendering::PDynamicMeshInstance* created = m_mesh->createInstance(&m_cluster, nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->m_dynamicMesh, m_mesh);
    EXPECT_NE(m_cluster.findInstanceList(created), nullptr);
    EXPECT_EQ(m_mesh->createInstance(nullptr, nullptr), nullptr);
}

TEST_F(DynamicMeshTest, ASegmentWithoutNetworkNeedsNoBlock)
{
    // Without a network, the fix-up still passes, no preprocess bytes are needed, a null block
    // gives a null handle, and createInstance hands back the instance it was given.
    m_mesh->m_segmentInputs[0].m_modifierNetwork = nullptr;
    EXPECT_EQ(fix(), PE_NO_ERROR);
    EXPECT_EQ(m_instance->getPreprocessDataSize(&m_draw), 0u);
    EXPECT_EQ(m_mesh->processSegmentInto(0, nullptr, nullptr, nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(m_mesh->createInstance(nullptr, m_instance.get()), m_instance.get());
}

TEST_F(DynamicMeshTest, MeshesThatWouldReadOrWritePastAStreamAreRefused)
{
    // A buffer that is not part of the list's storage, standing for data outside the file.
    std::vector<uint8_t> outside(kStreamBytes);
    struct Row
    {
        const char* what;
        std::function<void()> edit;
    };
    const std::vector<Row> rows = {
        {"a vertex names a bone past the segment's bones",
         [&] { m_streams[kElements * 28 + 4 * 7 + 3] = kBones; }},
        {"the input group runs past its array",
         [&] { m_mesh->m_segmentInputs[0].m_segmentInputGroupStart = 1; }},
        {"the output group runs past its array",
         [&] { m_mesh->m_segmentInputs[0].m_segmentOutputGroupStart = 1; }},
        {"an input stream outside the file's data",
         [&] { m_mesh->m_modifierNetworkInputs[1] = outside.data(); }},
        {"more elements than the streams hold",
         [&] { m_mesh->m_segments[0].m_elementCount = kElements + 1; }},
        {"no segment description", [&] { m_mesh->m_segments.clear(); }},
        {"a network whose modifier differs from its plan",
         [&] { m_network.m_modifiers[0].m_modifier = Modifier("SkinVertexLocal"); }},
        {"a plan with another output count", [&] { m_network.m_outputs.resize(2); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row starts from a fresh fixture that must pass the fix-up unedited, so the single
        // edit alone causes the refusal and the error print.
        SetUp();
        ASSERT_EQ(fix(), PE_NO_ERROR);
        row.edit();
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(fix(), PE_CORRUPT_DATA);
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "refused"));
        TearDown();
    }
}

}  // namespace
