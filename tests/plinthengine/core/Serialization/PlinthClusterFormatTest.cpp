/*
 * Checks the cluster file reader against files built by the test writer. MakeFullFile builds a
 * file with the scene classes, a header class with children, three lists, fixup records of every
 * table, a user fixup and platform data, and BuildClusterFile turns it into bytes. ReadFile walks
 * those bytes section by section in the order the reader takes them: header, namespace, list
 * headers, object data, user fixups, header-class children, the three fixup tables, then platform
 * data. It stops at the first failing check and returns that check's result. The tests cover the
 * header's reflected class, round trips in both byte orders and pointer widths, dynamic class
 * placement, headers of other sizes, and the messages of refused starts and sections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ObjectModel/PlinthObjectModel.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "SerializationTestSupport.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace PlinthTest::AssetFile;
using SerializationTest::BytesReader;
using SerializationTest::MakeSceneFile;

namespace
{

// The scene classes with a header class, three lists, every kind of fixup
// record, a user fixup, children and platform data.
ClusterFile MakeFullFile(uint32_t pointerWidth, ByteOrder order)
{
    // The byte order is set after the scene file is made, so one layout serves both orders. The
    // lists below name TestNode, TestLeaf and TestVec, which this file must already describe.
    ClusterFile file = MakeSceneFile(pointerWidth);
    file.byteOrder = order;
    // A header class: two PUInt32 give it 8 fixed bytes, and its children follow those bytes
    // inside the same object.
    ClassLayout block = LayoutBuilder("TestBlock", pointerWidth)
                            .scalar("m_count", "PUInt32")
                            .scalar("m_kind", "PUInt32")
                            .flags(kPackedClassHeader)
                            .build();
    file.classes.push_back(block);

    // The first list added, so the reads below take it as list 0, the leaves as list 1 and the
    // header object as list 2.
    const uint32_t nodes = file.addList("TestNode", 3);
    for (uint32_t i = 0; i < 3; ++i)
    {
        file.set<uint32_t>(nodes, i, "m_id", 100 + i);
        // Only the middle flag is checked later, at m_flags + 2 of object 0, so its two distinct
        // bytes show whether the writer swapped it as a 16-bit value.
        const uint16_t flags[3] = {uint16_t(i), 0x1234, 0xABCD};
        file.setMember(nodes, i, "m_flags", flags, sizeof(flags));
    }
    // The member index that the fixup records name; the leaf list reuses it because a leaf's node
    // part holds m_next.
    const uint32_t next = file.getMemberIndex("TestNode", "m_next");
    // Three records for the node list. The leaf list adds a fourth, so ReadFile gets four pointer
    // fixups, with the node list's first and in this order.
    file.lists[nodes].pointerFixups = {{next, 0, 1, 0, 0, 0, kNoUserFixup},
                                       {next, 1, 2, 0, 0, 0, kNoUserFixup},
                                       {next, 2, 0, 1, 0, 0, kNoUserFixup}};
    // The reads expect this record's m_count of 2 and the header's m_pointersInArraysCount both to
    // be 2.
    file.lists[nodes].pointerArrayFixups = {{next, 0, 2, 0}};

    const uint32_t leaves = file.addList("TestLeaf", 2);
    // Leaf 1's m_value and m_id are read back from the object data as 2.5 and 7.
    file.set<double>(leaves, 1, "m_value", 2.5);
    file.set<uint32_t>(leaves, 1, "m_id", 7);
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Sixteen bytes of array data, four floats of 4 bytes; they become the leaf list's
    // m_arraysSize of 16 and lie after both leaves.
    const uint32_t offset = file.lists[leaves].appendArray(values, 4, 4);
    // The one array fixup refers to the floats through the offset appendArray returned.
    file.lists[leaves].arrayFixups = {{OffsetForm(4), 1, 4, offset}};
    // Unlike the node records, the last field names user fixup 0 instead of kNoUserFixup.
    file.lists[leaves].pointerFixups = {{next, 0, 0, 0, 0, 0, 0}};
    // The reads expect an m_size of 9 for this fixup's data: the eight characters of TestNode plus
    // a terminator.
    file.userFixups.push_back({"PClassDescriptor", false, NameData("TestNode"), {}, {}});

    // A header object: its 8 fixed bytes, then two vectors.
    const uint32_t header = file.addList("TestBlock", 1);
    // The header object is 8 fixed bytes plus two 8-byte vectors, so its list reports 24 bytes of
    // objects.
    file.set<uint32_t>(header, 0, "m_count", 2);
    const float corners[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    const uint8_t* cornerBytes = reinterpret_cast<const uint8_t*>(corners);
    // The vector bytes go in in host order; for a big-endian file the writer swaps them as TestVec
    // floats, which the 8.0f check relies on.
    file.lists[header].objects.insert(file.lists[header].objects.end(), cornerBytes,
                                      cornerBytes + sizeof(corners));
    // The children start right after the fixed bytes, at block.size, and there are two of them.
    file.lists[header].children.push_back({"TestVec", true, block.size, 0, 2, {}});

    // Four index bytes and eight vertex bytes; ReadFile's last check wants exactly these 12 bytes
    // after the fixup tables.
    file.indexData = {1, 2, 3, 4};
    file.vertexData = {5, 6, 7, 8, 9, 10, 11, 12};
    // This field lies at byte 80, the one an 80-byte header drops.
    file.maxTextureBufferSize = 64;
    return file;
}

// What a reader takes from a file, section by section, with every check.
struct ReadBack
{
    PClusterHeader header;
    // True when the file's byte order differs from the host's; on a little-endian host that is
    // every big-endian file.
    bool byteSwapped = false;
    // The size the file states for its header, which may differ from kHeaderSize.
    uint32_t headerSize = 0;
    PNamespaceBytes namespaceBytes;
    // Holds the file's whole header when it is longer than this runtime's; empty otherwise.
    PArray<uint8_t, 16> oversized;
    std::vector<PInstanceListHeader> lists;
    std::vector<uint8_t> objectData;
    std::vector<PUserFixup> userFixups;
    // One count per header-class object, read before the child records that these counts spread
    // over.
    std::vector<uint32_t> childCounts;
    std::vector<PHeaderClassChild> children;
    // Each record paired with the index of the list it belongs to, in table order.
    std::vector<std::pair<uint32_t, PArrayFixup>> pointerArrayFixups;
    std::vector<std::pair<uint32_t, PPointerFixup>> pointerFixups;
    std::vector<std::pair<uint32_t, PArrayFixup>> arrayFixups;
};

// Reads count fixed-size records and swaps them as 32-bit words, so each record type must consist
// only of 4-byte fields. The vector is resized before the read, so on failure it still holds count
// elements.
template <typename T>
PResult ReadWords(BytesReader& stream, std::vector<T>& records, uint32_t count, bool swapped)
{
    records.resize(count);
    const PResult result = stream.getWithCheck(records.data(), uint32_t(count * sizeof(T)));
    if (result == PE_NO_ERROR && swapped)
    {
        // The count is in words: three 12-byte records make 36 bytes, which is nine words.
        SwapWords(records.data(), uint64_t(count) * sizeof(T) / 4);
    }
    return result;
}

// Each check runs only after the bytes it inspects are read, and the first failure is returned as
// it is.
PResult ReadFile(const std::vector<uint8_t>& bytes, ReadBack& out)
{
    BytesReader stream(bytes);
    // Fills the header, the namespace bytes, the oversized header copy, the swap flag and the
    // header size the file states.
    PResult result = GetHeader(out.header, stream, out.namespaceBytes, out.oversized,
                               out.byteSwapped, out.headerSize);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // These tests' other header sizes only add or drop fields at the end,
    // so converting them is swapping and clearing what the file lacks.
    if (out.headerSize != kHeaderSize)
    {
        // A header of kHeaderSize is taken as GetHeader left it; only the other sizes are swapped
        // here.
        if (out.byteSwapped)
        {
            SwapHeader(out.header);
        }
        if (out.headerSize < kHeaderSize)
        {
            // For an 80-byte header this zeroes bytes 80 to 83, so m_maxTextureBufferSize reads 0.
            std::memset(reinterpret_cast<uint8_t*>(&out.header) + out.headerSize, 0,
                        kHeaderSize - out.headerSize);
        }
    }
    const uint8_t* block = out.namespaceBytes.getElements();
    // The block's bounds are checked before any view or validation walks it.
    if (!CheckNamespaceBlock(block, out.namespaceBytes.getCount()))
    {
        return PE_CORRUPT_DATA;
    }
    const PClusterHeader& h = out.header;
    const bool swapped = out.byteSwapped;
    // The raw bytes of the three fixup tables, which are decoded only once all three are read.
    std::vector<uint8_t> tables[3];
    // The namespace is validated first, then the section sizes against the file's real length,
    // then the list headers against the namespace's classes.
    if ((result = ValidateNamespaceBlock(block)) != PE_NO_ERROR ||
        (result = CheckFileLayout(h, out.headerSize, int64_t(bytes.size()))) != PE_NO_ERROR ||
        (result = ReadWords(stream, out.lists, h.m_instanceListCount, swapped)) != PE_NO_ERROR ||
        (result = ValidateInstanceListHeaders(h, out.lists.data(), block)) != PE_NO_ERROR)
    {
        return result;
    }
    // All lists' object data come as one section, followed by the user fixups' data and records
    // and the header-class counts and children.
    out.objectData.resize(h.m_totalDataSize);
    std::vector<uint8_t> userData(h.m_userFixupDataSize);
    if ((result = stream.getWithCheck(out.objectData.data(), h.m_totalDataSize)) != PE_NO_ERROR ||
        (result = stream.getWithCheck(userData.data(), h.m_userFixupDataSize)) != PE_NO_ERROR ||
        (result = ReadWords(stream, out.userFixups, h.m_userFixupCount, swapped)) != PE_NO_ERROR ||
        (result = ValidateUserFixups(out.userFixups.data(), h.m_userFixupCount,
                                     h.m_userFixupDataSize)) != PE_NO_ERROR ||
        (result = ReadWords(stream, out.childCounts, h.m_headerClassInstanceCount, swapped)) !=
            PE_NO_ERROR ||
        (result = ReadWords(stream, out.children, h.m_headerClassChildCount, swapped)) !=
            PE_NO_ERROR ||
        (result = ValidateHeaderClassChildren(h, out.lists.data(), out.childCounts.data(),
                                              out.children.data(), block)) != PE_NO_ERROR)
    {
        return result;
    }
    // The tables lie in this order in the file, which differs from the order of their size fields
    // in the header.
    const uint32_t sizes[3] = {h.m_pointerArrayFixupSize, h.m_pointerFixupSize, h.m_arrayFixupSize};
    for (int i = 0; i < 3; ++i)
    {
        tables[i].resize(sizes[i]);
        if ((result = stream.getWithCheck(tables[i].data(), sizes[i])) != PE_NO_ERROR)
        {
            return result;
        }
    }
    const uint32_t listCount = h.m_instanceListCount;
    // The callbacks only collect records with their list index and never fail, so any failure
    // comes from the decoders' own checks.
    if ((result = DecodeArrayFixupTable(PFixupTable::POINTER_ARRAY, tables[0].data(), sizes[0],
                                        out.lists.data(), listCount, h.m_pointerArrayFixupCount,
                                        [&](uint32_t list, const PArrayFixup& record)
                                        {
                                            out.pointerArrayFixups.push_back({list, record});
                                            return PE_NO_ERROR;
                                        })) != PE_NO_ERROR ||
        (result = DecodePointerFixupTable(tables[1].data(), sizes[1], out.lists.data(), listCount,
                                          h.m_pointerFixupCount,
                                          [&](uint32_t list, const PPointerFixup& record)
                                          {
                                              out.pointerFixups.push_back({list, record});
                                              return PE_NO_ERROR;
                                          })) != PE_NO_ERROR ||
        (result = DecodeArrayFixupTable(PFixupTable::ARRAY, tables[2].data(), sizes[2],
                                        out.lists.data(), listCount, h.m_arrayFixupCount,
                                        [&](uint32_t list, const PArrayFixup& record)
                                        {
                                            out.arrayFixups.push_back({list, record});
                                            return PE_NO_ERROR;
                                        })) != PE_NO_ERROR)
    {
        return result;
    }
    // Only the platform data is left.
    return stream.getSize() - int32_t(stream.getPosition()) ==
                   int32_t(h.m_indexBufferSize + h.m_vertexBufferSize)
               ? PE_NO_ERROR
               : PE_CORRUPT_DATA;
}

// Reads 4 bytes that may be unaligned; bigEndian reverses them, so results match what a
// little-endian host reads.
uint32_t ReadWord(const uint8_t* at, bool bigEndian)
{
    uint32_t word;
    std::memcpy(&word, at, 4);
    return bigEndian ? __builtin_bswap32(word) : word;
}

}  // namespace

TEST(ClusterHeader, DefaultObjectAndReflectedClasses)
{
    const PClusterHeader header;
    // The default header carries the marker and its own size of 84; all later bytes start zeroed.
    EXPECT_EQ(header.m_plinthMarker, 0x50485952u);
    EXPECT_EQ(header.m_size, 84u);
    uint8_t bytes[84];
    std::memcpy(bytes, static_cast<const void*>(&header), sizeof(bytes));
    for (int i = 8; i < 84; ++i)
    {
        EXPECT_EQ(bytes[i], 0) << i;
    }

    // The second call repeats the first; the descriptors below must still be the same ones.
    DeclareClusterFileClasses();
    DeclareClusterFileClasses();
    PClassDescriptor* base = PClusterHeaderBase::GetClassDescriptor();
    PClassDescriptor* gl = PClusterHeaderGL::GetClassDescriptor();
    PClassDescriptor* full = PClusterHeader::GetClassDescriptor();
    EXPECT_STREQ(base->m_name, "PClusterHeaderBase");
    EXPECT_EQ(full->m_parent, gl);
    EXPECT_EQ(gl->m_parent, base);
    EXPECT_EQ(base->m_parent, PBase::GetClassDescriptor());
    EXPECT_EQ(full->m_size, 84u);
    EXPECT_EQ(PTypeRegistry::getInstance().find("PClusterHeader"), full);
    EXPECT_EQ(PTypeRegistry::getInstance().find("PInstanceListHeader"),
              PInstanceListHeader::GetClassDescriptor());

    // The members in their declared order, each at its byte offset.
    const char* const order[] = {"m_plinthMarker",
                                 "m_size",
                                 "m_instanceListCount",
                                 "m_packedNamespaceSize",
                                 "m_arrayFixupSize",
                                 "m_arrayFixupCount",
                                 "m_pointerFixupSize",
                                 "m_pointerFixupCount",
                                 "m_pointerArrayFixupSize",
                                 "m_pointerArrayFixupCount",
                                 "m_pointersInArraysCount",
                                 "m_userFixupCount",
                                 "m_userFixupDataSize",
                                 "m_totalDataSize",
                                 "m_headerClassInstanceCount",
                                 "m_headerClassChildCount",
                                 "m_platformID",
                                 "m_physicsEngineID"};
    size_t index = 0;
    // Only the base class declares members, in this order; the full class's own list is empty.
    for (auto* e = base->m_dataMembers.first(); e != base->m_dataMembers.end(); e = e->next())
    {
        ASSERT_LT(index, std::size(order));
        EXPECT_STREQ(e->get()->m_name, order[index++]);
    }
    EXPECT_EQ(index, std::size(order));
    EXPECT_TRUE(full->m_dataMembers.first() == full->m_dataMembers.end());
    // The declared order is not the byte order: m_platformID is declared late but lies at byte 12.
    // Lookup through the full class also reaches members that its own list lacks.
    EXPECT_EQ(full->findDataMember("m_platformID")->m_offset, 12);
    EXPECT_EQ(full->findDataMember("m_instanceListCount")->m_offset, 16);
    EXPECT_EQ(full->findDataMember("m_maxTextureBufferSize")->m_offset, 80);

    // The descriptor swaps a header like SwapHeader.
    PClusterHeader swappedByClass;
    // Fields with four distinct bytes show any difference between swapping by the descriptor and
    // swapping by words.
    swappedByClass.m_totalDataSize = 0x01020304;
    swappedByClass.m_vertexBufferSize = 0xA0B0C0D0;
    PClusterHeader swappedByWords = swappedByClass;
    full->endianSwap(&swappedByClass, true);
    SwapHeader(swappedByWords);
    EXPECT_EQ(std::memcmp(&swappedByClass, &swappedByWords, sizeof(PClusterHeader)), 0);
    // The marker is reversed like any other field, so a reader can tell a swapped file by it.
    EXPECT_EQ(swappedByWords.m_plinthMarker, 0x52594850u);
    EXPECT_EQ(swappedByWords.m_totalDataSize, 0x04030201u);
}

// A file from the writer reads back through every check in both byte orders
// and both pointer widths, with the records it was given.
TEST(ClusterFile, WriterFilesReadBackThroughEveryCheck)
{
    for (uint32_t width : {4u, 8u})
    {
        for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            const bool big = order == ByteOrder::BIG;
            SCOPED_TRACE(std::string("width ") + std::to_string(width) +
                         (big ? " big" : " little"));
            const ClusterFile file = MakeFullFile(width, order);
            const std::vector<uint8_t> bytes = BuildClusterFile(file);
            // The marker's first byte is its low byte in a little-endian file and its high byte in
            // a big-endian one.
            EXPECT_EQ(bytes[0], big ? 0x50 : 0x52);
            // The platform word is read without swapping, so a big-endian file shows it reversed.
            EXPECT_EQ(ReadWord(bytes.data() + 12, false), big ? 0x4C474350u : 0x5043474Cu);

            ReadBack read;
            ASSERT_EQ(ReadFile(bytes, read), PE_NO_ERROR) << PError::GetLastError();
            EXPECT_EQ(read.byteSwapped, big);
            EXPECT_EQ(read.headerSize, 84u);
            EXPECT_EQ(read.header.m_platformID, kPlatformIDGL);
            EXPECT_EQ(read.header.m_instanceListCount, 3u);
            EXPECT_EQ(read.header.m_pointersInArraysCount, 2u);
            EXPECT_EQ(read.header.m_indexBufferSize, 4u);
            EXPECT_EQ(read.header.m_vertexBufferSize, 8u);
            EXPECT_EQ(read.header.m_maxTextureBufferSize, 64u);
            EXPECT_EQ(read.header.m_headerClassInstanceCount, 1u);
            EXPECT_EQ(read.header.m_headerClassChildCount, 1u);

            // List placement: each list starts aligned to its class.
            const ClassLayout& node = *file.findClass("TestNode");
            const ClassLayout& leaf = *file.findClass("TestLeaf");
            ASSERT_EQ(read.lists.size(), 3u);
            EXPECT_EQ(read.lists[0].m_classID, file.getClassID("TestNode"));
            EXPECT_EQ(read.lists[0].m_objectsSize, 3 * node.size);
            // Each list's size is padded to a multiple of 8, so the next list starts aligned.
            EXPECT_EQ(read.lists[0].m_size % 8, 0u);
            EXPECT_EQ(read.lists[1].m_arraysSize, 16u);
            // 8 fixed bytes plus two 8-byte vectors.
            EXPECT_EQ(read.lists[2].m_objectsSize, 24u);

            // Members in the file's order; pointer words untouched.
            const uint32_t id = node.findMember("m_id")->offset;
            EXPECT_EQ(ReadWord(read.objectData.data() + node.size + id, big), 101u);
            // Skips the node list and one leaf, so this points at leaf 1.
            const uint8_t* leafObject = read.objectData.data() + read.lists[0].m_size + leaf.size;
            uint64_t valueBits;
            std::memcpy(&valueBits, leafObject + leaf.findMember("m_value")->offset, 8);
            double value;
            // The double is rebuilt from file-order bits, reversed as a whole for a big-endian
            // file.
            const uint64_t hostBits = big ? __builtin_bswap64(valueBits) : valueBits;
            std::memcpy(&value, &hostBits, 8);
            EXPECT_EQ(value, 2.5);
            EXPECT_EQ(ReadWord(leafObject + id, big), 7u);
            uint16_t flag;
            // Object 0's second flag, two bytes into m_flags.
            std::memcpy(&flag, read.objectData.data() + node.findMember("m_flags")->offset + 2, 2);
            EXPECT_EQ(big ? __builtin_bswap16(flag) : flag, 0x1234);
            // Array data and children are swapped by their element types.
            const uint8_t* arrays = leafObject - leaf.size + 2 * leaf.size;
            EXPECT_EQ(ReadWord(arrays + 12, big), 0x40800000u);  // 4.0f
            // The header object follows the node and leaf lists. Past its 8 fixed bytes, the
            // second vector's second float lies at 8 + 8 + 4, which is 20.
            const uint8_t* block =
                read.objectData.data() + read.lists[0].m_size + read.lists[1].m_size;
            EXPECT_EQ(ReadWord(block + 8 + 12, big), 0x41000000u);  // 8.0f

            // The fixup records as given.
            ASSERT_EQ(read.pointerFixups.size(), 4u);
            // Record 2 is the node list's third; record 3 is the leaf list's only one.
            EXPECT_EQ(read.pointerFixups[2].second, file.lists[0].pointerFixups[2]);
            EXPECT_EQ(read.pointerFixups[3].first, 1u);
            EXPECT_EQ(read.pointerFixups[3].second, file.lists[1].pointerFixups[0]);
            ASSERT_EQ(read.arrayFixups.size(), 1u);
            EXPECT_EQ(read.arrayFixups[0].second, file.lists[1].arrayFixups[0]);
            ASSERT_EQ(read.pointerArrayFixups.size(), 1u);
            EXPECT_EQ(read.pointerArrayFixups[0].second.m_count, 2u);
            ASSERT_EQ(read.userFixups.size(), 1u);
            EXPECT_EQ(read.userFixups[0].m_size, 9u);
            const PPackedNamespaceView view(read.namespaceBytes.getElements());
            // The user fixup's type resolves through the namespace to its name.
            EXPECT_STREQ(view.getString(view.getTypeNameOffset(read.userFixups[0].m_typeID)),
                         "PClassDescriptor");
            ASSERT_EQ(read.children.size(), 1u);
            EXPECT_EQ(view.getClassIDOfType(read.children[0].m_typeID), file.getClassID("TestVec"));
        }
    }
}

// A dynamic class lays its own members out after its parent's part: their
// offsets count from the end of that part, and the parent lies at minus its
// size from the class's members. The writer sets and swaps members where they
// lie, in the default images and in the objects of a big-endian file.
TEST(ClusterFile, WriterPlacesTheMembersOfDynamicClassesAfterTheirParentsParts)
{
    ClusterFile file;
    // The header classes come first, as every file needs them.
    AddStandardHeaderClasses(file);
    // m_a at byte 0 and m_b at byte 4; the grandchild's offsets below treat this class as 8 bytes.
    file.classes.push_back(
        LayoutBuilder("SwapBase", 8).scalar("m_a", "PUInt32").scalar("m_b", "PUInt16").build());
    // Each dynamic class adds 8 bytes after its parent. Its member offsets 0 and 4 count from the
    // parent's end, and offsetFromParent wraps the negative parent size: for SwapChild, -8 is
    // 0xFFFFFFF8.
    const auto dynamicClass = [&file](const char* name, const char* parent, const char* first,
                                      const char* second, const char* secondType)
    {
        const uint32_t parentSize = file.findClass(parent)->size;
        ClassLayout layout;
        layout.name = name;
        layout.parent = parent;
        layout.size = parentSize + 8;
        layout.flags = kPackedClassDynamic;
        layout.offsetFromParent = uint32_t(-int32_t(parentSize));
        layout.offsetToBase = layout.offsetFromParent;
        layout.members = {{first, "PUInt32", false, 0, 4, 0, 0, {}},
                          {second, secondType, false, 4, GetScalarSize(secondType), 0, 0, {}}};
        layout.defaultImage.resize(layout.size);
        for (size_t i = 0; i < layout.defaultImage.size(); ++i)
        {
            layout.defaultImage[i] = uint8_t(0x40 + i);
        }
        file.classes.push_back(layout);
    };
    dynamicClass("SwapChild", "SwapBase", "m_c", "m_d", "PUInt16");
    dynamicClass("SwapGrandchild", "SwapChild", "m_e", "m_f", "float");
    // Only object 1 is set, so object 0 must equal the default image byte for byte.
    const uint32_t list = file.addList("SwapGrandchild", 2);
    file.set<uint32_t>(list, 1, "m_a", 0xA1A2A3A4);
    file.set<uint32_t>(list, 1, "m_c", 0xC1C2C3C4);
    file.set<uint32_t>(list, 1, "m_e", 0xE1E2E3E4);

    // Each class's scalars: its parents' parts first, padding left as it is.
    struct Swapped
    {
        uint32_t offset;
        uint32_t size;
    };
    // The grandchild's fields by absolute offset: SwapBase at 0, SwapChild's members at 8, its own
    // at 16. Bytes 6-7 and 14-15 are padding and stay unswapped.
    const std::vector<Swapped> grandchild = {{0, 4}, {4, 2}, {8, 4}, {12, 2}, {16, 4}, {20, 4}};
    const std::vector<uint8_t>& image = file.findClass("SwapGrandchild")->defaultImage;
    const std::vector<uint8_t>& objects = file.lists[list].objects;
    EXPECT_EQ(std::memcmp(objects.data(), image.data(), 24), 0);
    // Object 1 starts at byte 24; m_c lies 8 bytes in, past SwapBase's part, and m_e lies 16 bytes
    // in.
    EXPECT_EQ(ReadWord(objects.data() + 24 + 0, false), 0xA1A2A3A4u);
    EXPECT_EQ(ReadWord(objects.data() + 24 + 8, false), 0xC1C2C3C4u);
    EXPECT_EQ(ReadWord(objects.data() + 24 + 16, false), 0xE1E2E3E4u);
    // Builds the expected big-endian bytes by reversing each field that fits within size. For
    // SwapChild's 16-byte image only the first four fields fit.
    const auto bigEndian = [&grandchild](const uint8_t* little, size_t size)
    {
        std::vector<uint8_t> big(little, little + size);
        for (const Swapped& field : grandchild)
        {
            if (field.offset + field.size <= size)
            {
                std::reverse(big.begin() + field.offset, big.begin() + field.offset + field.size);
            }
        }
        return big;
    };

    // Index 0 holds the little-endian read and index 1 the big-endian read.
    ReadBack read[2];
    for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        file.byteOrder = order;
        ASSERT_EQ(ReadFile(BuildClusterFile(file), read[order == ByteOrder::BIG]), PE_NO_ERROR)
            << PError::GetLastError();
    }
    for (const char* name : {"SwapChild", "SwapGrandchild"})
    {
        SCOPED_TRACE(name);
        const ClassLayout& layout = *file.findClass(name);
        const PPackedNamespaceView little(read[0].namespaceBytes.getElements());
        const PPackedNamespaceView big(read[1].namespaceBytes.getElements());
        const PPackedClass record = little.getClass(file.getClassID(name));
        // The reads subtract 1 from this offset to find the image, so a nonzero value is needed.
        ASSERT_NE(record.m_defaultImageOffset, 0u);
        const uint8_t* littleImage = little.getDefaultData() + record.m_defaultImageOffset - 1;
        const uint8_t* bigImage = big.getDefaultData() + record.m_defaultImageOffset - 1;
        EXPECT_EQ(std::vector<uint8_t>(littleImage, littleImage + layout.size),
                  layout.defaultImage);
        EXPECT_EQ(std::vector<uint8_t>(bigImage, bigImage + layout.size),
                  bigEndian(littleImage, layout.size));
    }
    // Two objects of 24 bytes.
    ASSERT_EQ(read[0].objectData.size(), 48u);
    ASSERT_EQ(read[1].objectData.size(), 48u);
    // Both objects must match field for field reversed, with padding untouched.
    for (size_t object = 0; object < 2; ++object)
    {
        EXPECT_EQ(std::vector<uint8_t>(read[1].objectData.begin() + 24 * object,
                                       read[1].objectData.begin() + 24 * (object + 1)),
                  bigEndian(read[0].objectData.data() + 24 * object, 24))
            << "object " << object;
    }
}

TEST(ClusterFile, HeadersLongerOrShorterThanThisRuntimesAreKeptInFileOrder)
{
    for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        // 80 bytes: the last field dropped.
        ClusterFile shorter = MakeFullFile(4, order);
        // Dropping the last GL member leaves an 80-byte header without m_maxTextureBufferSize.
        ClassLayout& gl = *shorter.findClass("PClusterHeaderGL");
        gl.members.pop_back();
        gl.size = 80;
        shorter.findClass("PClusterHeader")->size = 80;
        const std::vector<uint8_t> shortBytes = BuildClusterFile(shorter);
        ReadBack read;
        ASSERT_EQ(ReadFile(shortBytes, read), PE_NO_ERROR) << PError::GetLastError();
        EXPECT_EQ(read.headerSize, 80u);
        EXPECT_EQ(read.byteSwapped, order == ByteOrder::BIG);
        EXPECT_EQ(read.header.m_maxTextureBufferSize, 0u);
        // This field lies before byte 80, so it keeps the writer's value.
        EXPECT_EQ(read.header.m_vertexBufferSize, 8u);
        // The namespace size is the word at byte 8 of the file, read in the file's order.
        EXPECT_EQ(read.namespaceBytes.getCount(),
                  ReadWord(shortBytes.data() + 8, order == ByteOrder::BIG));
        EXPECT_EQ(read.oversized.getCount(), 0u);

        // 88 bytes: a field added at the end.
        ClusterFile longer = MakeFullFile(4, order);
        ClassLayout& header = *longer.findClass("PClusterHeader");
        // An extra word at byte 84, after this runtime's last field.
        header.members.push_back({"m_extra", "PUInt32", false, 84, 4, 0, 0, {}});
        header.size = 88;
        longer.headerOverrides["m_extra"] = 0x11223344;
        const std::vector<uint8_t> longBytes = BuildClusterFile(longer);
        // Assigning a fresh ReadBack inside the call clears what the short header's read left.
        ASSERT_EQ(ReadFile(longBytes, read = ReadBack{}), PE_NO_ERROR) << PError::GetLastError();
        EXPECT_EQ(read.headerSize, 88u);
        ASSERT_EQ(read.oversized.getCount(), 88u);
        // The oversized copy keeps the file's own bytes unswapped, so its extra word is read in
        // file order.
        EXPECT_EQ(std::memcmp(read.oversized.getElements(), longBytes.data(), 88), 0);
        EXPECT_EQ(ReadWord(read.oversized.getElements() + 84, order == ByteOrder::BIG),
                  0x11223344u);
    }
}

TEST(ClusterFile, GetHeaderRefusesForeignAndMalformedStarts)
{
    // A little-endian file, so each patched word below is written in the order the file holds it.
    const std::vector<uint8_t> good = BuildClusterFile(MakeFullFile(4, ByteOrder::LITTLE));
    struct Case
    {
        const char* label;
        std::function<std::vector<uint8_t>()> bytes;
        PResult result;
        const char* message;  // in the last error, or null for none
    };
    // Overwrites one 4-byte header word: the marker at 0, the header size at 4, the namespace size
    // at 8, the platform at 12.
    const auto patched = [&good](size_t offset, uint32_t word)
    {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + offset, &word, 4);
        return bytes;
    };
    // Each case either reports its message or, with null, must leave the last error unchanged. For
    // the surplus case, 44 is the 84 bytes read minus the 40 the header states.
    const std::vector<Case> cases = {
        {"not a Plinth file", [&] { return patched(0, 0x46464952); }, PE_CORRUPT_DATA,
         "The specified file is not a Plinth binary file (File: 'named')"},
        {"another platform", [&] { return patched(12, 0x50434433); }, PE_CORRUPT_DATA,
         "not a Plinth binary file for the current platform. (File: 'named')"},
        {"shorter than a header",
         [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 60); }, PE_UNKNOWN_ERROR,
         "Tried to read 84 bytes from stream but only read 60"},
        {"header below the fixed fields", [&] { return patched(4, 12); }, PE_CORRUPT_DATA,
         "fewer than the 16 bytes"},
        {"namespace past the end", [&] { return patched(8, 0x7FFFFFF0); }, PE_CORRUPT_DATA,
         "ends before its header and descriptors"},
        {"empty namespace", [&] { return patched(8, 0); }, PE_CORRUPT_DATA, nullptr},
        // The namespace is sized before the header's own size is looked at.
        {"empty namespace behind a short header",
         [&]
         {
             // A 40-byte header with an empty namespace is refused without a new error.
             std::vector<uint8_t> bytes = patched(4, 40);
             std::memset(bytes.data() + 8, 0, 4);
             return bytes;
         },
         PE_CORRUPT_DATA, nullptr},
        {"header surplus beyond the namespace",
         [&]
         {
             std::vector<uint8_t> bytes = patched(4, 40);
             std::memcpy(bytes.data() + 8, "\x10\0\0\0", 4);
             return bytes;
         },
         PE_CORRUPT_DATA,
         "File header was 40 bytes. Current runtime expects 84 bytes. After reading 16 bytes for "
         "descriptors, there were 44 bytes remaining."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Captures the printed errors so that refused files do not fill the test output.
        PlinthTest::PrintCapture capture;
        const std::vector<uint8_t> bytes = c.bytes();
        // The stream's name shows up in the messages as 'named'.
        BytesReader stream(bytes, int32_t(bytes.size()), "named");
        PClusterHeader header;
        PNamespaceBytes namespaceBytes;
        PArray<uint8_t, 16> oversized;
        bool swapped = false;
        uint32_t headerSize = 0;
        // A known last error lets the null-message cases check that nothing new was reported.
        PError::ReportError("before");
        const std::string before = PError::GetLastError();
        EXPECT_EQ(GetHeader(header, stream, namespaceBytes, oversized, swapped, headerSize),
                  c.result);
        if (c.message != nullptr)
        {
            EXPECT_NE(std::string(PError::GetLastError()).find(c.message), std::string::npos)
                << PError::GetLastError();
        }
        else
        {
            EXPECT_EQ(PError::GetLastError(), before);
        }
        // Nothing is allocated for a namespace the file does not hold.
        EXPECT_LE(namespaceBytes.getCount(), bytes.size());
    }

    // The platform check can be left out.
    std::vector<uint8_t> other = patched(12, 0x50434433);
    BytesReader stream(other);
    PClusterHeader header;
    PNamespaceBytes namespaceBytes;
    PArray<uint8_t, 16> oversized;
    // Starts true, to show GetHeader writes false for a little-endian file.
    bool swapped = true;
    uint32_t headerSize = 0;
    // The last argument false leaves out the platform check.
    EXPECT_EQ(GetHeader(header, stream, namespaceBytes, oversized, swapped, headerSize, false),
              PE_NO_ERROR);
    EXPECT_FALSE(swapped);
}

TEST(ClusterFile, SectionChecksRefuseCountsThatDisagree)
{
    struct Case
    {
        const char* label;
        std::function<void(ClusterFile&)> change;
        const char* message;
    };
    // Each change breaks one count or offset. Example: the user fixup at offset 4 covers bytes 4
    // to 13, past its 9 bytes, and children at offset 12 reach 12 + 2 × 8 = 28 of 24.
    const std::vector<Case> cases = {
        {"class ID 0", [](ClusterFile& f) { f.lists[0].rawClassID = 0; },
         "File header corrupt. Unable to find class 0 while loading"},
        {"class ID past the classes", [](ClusterFile& f) { f.lists[1].rawClassID = 99; },
         "Unable to find class 99 while loading"},
        {"objects of the wrong size", [](ClusterFile& f) { f.lists[0].overrides["m_count"] = 4; },
         "instance list 0 holds 4 objects of 'TestNode'"},
        {"list smaller than its objects",
         [](ClusterFile& f) { f.lists[1].overrides["m_size"] = 8; }, "of arrays in 8 bytes"},
        {"misaligned list",
         [](ClusterFile& f)
         {
             // Four bytes too many leaves the next list off the 8-byte alignment.
             f.lists[0].overrides["m_size"] = f.lists[0].objects.size() + 4;
             f.headerOverrides["m_totalDataSize"] = 0;
         },
         "not aligned to 8"},
        {"data sizes do not add up",
         [](ClusterFile& f) { f.headerOverrides["m_totalDataSize"] = 8; }, "bytes of object data"},
        {"fixup counts do not add up",
         [](ClusterFile& f) { f.headerOverrides["m_pointerFixupCount"] = 2; }, "pointer fixups"},
        {"pointer slots do not add up",
         [](ClusterFile& f) { f.headerOverrides["m_pointersInArraysCount"] = 3; },
         "pointers in arrays"},
        {"two header objects in a list",
         [](ClusterFile& f) { f.lists[2].overrides["m_count"] = 2; },
         "holds 2 objects of 'TestBlock'"},
        {"user fixup past its data", [](ClusterFile& f) { f.userFixups[0].rawOffset = 4; },
         "User fixup 0 covers bytes 4 to 13 of 9 bytes"},
        {"children past their header object",
         [](ClusterFile& f) { f.lists[2].children[0].offset = 12; },
         "children of 'TestBlock' reach byte 28 of its 24 bytes"},
        {"child counts do not add up",
         [](ClusterFile& f) { f.headerOverrides["m_headerClassChildCount"] = 0; },
         "count 1 children"},
        {"sections past the file's end",
         [](ClusterFile& f) { f.headerOverrides["m_vertexBufferSize"] = 4096; },
         "but the file holds"},
        {"section beyond 32 bits",
         [](ClusterFile& f) { f.headerOverrides["m_headerClassChildCount"] = 0x20000000; },
         "larger than a file can hold"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Big-endian with 8-byte pointers, so every check sees records that were swapped on
        // reading.
        ClusterFile file = MakeFullFile(8, ByteOrder::BIG);
        c.change(file);
        PlinthTest::PrintCapture capture;
        ReadBack read;
        // The case must fail with PE_CORRUPT_DATA and also report its own message.
        EXPECT_EQ(ReadFile(BuildClusterFile(file), read), PE_CORRUPT_DATA);
        EXPECT_NE(std::string(PError::GetLastError()).find(c.message), std::string::npos)
            << PError::GetLastError();
    }
}
