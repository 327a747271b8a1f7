/*
 * Builds three small cluster files by hand from runtime class descriptors, and writes each one in
 * both byte orders as a fuzz seed. Each builder starts from NewFileOfRuntimeClasses, sets the byte
 * order, adds instance lists and fills in their raw object bytes, child blocks and pointer fixups,
 * then returns the ClusterFile for BuildClusterFile to turn into bytes. A child entry gives a
 * class name, an offset into the parent's bytes and a count, so the offsets written through Put
 * must agree with them. User fixups belong to the whole file, and a pointer fixup picks one by
 * index in its last field.
 */
#include "GeometryExtrasSeeds.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "LOD/PlinthLODGroup.h"
#include "LOD/PlinthOccluderGeometry.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "support/assetfile/AssetFileWriter.h"
#include "support/assetfile/RuntimeLayout.h"

namespace PlinthFuzz
{

namespace
{

using namespace Plinth;
using namespace PlinthTest::AssetFile;
namespace Format = PSerialization::PBinary::PInternal;

// Copies the value's bytes unchanged, in the host's byte order; the vector is never grown, so the
// caller must leave sizeof(T) bytes after offset.
template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, const T& value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// A "SkinVertex" plan: streams of 12, 16 and 4 bytes into one of 12.
ClusterFile PacketFile(ByteOrder order)
{
    using namespace PDynamicGeometry;
    ClusterFile file =
        NewFileOfRuntimeClasses({PModifierNetworkInfoPacket::GetClassDescriptor(),
                                 PModifierNetworkInfoPacket_ModifierCode::GetClassDescriptor(),
                                 PModifierNetworkInfoPacket_ModifierInstance::GetClassDescriptor(),
                                 PModifierNetworkInfoPacket_Buffer::GetClassDescriptor()});
    file.byteOrder = order;
    file.findClass("PModifierNetworkInfoPacket")->flags |= Format::kPackedClassHeader;
    // The 104 bytes hold the packet at 0, the code record at 32, the instance record at 64 and the
    // buffer sizes at 96; the first word repeats the total length of 104.
    std::vector<uint8_t> bytes(104, 0);
    Put(bytes, 0, uint32_t(104));
    Put(bytes, 4, uint32_t(1));
    Put(bytes, 8, uint32_t(1));
    Put(bytes, 12, uint16_t(3));
    Put(bytes, 14, uint16_t(1));
    // Three inputs and one output, matching the three source streams and the single 12-byte target
    // in the comment above.
    Put(bytes, 32 + PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierCode, m_inputCount),
        uint32_t(3));
    Put(bytes, 32 + PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierCode, m_outputCount),
        uint32_t(1));
    const uint8_t wiring[4] = {0, 1, 2, 3};
    std::memcpy(bytes.data() + 64 + 9, wiring, 4);
    // One 16-bit size per stream: 12, 16 and 4 for the inputs and 12 for the output. That is eight
    // bytes from 96 to 103, ending exactly at the buffer's 104.
    const uint16_t sizes[4] = {12, 16, 4, 12};
    std::memcpy(bytes.data() + 96, sizes, sizeof(sizes));
    InstanceList& list = file.lists.emplace_back();
    list.className = "PModifierNetworkInfoPacket";
    list.count = 1;
    list.objects = bytes;
    // Each child gives its class, its offset in the object bytes and its count; the offsets 32, 64
    // and 96 are where the records above were written, and the buffer child counts 4 for the four
    // sizes.
    list.children.push_back({"PModifierNetworkInfoPacket_ModifierCode", true, 32, 0, 1, {}});
    list.children.push_back({"PModifierNetworkInfoPacket_ModifierInstance", true, 64, 0, 1, {}});
    list.children.push_back({"PModifierNetworkInfoPacket_Buffer", true, 96, 0, 4, {}});
    // This is user fixup 0; the pointer fixup below refers to it through its last field, 0.
    file.userFixups.push_back({"PModifier", false, NameData("SkinVertex"), {}, {}});
    // The pointer is the modifier member inside the code record, so its offset is the record's 32
    // plus the member's own offset.
    list.pointerFixups.push_back(
        {OffsetForm(
             32 + uint32_t(PLINTH_OFFSET_OF(PModifierNetworkInfoPacket_ModifierCode, m_modifier))),
         0, 0, 0, 0, 0, 0});
    return file;
}

