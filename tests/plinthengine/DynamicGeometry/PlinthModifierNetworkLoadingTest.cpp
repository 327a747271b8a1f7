// Info packets loaded from writer-made asset files in both byte orders: a sound
// packet loads with its modifier resolved by name; hostile packets (a buffer
// index past the buffers, record counts past the block, element sizes that
// differ from the modifier's streams, an unknown modifier) are refused with 6
// after loading, before any kernel could run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "DynamicGeometry/PlinthModifier.h"
#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "Geometry/PlinthUtilityGeometry.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

namespace
{

// The packet of a "SkinVertex" network: input streams of positions (12),
// weights (16) and indices (4), one output of positions (12).
struct PacketImage
{
    // 104 zeroed bytes, 16-aligned: the packet header in the first 32, the one code record at 32,
    // the one instance record at 64 and four 16-bit element sizes at 96. Fields never set stay 0,
    // so the instance's m_codeIndex is 0 and the code's m_modifier is null until the pointer fixup
    // fills it.
    alignas(16) uint8_t bytes[32 + 32 + 32 + 8] = {};

    // The header is viewed in place at byte 0, so edits through header() change the bytes that
    // PacketFile copies into the file.
    PModifierNetworkInfoPacket& header()
    {
        return *reinterpret_cast<PModifierNetworkInfoPacket*>(bytes);
    }
    PModifierNetworkInfoPacket_ModifierInstance& instance()
    {
        // The instance record sits at byte 64, after the 32-byte header and the 32-byte code
        // record.
        return *reinterpret_cast<PModifierNetworkInfoPacket_ModifierInstance*>(bytes + 64);
    }
    // One element size per buffer, inputs first then outputs, in the same order as the instance's
    // m_inputOutputIndices.
    uint16_t* sizes() { return reinterpret_cast<uint16_t*>(bytes + 96); }

