/*
 * Tests the packed namespace block that BuildPackedNamespace writes from a scene ClusterFile.
 * CheckNamespaceBlock checks the header against a byte count, SwapNamespaceBlock puts a big-endian
 * block into the little-endian order, and ValidateNamespaceBlock checks the contents and reports
 * failures through PError. PPackedNamespaceView then reads classes, members, type names, strings
 * and default data out of the bytes. The tests follow one order: swap when the file is big-endian,
 * check the header, and validate only once the check has passed, since validation reads records
 * the check has not bounded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PlinthError.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "SerializationTestSupport.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace PlinthTest::AssetFile;
using SerializationTest::MakeSceneFile;

namespace
{

// The member record of Class::member as the block holds it.
PPackedMember FindMember(const PPackedNamespaceView& view, const ClusterFile& file,
                         const std::string& className, const std::string& member)
{
    // The file's member index picks the view's record, so this relies on the block keeping the
    // file's member order.
    return view.getMember(file.getMemberIndex(className, member));
}

// Writes the word in host order through memcpy, so any byte offset works, aligned or not, for
// patching header and record words.
void PutWord(std::vector<uint8_t>& block, size_t offset, uint32_t word)
{
    std::memcpy(block.data() + offset, &word, 4);
}

}  // namespace

TEST(PackedNamespace, WriterBlocksPassTheCheckForBothPointerWidths)
{
    // Both widths, because the pointer member and every member after it change offset with the
    // width.
    for (uint32_t width : {4u, 8u})
    {
        SCOPED_TRACE("pointer width " + std::to_string(width));
        const ClusterFile file = MakeSceneFile(width);
        const std::vector<uint8_t> block = BuildPackedNamespace(file);
        // The header check comes first; validation and the view read records whose bounds only the
        // check has established.
        ASSERT_TRUE(CheckNamespaceBlock(block.data(), uint32_t(block.size())));
        ASSERT_EQ(ValidateNamespaceBlock(block.data()), PE_NO_ERROR);

        const PPackedNamespaceView view(block.data());
        EXPECT_EQ(view.getClassCount(), file.classes.size());
        EXPECT_EQ(view.getTypeCount(), file.getTypeNames().size());
        const uint32_t leafID = file.getClassID("TestLeaf");
        const PPackedClass leaf = view.getClass(leafID);
        EXPECT_STREQ(view.getString(leaf.m_nameOffset), "TestLeaf");
        EXPECT_EQ(leaf.m_parentID, file.getClassID("TestNode"));
        // The leaf grows by 8 bytes, from 48 to 56, when pointers go from 4 to 8 bytes.
        EXPECT_EQ(leaf.getSize(), width == 4 ? 48u : 56u);
        EXPECT_EQ(leaf.getAlignment(), 8u);
        // The read below subtracts 1 from this offset, so the stored offset is one past the
        // image's start and zero can mean no image. It then adds m_value's offset in the file's
        // layout.
        ASSERT_NE(leaf.m_defaultImageOffset, 0u);
        double value = 0;
        std::memcpy(&value,
                    view.getDefaultData() + leaf.m_defaultImageOffset - 1 +
                        file.findClass("TestLeaf")->findMember("m_value")->offset,
                    sizeof(value));
        EXPECT_EQ(value, 1.0);

        // The pointer and what follows it move with the pointer width.
        const PPackedMember next = FindMember(view, file, "TestNode", "m_next");
        // With width 4 the pointer sits at 8; with width 8 it is aligned to 16.
        EXPECT_EQ(next.m_offset, width == 4 ? 8u : 16u);
        EXPECT_EQ(next.m_elementSize, width);
        // Equality, not a mask test, so no flag other than the pointer flag may be set.
        EXPECT_EQ(next.m_flags, kPackedMemberPointer);
        // A pointer member's type index resolves to the class it points at, here the node's own
        // class.
        EXPECT_EQ(view.getClassIDOfType(next.m_typeIndex), file.getClassID("TestNode"));
        const PPackedMember flags = FindMember(view, file, "TestNode", "m_flags");
        // m_flags follows the pointer directly: 8 + 4 = 12 for 4-byte pointers, 16 + 8 = 24 for
        // 8-byte ones.
        EXPECT_EQ(flags.m_offset, width == 4 ? 12u : 24u);
        EXPECT_EQ(flags.m_elementCount, 3u);
        // A plain number type resolves to a name in the string table rather than to a class.
        EXPECT_STREQ(view.getString(view.getTypeNameOffset(flags.m_typeIndex)), "PUInt16");
        const PPackedMember corners = FindMember(view, file, "TestLeaf", "m_corners");
        EXPECT_EQ(view.getClassIDOfType(corners.m_typeIndex), file.getClassID("TestVec"));
        // Each element of the corner array is a whole TestVec value of 8 bytes.
        EXPECT_EQ(corners.m_elementSize, 8u);
    }
}

TEST(PackedNamespace, BigEndianBlockSwapsIntoTheLittleEndianOne)
{
    ClusterFile file = MakeSceneFile(4);
    const std::vector<uint8_t> little = BuildPackedNamespace(file);
    // The same classes in the other byte order, so the two blocks must differ only in byte order.
    file.byteOrder = ByteOrder::BIG;
    std::vector<uint8_t> big = BuildPackedNamespace(file);
    ASSERT_EQ(big.size(), little.size());
    EXPECT_NE(big, little);
    // Before the swap the big-endian block is refused, so a reader must swap before checking.
    EXPECT_FALSE(CheckNamespaceBlock(big.data(), uint32_t(big.size())));
    ASSERT_TRUE(SwapNamespaceBlock(big.data(), uint32_t(big.size())));
    // Records and header are swapped; strings stay. The default image is in
    // the file's order (the big-endian double differs), so compare up to it.
    const PPackedNamespaceView view(little.data());
    // The view over the little block marks where the default data starts; everything before it
    // must match byte for byte.
    EXPECT_TRUE(
        std::equal(little.begin(), little.begin() + view.getDefaultDataStart(), big.begin()));
    EXPECT_TRUE(CheckNamespaceBlock(big.data(), uint32_t(big.size())));
}

TEST(PackedNamespace, CheckRefusesBadMarkersSizesAndShortBlocks)
{
    const std::vector<uint8_t> good = BuildPackedNamespace(MakeSceneFile(4));
    const uint32_t size = uint32_t(good.size());
    EXPECT_TRUE(CheckNamespaceBlock(good.data(), size));
    // More bytes than the block needs are allowed; fewer are not.
    EXPECT_TRUE(CheckNamespaceBlock(good.data(), size + 4));
    // One byte short is refused. So is 31 bytes, which cannot hold the eight-word, 32-byte header.
    EXPECT_FALSE(CheckNamespaceBlock(good.data(), size - 1));
    EXPECT_FALSE(CheckNamespaceBlock(good.data(), 31));
    EXPECT_FALSE(CheckNamespaceBlock(nullptr, size));

    std::vector<uint8_t> block = good;
    // Offset 0 holds the marker, and any other word there is refused.
    PutWord(block, 0, 0x04030201);
    EXPECT_FALSE(CheckNamespaceBlock(block.data(), size));
    block = good;
    // Offset 4 holds the block's total size. A size 4 bytes too large is refused even when 4 more
    // bytes are really given.
    PutWord(block, 4, size + 4);
    EXPECT_FALSE(CheckNamespaceBlock(block.data(), size + 4));
    // Counts whose sizes only agree modulo 2^32.
    block = good;
    // Offset 16 holds the member count.
    PutWord(block, 16, ReadNamespaceHeader(good.data()).m_memberCount + 0x0AAAAAAB);
    EXPECT_FALSE(CheckNamespaceBlock(block.data(), size));
}

TEST(PackedNamespace, SwapStopsAtCountsThatReachPastTheBlock)
{
    // A big-endian block header that claims 2^28 classes in 64 bytes.
    std::vector<uint8_t> block(64, 0);
    const uint32_t header[8] = {kNamespaceMarker, 64, 0, 0x10000000, 0, 32, 0, 0};
    for (size_t i = 0; i < 8; ++i)
    {
        // Reverses each word, so on a little-endian host the header reads as big-endian.
        PutWord(block, i * 4, __builtin_bswap32(header[i]));
    }
    // The 32 bytes past the header, kept to show the swap left them alone.
    std::vector<uint8_t> tail(block.begin() + 32, block.end());
    EXPECT_FALSE(SwapNamespaceBlock(block.data(), uint32_t(block.size())));
    // The header itself was swapped, since the count now reads right in host order, but the swap
    // stopped before the records it could not fit.
    EXPECT_EQ(ReadNamespaceHeader(block.data()).m_classCount, 0x10000000u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), block.begin() + 32));
    // Even in host order, 2^28 classes do not fit in 64 bytes.
    EXPECT_FALSE(CheckNamespaceBlock(block.data(), uint32_t(block.size())));
    // 16 bytes cannot hold the header, so the swap refuses at once.
    EXPECT_FALSE(SwapNamespaceBlock(block.data(), 16));
}

TEST(PackedNamespace, ValidationRefusesMalformedContents)
{
    // changeFile edits the ClusterFile before the block is built, and changeBlock patches the
    // built bytes. Either may be null. message must appear in the last error text.
    struct Case
    {
        const char* label;
        std::function<void(ClusterFile&)> changeFile;
        std::function<void(std::vector<uint8_t>&, const PPackedNamespaceView&)> changeBlock;
        const char* message;
    };
    // Class records are nine words (36 bytes) each, and IDs start at 1. The cases below treat word
    // 0 as the parent, word 3 as the member count and word 8 as the default image offset.
    const auto classWord = [](const PPackedNamespaceView& view, uint32_t id, uint32_t word)
    { return view.getClassesStart() + 36 * (id - 1) + 4 * word; };
    const std::vector<Case> cases = {
        {"type name past the table", nullptr,
         [](std::vector<uint8_t>& b, const PPackedNamespaceView& v)
         { PutWord(b, 32, v.getHeader().m_stringTableSize); },
         "the name of type 0 lies outside"},
        {"unterminated last name", nullptr,
         [](std::vector<uint8_t>& b, const PPackedNamespaceView& v)
         {
             // Every name that starts after the table's second-to-last zero
             // loses its terminator.
             b[v.getDefaultDataStart() - 1] = 'x';
         },
         "lies outside"},
        {"parent past the classes", nullptr,
         [&](std::vector<uint8_t>& b, const PPackedNamespaceView& v)
         { PutWord(b, classWord(v, 2, 0), v.getClassCount() + 1); },
         "names parent"},
        {"parent cycle", [](ClusterFile& f) { f.findClass("TestNode")->parent = "TestLeaf"; },
         nullptr, "is its own ancestor"},
        {"own parent", [](ClusterFile& f) { f.findClass("TestVec")->parent = "TestVec"; }, nullptr,
         "is its own ancestor"},
        {"member counts do not add up", nullptr,
         [&](std::vector<uint8_t>& b, const PPackedNamespaceView& v)
         { PutWord(b, classWord(v, 2, 3), 17); },
         "member table holds"},
        {"type index of T itself",
         [](ClusterFile& f)
         { f.findClass("TestVec")->members[0].rawTypeIndex = uint32_t(f.getTypeNames().size()); },
         nullptr, "has type index"},
        {"type index past the classes",
         [](ClusterFile& f)
         {
             // Type indices count the type names first and then the classes, so this index lies
             // one past the last class.
             f.findClass("TestVec")->members[0].rawTypeIndex =
                 uint32_t(f.getTypeNames().size() + f.classes.size() + 1);
         },
         nullptr, "has type index"},
        {"member past its class",
         [](ClusterFile& f) { f.findClass("TestVec")->members[1].offset = 6; }, nullptr,
         "'TestVec::m_y' covers bytes 6 to 10 of a class of 8 bytes"},
        {"fixed array past its class",
         [](ClusterFile& f)
         { f.findClass("TestNode")->findMember("m_flags")->elementCount = 0x80000001u; },
         nullptr, "TestNode::m_flags"},
        {"default image past the default data", nullptr,
         [&](std::vector<uint8_t>& b, const PPackedNamespaceView& v)
         { PutWord(b, classWord(v, v.getClassCount(), 8), v.getHeader().m_defaultDataSize); },
         "default object of class 'TestLeaf'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh file, so edits never carry over.
        ClusterFile file = MakeSceneFile(4);
        if (c.changeFile)
        {
            c.changeFile(file);
        }
        std::vector<uint8_t> block = BuildPackedNamespace(file);
        if (c.changeBlock)
        {
            // The view reads the unchanged copy, so offsets taken from it stay right while the
            // block is patched.
            const std::vector<uint8_t> copy = block;
            c.changeBlock(block, PPackedNamespaceView(copy.data()));
        }
        // Captures the printed error so the cases stay quiet.
        PlinthTest::PrintCapture capture;
        const bool checked = CheckNamespaceBlock(block.data(), uint32_t(block.size()));
        // Each corruption must pass the header check, so that the refusal comes from validation of
        // the contents.
        EXPECT_TRUE(checked);
        if (checked)
        {
            EXPECT_EQ(ValidateNamespaceBlock(block.data()), PE_CORRUPT_DATA);
            EXPECT_NE(std::string(PError::GetLastError()).find(c.message), std::string::npos)
                << PError::GetLastError();
            // The error text must start with the backslash source path that PError puts first.
            EXPECT_EQ(std::string(PError::GetLastError())
                          .rfind("Serialization\\Internal\\PlinthNamespacePacked(", 0),
                      0u);
        }
    }
}