// An occluder of 5 planes, 8 vertices and 12 edges placed by a world matrix.
ClusterFile OccluderFile(ByteOrder order)
{
    using namespace POccluderGeometry;
    ClusterFile file = NewFileOfRuntimeClasses({POccluderGeometryObject::GetClassDescriptor(),
                                                POccluderGeometryInstance::GetClassDescriptor(),
                                                PWorldMatrix::GetClassDescriptor()});
    file.byteOrder = order;
    file.findClass("POccluderGeometryObject")->flags |= Format::kPackedClassHeader;
    // 352 bytes: three counts at 0, 4 and 8, floats from 16 up to 304, then 48 bytes of PUInt8
    // from 304 to the end.
    std::vector<uint8_t> bytes(352, 0);
    Put(bytes, 0, uint32_t(5));
    Put(bytes, 4, uint32_t(8));
    Put(bytes, 8, uint32_t(12));
    // Fills 72 floats with small varied values: offset 16 gets 16 % 13 = 3.0, offset 20 gets 7.0
    // and offset 28 gets 2.0.
    for (size_t i = 16; i < 304; i += 4)
    {
        Put(bytes, i, float(i % 13));
    }
    InstanceList& occluders = file.lists.emplace_back();
    occluders.className = "POccluderGeometryObject";
    occluders.count = 1;
    occluders.objects = bytes;
    // Two float children of 32 each, back to back: 48 + 32 × 4 = 176 and 176 + 128 = 304, all over
    // bytes the loop filled.
    occluders.children.push_back({"float", false, 48, 0, 32, {}});
    occluders.children.push_back({"float", false, 176, 0, 32, {}});
    // 48 one-byte entries from 304 end exactly at 352, the buffer's size.
    occluders.children.push_back({"PUInt8", false, 304, 0, 48, {}});
    // addList returns the new list's index; the occluder list was added first, so it is list 0.
    const uint32_t matrices = file.addList("PWorldMatrix", 1);
    const uint32_t instances = file.addList("POccluderGeometryInstance", 1);
    // The fourth field gives the target list: list 0, the occluder object, for m_occluder, and the
    // matrix list for m_localToWorldMatrix; neither uses a user fixup.
    file.lists[instances].pointerFixups = {
        {file.getMemberIndex("POccluderGeometryInstance", "m_occluder"), 0, 0, 0, 0, 0,
         Format::kNoUserFixup},
        {file.getMemberIndex("POccluderGeometryInstance", "m_localToWorldMatrix"), 0, 0, matrices,
         0, 0, Format::kNoUserFixup}};
    return file;
}

// A group with its metric and blend named, and a level pointing at it.
ClusterFile LODFile(ByteOrder order)
{
    using namespace PLOD;
    ClusterFile file =
        NewFileOfRuntimeClasses({PLODGroup::GetClassDescriptor(), PLODLevel::GetClassDescriptor()});
    file.byteOrder = order;
    const uint32_t groups = file.addList("PLODGroup", 1);
    const uint32_t levels = file.addList("PLODLevel", 1);
    // Only the level's threshold is set by name; every other field keeps what addList gave it.
    file.set(levels, 0, "m_maximumThreshold", 50.0f);
    // Pushed in this order, so ScreenSize is user fixup 0 and Distance is user fixup 1.
    file.userFixups.push_back({"PLODMetricType", false, NameData("ScreenSize"), {}, {}});
    file.userFixups.push_back({"PLODBlendType", false, NameData("Distance"), {}, {}});
    // The last field picks the user fixup: 0 for the metric type and 1 for the blend type.
    file.lists[groups].pointerFixups = {
        {file.getMemberIndex("PLODGroup", "m_lodMetricType"), 0, 0, 0, 0, 0, 0},
        {file.getMemberIndex("PLODGroup", "m_lodBlendType"), 0, 0, 0, 0, 0, 1}};
    // The level points at the group list, whose index is in groups, and uses no user fixup.
    file.lists[levels].pointerFixups = {
        {file.getMemberIndex("PLODLevel", "m_lodGroup"), 0, 0, groups, 0, 0, Format::kNoUserFixup}};
    return file;
}

}  // namespace

// Writes six files into folder, named by seed and byte order, such as "occluder-be" for the
// big-endian occluder; a file of the same name is replaced.
void WriteGeometryExtrasSeeds(const std::string& folder)
{
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        const std::string suffix = order == ByteOrder::BIG ? "-be" : "-le";
        const std::pair<const char*, ClusterFile> files[] = {
            {"network-packet", PacketFile(order)},
            {"occluder", OccluderFile(order)},
            {"lod", LODFile(order)},
        };
        for (const auto& [name, file] : files)
        {
            // Each file is built afresh from its ClusterFile, once per name and byte order.
            const std::vector<uint8_t> bytes = BuildClusterFile(file);
            std::ofstream out(folder + "/" + name + suffix, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
}

}  // namespace PlinthFuzz