    PacketImage()
    {
        // m_size records the whole 104-byte image, header and records together.
        header().m_size = sizeof(bytes);
        header().m_modifierCodeCount = 1;
        header().m_modifierInstanceCount = 1;
        header().m_inputCount = 3;
        header().m_outputCount = 1;
        // The code record's stream counts must match those of the modifier it names, so 3 and 1
        // fit "SkinVertex" and not "Skin".
        auto* code = reinterpret_cast<PModifierNetworkInfoPacket_ModifierCode*>(bytes + 32);
        code->m_inputCount = 3;
        code->m_outputCount = 1;
        // The instance reads buffers 0, 1 and 2 and writes buffer 3. With 3 inputs and 4 buffers,
        // the output index must be at least 3 and below 4; the hostile rows break each bound.
        const uint8_t wiring[4] = {0, 1, 2, 3};
        std::memcpy(instance().m_inputOutputIndices, wiring, 4);
        // Positions 12, weights 16, indices 4, output positions 12, as the stream formats of
        // "SkinVertex" expect.
        const uint16_t elementSizes[4] = {12, 16, 4, 12};
        std::memcpy(sizes(), elementSizes, sizeof(elementSizes));
    }
};

using Edit = std::function<void(PacketImage&)>;

// Builds a one-packet cluster file in the given byte order. It holds one instance list with the
// image's bytes and child records for the code, instance and buffer records. A user fixup names
// the modifier, and a pointer fixup fills the code record's m_modifier from that name.
// pointerWidth 4 lays the code record out as a 32-bit writer would.
ClusterFile PacketFile(ByteOrder order, const Edit& edit, const char* modifier = "SkinVertex",
                       uint32_t pointerWidth = sizeof(void*))
{
    ClusterFile file =
        NewFileOfRuntimeClasses({PModifierNetworkInfoPacket::GetClassDescriptor(),
                                 PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor(),
                                 PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor(),
                                 PModifierNetworkInfoPacket_Buffer::GetClassDescriptor()});
    file.byteOrder = order;
    // Only the packet class gets kPackedClassHeader; the three record classes keep the layouts
    // NewFileOfRuntimeClasses gave them.
    file.findClass("PModifierNetworkInfoPacket")->flags |= Format::kPackedClassHeader;
    if (pointerWidth == 4)
    {
        // A 32-bit writer's code record: the same 32 bytes, the pointer in 4.
        ClassLayout* code = file.findClass("PModifierNetworkInfoPacket_ModifierCode");
        *code = LayoutBuilder("PModifierNetworkInfoPacket_ModifierCode", 4, file.findClass("PBase"))
                    .pointer("m_modifier", "PModifier", false)
                    .scalar("m_inputCount", "PUInt32")
                    .scalar("m_outputCount", "PUInt32")
                    .padding(20)
                    .build();
        // The 4+4+4+20 bytes keep the record at 32, and 16-byte alignment keeps it on the same
        // boundary as the native layout, so the child offsets below hold for both widths.
        code->alignment = 16;
    }
    PacketImage image;
    // The edit runs before the bytes are copied into the list, so hostile changes reach the
    // written file.
    if (edit)
    {
        edit(image);
    }
    InstanceList& list = file.lists.emplace_back();
    list.className = "PModifierNetworkInfoPacket";
    list.count = 1;
    list.objects.assign(image.bytes, image.bytes + sizeof(image.bytes));
    if (pointerWidth == 4)
    {
        // The counts follow a 4-byte pointer.
        const uint32_t counts[2] = {3, 1};
        // The native layout put the counts after an 8-byte pointer (on a 64-bit host at 40 and
        // 44). The record is cleared first so no stale native count remains, then 3 and 1 go to 36
        // and 40.
        std::memset(list.objects.data() + 32, 0, 32);
        std::memcpy(list.objects.data() + 36, counts, sizeof(counts));
    }
    // The three child records match the image's layout: the code at byte 32, the instance at 64
    // and the four buffers at 96, with counts 1, 1 and 4.
    list.children.push_back({"PModifierNetworkInfoPacket_ModifierCode", true, 32, 0, 1, {}});
    list.children.push_back({"PModifierNetworkInfoPacket_ModifierInstance", true, 64, 0, 1, {}});
    list.children.push_back({"PModifierNetworkInfoPacket_Buffer", true, 96, 0, 4, {}});
    // The modifier is resolved by name through the PModifier registry at load time, so an
    // unregistered name such as "Skinny" cannot be filled.
    file.userFixups.push_back({"PModifier", false, NameData(modifier), {}, {}});
    // The pointer fixup targets the m_modifier field inside the code record at byte 32 of the
    // packet, and its final 0 picks user fixup 0 (the modifier name above).
    list.pointerFixups.push_back(
        {OffsetForm(
             32 + uint32_t(PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierCode, m_modifier))),
         0, 0, 0, 0, 0, 0});
    return file;
}

class ModifierNetworkLoadingTest : public testing::Test
{
protected:
    // These run once for the suite. PBase is registered because the 32-bit code layout is built on
    // findClass("PBase").
    static void SetUpTestSuite()
    {
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        PSerialization::RegisterSerializationModule().initialize();
    }

    void SetUp() override
    {
        // The dynamic-geometry module registers the built-in modifiers, so "SkinVertex" can be
        // found. TearDown terminates it, so each test starts with a fresh registry.
        m_geometry.initialize();
        ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
    }

