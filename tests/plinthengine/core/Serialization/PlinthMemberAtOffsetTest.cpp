#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ConversionTestClasses.h"
#include "Serialization/Internal/PlinthMemberAtOffset.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace PlinthTest::AssetFile;
using namespace ConversionTest;

namespace
{

uint8_t* BaseOf(PBase* object)
{
    return reinterpret_cast<uint8_t*>(object);
}

std::string NameOf(const PDataMemberMapping* member)
{
    return member != nullptr ? std::string(member->classMapping->m_name) + "::" + member->name
                             : std::string("none");
}

class MemberAtOffset : public ::testing::Test
{
protected:
    void SetUp() override { PrepareObjectModel(); }
};

class MemberAtOffsetWidths : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override { PrepareObjectModel(); }
};

}  // namespace

// Files written with 4-byte and with 8-byte pointers: the offsets are the
// file's, the addresses found are this program's.
TEST_P(MemberAtOffsetWidths, NestedValuesSuperClassesAndPointerArrays)
{
    const uint32_t width = GetParam();
    std::unique_ptr<MappedFile> mapped = MapFile(NodeFile(width));
    ASSERT_EQ(mapped->mapping.allocateMissingClassDescriptors(PNamespace::GetGlobalNamespace(),
                                                              true, false),
              PE_NO_ERROR);
    const PNamespaceMapping& mapping = mapped->mapping;
    PClassDescriptorMapping* leaf = mapped->classMapping("ConvLeafNode");
    const ClassLayout leafLayout = LeafNodeLayout(width);
    const ClassLayout nodeLayout = NodeLayout(width);
    const uint32_t corners = leafLayout.findMember("m_corners")->offset;
    const uint32_t vecSize = VecLayout(width).size;

    ConvLeafNode object;
    uint8_t* const base = BaseOf(&object);

    // Inside the second nested vector: its m_y, at that vector.
    uint8_t* address = base;
    PDataMemberMapping* found =
        mapping.findDataMemberAtOffset(leaf, address, corners + vecSize + 4, nullptr);
    EXPECT_EQ(NameOf(found), "ConvVec::m_y");
    EXPECT_EQ(address, BaseOf(&object.m_corners[1]));

    // The start of the first vector, looked for as a vector: the member that
    // holds it, with the address moved to it.
    address = base;
    found = mapping.findDataMemberAtOffset(leaf, address, corners, ConvVec::GetClassDescriptor());
    EXPECT_EQ(NameOf(found), "ConvLeafNode::m_corners");
    EXPECT_EQ(address, BaseOf(&object.m_corners[0]));
    // Without a target the innermost member answers.
    address = base;
    found = mapping.findDataMemberAtOffset(leaf, address, corners, nullptr);
    EXPECT_EQ(NameOf(found), "ConvVec::m_x");
    EXPECT_EQ(address, BaseOf(&object.m_corners[0]));

    // A member of the super class; the address stays the object's.
    address = base;
    found = mapping.findDataMemberAtOffset(leaf, address, nodeLayout.findMember("m_id")->offset,
                                           nullptr);
    EXPECT_EQ(NameOf(found), "ConvNode::m_id");
    EXPECT_EQ(address, base);

    // The virtual table belongs to no member; past the class's data of a
    // class that is not a header class nothing is searched.
    address = base;
    EXPECT_EQ(mapping.findDataMemberAtOffset(leaf, address, 0, nullptr), nullptr);
    EXPECT_EQ(mapping.findDataMemberAtOffset(leaf, address, leafLayout.size, nullptr), nullptr);
    EXPECT_EQ(mapping.findDataMemberAtOffset(leaf, address, leafLayout.size + 64, nullptr),
              nullptr);
    EXPECT_EQ(address, base);

    // The third slot of the pointer array, in the file's pointer slots.
    uint32_t index = 99;
    address = base;
    found = mapping.findDataMemberAndWordIndex(
        leaf, address, leafLayout.findMember("m_links")->offset + 2 * width, index);
    EXPECT_EQ(NameOf(found), "ConvLeafNode::m_links");
    EXPECT_EQ(index, 2u);
    // Inside a nested value the word counts in that value's own frame.
    address = base;
    found = mapping.findDataMemberAndWordIndex(leaf, address, corners + vecSize, index);
    EXPECT_EQ(NameOf(found), "ConvVec::m_x");
    EXPECT_EQ(index, 0u);
}