    void TearDown() override
    {
        // Frees whatever cluster the last load left, then terminates the modules in reverse order
        // of SetUp.
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
        }
        m_module.terminate();
        m_geometry.terminate();
    }

    // Loads and fixes the file; the first error.
    PResult load(const ClusterFile& file)
    {
        // The previous cluster is freed first, so repeated loads in one test do not pile up
        // clusters.
        if (m_cluster != nullptr)
        {
            m_cluster->destroy(kClusterDestroyFree);
            m_cluster = nullptr;
        }
        // The temporary folder lasts only for this call; the cluster holds what it needs once
        // LoadAssetFile returns.
        PlinthTest::TempFolder folder;
        const std::string path = folder.file("network.plinth");
        WriteClusterFile(file, path);
        PResult result = PCluster::LoadAssetFile(&m_cluster, path.c_str());
        // Fixing runs only after a successful load. A hostile packet may therefore be refused by
        // either step, and whichever fails first supplies the result.
        if (result == PE_NO_ERROR)
        {
            result = m_cluster->fixInstancesAfterLoading();
        }
        return result;
    }

    PModifierNetworkInfoPacket* loadedPacket() const
    {
        PClusterObjectIterator it(*m_cluster, PModifierNetworkInfoPacket::GetClassDescriptor());
        // Returns the first object of the packet class in the cluster, or null if the cluster has
        // none.
        return it.isDone() ? nullptr : static_cast<PModifierNetworkInfoPacket*>(it.getObject());
    }

    PGeometry::PUtilityGeometry m_geometry;
    PUtilityDynamicGeometry m_module;
    PCluster* m_cluster = nullptr;
};

TEST_F(ModifierNetworkLoadingTest, ASoundPacketLoadsWithItsModifierInBothByteOrdersAndWidths)
{
    // On a 32-bit host both widths are 4, so the same case runs twice.
    for (const uint32_t width : {uint32_t(sizeof(void*)), 4u})
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(order == ByteOrder::BIG ? "big" : "little");
            SCOPED_TRACE(width);
            ASSERT_EQ(load(PacketFile(order, {}, "SkinVertex", width)), PE_NO_ERROR)
                << PError::GetLastError();
            const PModifierNetworkInfoPacket* packet = loadedPacket();
            ASSERT_NE(packet, nullptr);
            EXPECT_EQ(packet->m_inputCount, 3);
            EXPECT_EQ(packet->m_outputCount, 1);
            // The name in the file became the very object the registry holds.
            EXPECT_EQ(packet->getCodes()[0].m_modifier, PModifier::FindObject("SkinVertex"));
            EXPECT_EQ(packet->getCodes()[0].m_inputCount, 3u);
            // The wiring and element sizes survive the byte swap for a big-endian file.
            EXPECT_EQ(packet->getInstances()[0].m_inputOutputIndices[3], 3);
            EXPECT_EQ(packet->getBuffers()[1].m_elementSize, 16);
        }
    }
}

TEST_F(ModifierNetworkLoadingTest, HostilePacketsAreRefusedWithBadData)
{
    struct Row
    {
        const char* what;
        Edit edit;
        const char* modifier;
    };
    const Row rows[] = {
        {"an output past the buffers",
         [](PacketImage& p) { p.instance().m_inputOutputIndices[3] = 4; }, "SkinVertex"},
        {"an output into an input stream",
         [](PacketImage& p) { p.instance().m_inputOutputIndices[3] = 1; }, "SkinVertex"},
        {"a code index past the codes", [](PacketImage& p) { p.instance().m_codeIndex = 1; },
         "SkinVertex"},
        {"index elements wider than the kernel reads", [](PacketImage& p) { p.sizes()[2] = 16; },
         "SkinVertex"},
        {"a count whose records pass the block",
         [](PacketImage& p) { p.header().m_modifierInstanceCount = 0x08000000; }, "SkinVertex"},
        {"a modifier with other streams", nullptr, "Skin"},
        // The file names the pointer of a code record past the block, which
        // the counts claim lies inside the packet.
        {"a code record past the block",
         [](PacketImage& p)
         {
             // 20 code records need 640 bytes, far past the 104-byte packet, and code index 10
             // lies in that range.
             p.header().m_modifierCodeCount = 20;
             p.instance().m_codeIndex = 10;
         },
         "SkinVertex"},
        {"a modifier nobody registered", nullptr, "Skinny"},
    };
    for (const Row& row : rows)
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            SCOPED_TRACE(row.what);
            // Keeps the error prints of each refusal out of the test output.
            PlinthTest::PrintCapture capture;
            EXPECT_EQ(load(PacketFile(order, row.edit, row.modifier)), PE_CORRUPT_DATA);
        }
    }
}

}  // namespace