INSTANTIATE_TEST_SUITE_P(PointerWidths, MemberAtOffsetWidths, ::testing::Values(4u, 8u));

TEST_F(MemberAtOffset, AMemberWhoseTypeChangedIsNotFound)
{
    ClusterFile file = NewFile();
    ClassLayout retyped;
    retyped.name = "ConvRetyped";
    retyped.parent = "PBase";
    retyped.size = sizeof(ConvRetyped);
    retyped.alignment = 8;
    retyped.members.push_back({"m_value", "PInt32", false, 0, 4, 0, 0, {}});
    retyped.members.push_back(
        {"m_big", "PUInt32", false, uint32_t(PLINTH_OFFSET_OF(ConvRetyped, m_big)), 4, 0, 0, {}});
    file.classes.push_back(retyped);
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    ConvRetyped object;
    uint8_t* address = BaseOf(&object);
    PClassDescriptorMapping* mapping = mapped->classMapping("ConvRetyped");
    EXPECT_EQ(mapped->mapping.findDataMemberAtOffset(mapping, address, 2, nullptr), nullptr);
    EXPECT_EQ(NameOf(mapped->mapping.findDataMemberAtOffset(
                  mapping, address, PLINTH_OFFSET_OF(ConvRetyped, m_big), nullptr)),
              "ConvRetyped::m_big");
}

// A header class keeps three vectors after its own 8 bytes; its descriptor's
// visitChildren reports them, and an offset past its data lands in a child.
TEST_F(MemberAtOffset, ChildrenOfAHeaderClassAreSearchedThroughTheirVisitor)
{
    ClusterFile file = NewFile();
    file.classes.push_back(VecLayout(8));
    ClassLayout header = LayoutBuilder("ConvHeader", 8, &FileBase())
                             .scalar("m_childCount", "PUInt32")
                             .scalar("m_reserved", "PUInt32")
                             .build();
    header.flags = kPackedClassHeader;
    file.classes.push_back(header);
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    PClassDescriptorMapping* mapping = mapped->classMapping("ConvHeader");

    alignas(8) uint8_t storage[sizeof(ConvHeader) + 3 * sizeof(ConvVec)];
    auto* object = new (storage) ConvHeader();
    object->m_childCount = 3;
    for (int i = 0; i < 3; ++i)
    {
        new (storage + sizeof(ConvHeader) + i * sizeof(ConvVec)) ConvVec();
    }

    uint8_t* address = storage;
    PDataMemberMapping* found =
        mapped->mapping.findDataMemberAtOffset(mapping, address, 8 + 2 * 8 + 4, nullptr);
    EXPECT_EQ(NameOf(found), "ConvVec::m_y");
    EXPECT_EQ(address, storage + sizeof(ConvHeader) + 2 * sizeof(ConvVec));
    // The header's own member, and nothing past the last child.
    address = storage;
    EXPECT_EQ(NameOf(mapped->mapping.findDataMemberAtOffset(mapping, address, 4, nullptr)),
              "ConvHeader::m_reserved");
    address = storage;
    EXPECT_EQ(mapped->mapping.findDataMemberAtOffset(mapping, address, 8 + 3 * 8, nullptr),
              nullptr);
    EXPECT_EQ(address, storage);

    // Without the header-class flag in the file the children are not searched.
    file.findClass("ConvHeader")->flags = 0;
    std::unique_ptr<MappedFile> plain = MapFile(file);
    address = storage;
    EXPECT_EQ(plain->mapping.findDataMemberAtOffset(plain->classMapping("ConvHeader"), address,
                                                    8 + 4, nullptr),
              nullptr);
}
