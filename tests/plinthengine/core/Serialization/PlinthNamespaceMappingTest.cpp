/*
 * Tests how a packed namespace block, built from test class layouts, maps onto the program's
 * compiled and dynamic classes, and how objects are converted through that mapping. Each test
 * describes a file with the Member and Class helpers or LayoutBuilder, then maps it with MapFile
 * or PNamespaceMapping::initialize. It then checks the per-class difference and recursive flags,
 * the member mappings and the checkLayout warnings, and runs convertObjects through
 * ConvertFromFile over default objects. The fixture calls PrepareObjectModel before every test.
 * PrintCapture records the prints made while it is in scope, so the tests can check which warnings
 * and messages appeared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConversionTestClasses.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PSerialization::PBinary;
using namespace Plinth::PSerialization::PBinary::PInternal;
using namespace PlinthTest::AssetFile;
using namespace ConversionTest;

namespace
{

// Short alias for the packed class flag; setting it on ClassLayout::flags marks the class as
// dynamic in the file, so allocateMissingClassDescriptors is expected to create it.
constexpr uint32_t kDynamic = kPackedClassDynamic;

// Builds one member entry for a ClassLayout. Scalars keep count 0; fixed arrays pass their element
// count, so ConvHolder's m_corners (count 2, elementSize 8, offset 4) fills bytes 4 to 19 of a
// 20-byte class. typeIsClass is set when type names a class, including pointer members flagged
// with kPackedMemberPointer.
MemberLayout Member(const std::string& name, const std::string& type, uint32_t offset,
                    uint32_t elementSize, uint32_t flags = 0, uint32_t count = 0,
                    bool typeIsClass = false)
{
    MemberLayout member;
    member.name = name;
    member.type = type;
    member.typeIsClass = typeIsClass;
    member.offset = offset;
    member.elementSize = elementSize;
    member.flags = flags;
    member.elementCount = count;
    return member;
}

// Builds a class entry with its parent by name and its file size. Alignment defaults to 4; the
// classes holding 8-byte members or pointers pass 8.
ClassLayout Class(const std::string& name, const std::string& parent, uint32_t size,
                  std::vector<MemberLayout> members, uint32_t alignment = 4)
{
    ClassLayout layout;
    layout.name = name;
    layout.parent = parent;
    layout.size = size;
    layout.alignment = alignment;
    layout.members = std::move(members);
    return layout;
}

// Linear search of a class mapping's own member table by exact name; returns nullptr when no entry
// matches.
PDataMemberMapping* FindMember(const PClassDescriptorMapping* mapping, const char* name)
{
    for (uint32_t i = 0; i < mapping->m_memberCount; ++i)
    {
        if (std::strcmp(mapping->m_members[i].name, name) == 0)
        {
            return &mapping->m_members[i];
        }
    }
    return nullptr;
}

// Converts count file objects of a class into as many copies of the runtime
// class's default object, as the reader does.
std::vector<uint8_t> ConvertFromFile(const PClassDescriptorMapping* mapping,
                                     const std::vector<uint8_t>& fileObjects, uint32_t count)
{
    // The runtime class gives both the default objects and the destination stride, while the file
    // size gives the source stride. This lets a 20-byte file ConvHolder land in a larger runtime
    // ConvHolder.
    PClassDescriptor* runtime = mapping->m_runtimeClass;
    std::vector<uint8_t> objects = DefaultObjects(runtime, count);
    const PMemberConversionInfo info = {count, mapping->getFileSize(), runtime->m_size, 1};
    // The source starts at the class's first member in the file buffer. The destination is shifted
    // by the gap between the runtime class's base offset in its allocated block and its base
    // offset, so members land where the runtime layout puts them.
    mapping->convertObjects(
        info, fileObjects.data() + mapping->getFileMemberOrigin(),
        objects.data() + runtime->m_offsetToBaseInAllocatedBlock - runtime->m_offsetToBase);
    return objects;
}

// Whether checkLayout, verbose, prints the warning.
bool CheckLayoutWarns(PClassDescriptorMapping* mapping, const char* warning)
{
    // The capture must exist before checkLayout runs, because only prints made while it is alive
    // are recorded.
    PlinthTest::PrintCapture capture;
    mapping->checkLayout(true);
    return capture.contains(PRINT_WARNING, warning);
}

// The grown point and the classes around it, as the file had them.
ClusterFile GrownPointFile()
{
    // Each class is laid out as the file stored it: ConvPoint has only m_x and m_y in 8 bytes,
    // while the runtime ConvPoint also has m_z. The other three classes test how that growth
    // spreads to a subclass, a by-value holder and a pointer holder.
    ClusterFile file = NewFile();
    file.classes.push_back(Class("ConvPoint", "PBase", 8,
                                 {Member("m_x", "float", 0, 4), Member("m_y", "float", 4, 4)}));
    file.classes.push_back(
        Class("ConvPointEx", "ConvPoint", 12, {Member("m_tag", "PUInt32", 8, 4)}));
    file.classes.push_back(Class(
        "ConvHolder", "PBase", 20,
        {Member("m_id", "PUInt32", 0, 4), Member("m_corners", "ConvPoint", 4, 8, 0, 2, true)}));
    // The pointer is stored at offset 8 rather than 4 because the class aligns to 8, which makes
    // the file class 16 bytes.
    file.classes.push_back(
        Class("ConvPointer", "PBase", 16,
              {Member("m_id", "PUInt32", 0, 4),
               Member("m_point", "ConvPoint", 8, 8, kPackedMemberPointer, 0, true)},
              8));
    return file;
}

// Fixture whose only job is to prepare the object model before each test maps a file.
class NamespaceMapping : public ::testing::Test
{
protected:
    void SetUp() override { PrepareObjectModel(); }
};

}  // namespace

// A file laid out exactly like the compiled classes should need no conversion and should link
// every class and member mapping to its runtime counterpart.
TEST_F(NamespaceMapping, AFileLikeTheProgramNeedsNoConversion)
{
    std::unique_ptr<MappedFile> mapped = MapFile(NodeFile(8));
    PNamespaceMapping& mapping = mapped->mapping;
    ASSERT_EQ(mapping.getClassCount(), 4u);
    EXPECT_EQ(mapping.getConversionFlags(), 0u);
    // With every file class already compiled, creating missing descriptors has nothing to do and
    // must succeed.
    EXPECT_EQ(mapping.allocateMissingClassDescriptors(PNamespace::GetGlobalNamespace(), true, true),
              PE_NO_ERROR);

    const PClassDescriptorMapping* leaf = mapped->classMapping("ConvLeafNode");
    EXPECT_EQ(leaf->m_runtimeClass, ConvLeafNode::GetClassDescriptor());
    EXPECT_EQ(leaf->m_parent, mapped->classMapping("ConvNode"));
    // Class mapping ids run from 1 to getClassCount inclusive, so this loop visits every class in
    // the file.
    for (uint32_t id = 1; id <= mapping.getClassCount(); ++id)
    {
        const PClassDescriptorMapping* mapping_ = mapping.getClassMapping(id);
        EXPECT_NE(mapping_->m_runtimeClass, nullptr) << mapping_->m_name;
        EXPECT_EQ(mapping_->m_differenceFlags, 0u) << mapping_->m_name;
        EXPECT_EQ(mapping_->m_recursiveFlags, 0u) << mapping_->m_name;
    }
    const PDataMemberMapping* corners = FindMember(leaf, "m_corners");
    EXPECT_EQ(corners->runtimeMember,
              ConvLeafNode::GetClassDescriptor()->findDataMember("m_corners"));
    EXPECT_EQ(corners->fileType, ConvVec::GetClassDescriptor());
    EXPECT_EQ(corners->nestedMapping, mapped->classMapping("ConvVec"));
    // A member mapping records the runtime type its file type name resolved to, and points back to
    // the class mapping that owns it.
    EXPECT_EQ(FindMember(leaf, "m_value")->fileType, PGetType<double>());
    EXPECT_EQ(FindMember(leaf, "m_value")->classMapping, leaf);
    // Member lookups by member-table index and class lookups by runtime class.
    EXPECT_EQ(mapping.getMemberMapping(0)->name, std::string("m_x"));
    EXPECT_EQ(mapping.getMemberMapping(mapping.getMemberCount()), nullptr);
    EXPECT_EQ(mapping.findClassMapping(ConvNode::GetClassDescriptor()),
              mapped->classMapping("ConvNode"));
    // ConvPoint is compiled but absent from this file, so the lookup by runtime class finds no
    // mapping.
    EXPECT_EQ(mapping.findClassMapping(ConvPoint::GetClassDescriptor()), nullptr);
}

// Type ids form one sequence. Ids 0 to T-1 select type names, where T is getTypeCount, and ids T+1
// to T+C select class mappings by class id. For example, T + 2 selects class mapping 2.
TEST_F(NamespaceMapping, TypeIDsSelectTypeNamesThenClasses)
{
    std::unique_ptr<MappedFile> mapped = MapFile(NodeFile(8));
    const PNamespaceMapping& mapping = mapped->mapping;
    const uint32_t types = mapping.getTypeCount();
    ASSERT_GT(types, 0u);
    const PTypeMapping* type = nullptr;
    PClassDescriptorMapping* classMapping = nullptr;
    // A type-name id fills only the type out-pointer and leaves the class out-pointer null.
    ASSERT_TRUE(mapping.findType(0, &type, &classMapping));
    EXPECT_NE(type, nullptr);
    EXPECT_EQ(classMapping, nullptr);
    EXPECT_EQ(type->type, PTypeRegistry::getInstance().find(type->name));
    // For a class id the roles flip: the type is null and the class mapping is set.
    ASSERT_TRUE(mapping.findType(types + 2, &type, &classMapping));
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(classMapping, mapping.getClassMapping(2));
    // T itself and anything past T + C name nothing.
    EXPECT_FALSE(mapping.findType(types, &type, &classMapping));
    EXPECT_FALSE(mapping.findType(types + mapping.getClassCount() + 1, &type, &classMapping));
    // The largest id is rejected before either out-pointer is written, so passing nulls here is
    // enough to check the range test.
    EXPECT_FALSE(mapping.findType(0xFFFFFFFFu, nullptr, nullptr));
}

// Each runtime-versus-file difference in ConvRetyped sets a flag in checkLayout's result, and with
// verbose on it also prints one warning. File offsets come from the runtime class, so only the
// shifted m_big and the members added or dropped move.
TEST_F(NamespaceMapping, CheckLayoutFlagsEveryDifferenceAndPrintsItWhenVerbose)
{
    using R = ConvRetyped;
    ClusterFile file = NewFile();
    // The file class is 64 bytes, while the runtime is 56. m_value carries flags 0x10, which the
    // runtime member lacks, and m_fileOnly at 60 exists only here.
    file.classes.push_back(
        Class("ConvRetyped", "PBase", 64,
              {Member("m_value", "PInt32", PLINTH_OFFSET_OF(R, m_value), 4, 0x10),
               Member("m_counts", "PUInt16", PLINTH_OFFSET_OF(R, m_counts), 2, 0, 3),
               Member("m_small", "float", PLINTH_OFFSET_OF(R, m_small), 4),
               Member("m_big", "float", PLINTH_OFFSET_OF(R, m_big) + 4, 4),
               Member("m_wide", "PUInt32", PLINTH_OFFSET_OF(R, m_wide), 4),
               Member("m_point", "PUInt32", PLINTH_OFFSET_OF(R, m_point), 4),
               Member("m_fileOnly", "PUInt32", 60, 4)},
              8));
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    PClassDescriptorMapping* retyped = mapped->classMapping("ConvRetyped");

    PlinthTest::PrintCapture capture;
    // The return value does not depend on verbosity. The first call, with verbose off, prints
    // nothing, and the second returns the same flags while printing them. As the later tests pair
    // the bits, 7 is member-differs 1, missing-in-file 2 and size-changed 4.
    EXPECT_EQ(retyped->checkLayout(false), 7u);
    EXPECT_TRUE(capture.all().empty());
    EXPECT_EQ(retyped->checkLayout(true), 7u);
    const std::string warnings = capture.text(PRINT_WARNING);
    const char* expected[] = {
        "Class 'ConvRetyped' has resized from 64 bytes (in file) to 56 bytes (in runtime)\n",
        "Data member 'ConvRetyped::m_value' has changed type from 'PInt32' (in file) to 'float' "
        "(in runtime)\n",
        "Data member 'ConvRetyped::m_value' has changed flags from 0x00000010 (in file) to "
        "0x00000000 (in runtime)\n",
        "Data member array ConvRetyped::m_counts has changed size from 3 elements (in file) to 4 "
        "elements (in runtime)\n",
        "Data member 'ConvRetyped::m_small' has changed size from 4 bytes (in file) to 1 bytes (in "
        "runtime)\n",
        "Data member 'ConvRetyped::m_big' has moved from 20 bytes from the start of the class (in "
        "file) to 16 bytes (in runtime)\n",
        "Data member 'ConvRetyped::m_point' has changed type from 'PUInt32' (in file) to "
        "'ConvPoint' (in runtime)\n",
        "Data member ConvRetyped::m_fileOnly exists in file but does not exist in runtime\n",
        "Data member ConvRetyped::m_numbers exists in runtime but does not exist in file\n",
    };
    for (const char* message : expected)
    {
        EXPECT_NE(warnings.find(message), std::string::npos) << message;
    }
    // A file member with no runtime match and an array whose count changed are both marked changed
    // on their member mapping.
    EXPECT_EQ(FindMember(retyped, "m_fileOnly")->changed, 1u);
    EXPECT_EQ(FindMember(retyped, "m_counts")->changed, 1u);

    // Only runtime members the file lacks.
    std::unique_ptr<MappedFile> grownMapped = MapFile(GrownPointFile());
    PClassDescriptorMapping* point = grownMapped->classMapping("ConvPoint");
    // Adding m_z at runtime only reports the missing member and the size change, and the untouched
    // m_x stays unmarked.
    EXPECT_EQ(point->checkLayout(false), PLAYOUT_MEMBER_MISSING_IN_FILE | PLAYOUT_SIZE_CHANGED);
    EXPECT_TRUE(CheckLayoutWarns(point,
                                 "Data member ConvPoint::m_z exists in runtime but does not exist "
                                 "in file\n"));
    EXPECT_EQ(FindMember(point, "m_x")->changed, 0u);
}

// Converts one ConvRetyped from a file whose members were retyped, resized, moved or re-counted,
// then checks which values carry over and which keep the runtime defaults.
TEST_F(NamespaceMapping, RetypedMembersConvertAndChangedArraysKeepTheirDefaults)
{
    using R = ConvRetyped;
    ClusterFile file = NewFile();
    file.classes.push_back(
        Class("ConvRetyped", "PBase", 64,
              {Member("m_value", "PInt32", PLINTH_OFFSET_OF(R, m_value), 4),
               Member("m_counts", "PUInt16", PLINTH_OFFSET_OF(R, m_counts), 2, 0, 3),
               Member("m_small", "float", PLINTH_OFFSET_OF(R, m_small), 4),
               Member("m_big", "float", PLINTH_OFFSET_OF(R, m_big) + 4, 4),
               Member("m_wide", "PUInt32", PLINTH_OFFSET_OF(R, m_wide), 4),
               Member("m_point", "PUInt32", PLINTH_OFFSET_OF(R, m_point), 4),
               Member("m_numbers", "PInt16", 56, 2, 0, 3)},
              8));
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    const PClassDescriptorMapping* retyped = mapped->classMapping("ConvRetyped");
    // Layout differences make the namespace report that some conversion is needed.
    EXPECT_NE(mapped->mapping.getConversionFlags(), 0u);

    // The file object is zero-filled, so any member the test does not write reads as zero in the
    // file.
    std::vector<uint8_t> fileObject(64, 0);
    Write<int32_t>(fileObject.data(), PLINTH_OFFSET_OF(R, m_value), 7);
    const uint16_t counts[3] = {10, 20, 30};
    std::memcpy(fileObject.data() + PLINTH_OFFSET_OF(R, m_counts), counts, sizeof(counts));
    Write<float>(fileObject.data(), PLINTH_OFFSET_OF(R, m_small), -1.5f);
    Write<float>(fileObject.data(), PLINTH_OFFSET_OF(R, m_big) + 4, 3.0e9f);
    Write<uint32_t>(fileObject.data(), PLINTH_OFFSET_OF(R, m_wide), 0xFFFFFFFFu);
    Write<uint32_t>(fileObject.data(), PLINTH_OFFSET_OF(R, m_point), 123);
    const int16_t numbers[3] = {-7, 8, -9};
    std::memcpy(fileObject.data() + 56, numbers, sizeof(numbers));

    // The converted results follow: the PInt32 7 becomes the float 7.0, the file float 3.0e9 read
    // from its moved offset becomes the unsigned 3000000000, and the file's largest PUInt32
    // becomes the double 4294967295.0.
    const std::vector<uint8_t> converted = ConvertFromFile(retyped, fileObject, 1);
    const auto* object = reinterpret_cast<const ConvRetyped*>(converted.data());
    EXPECT_EQ(object->m_value, 7.0f);
    EXPECT_EQ(object->m_small, 0xFF);
    EXPECT_EQ(object->m_big, 3000000000u);
    EXPECT_EQ(object->m_wide, 4294967295.0);
    // Moved and retyped, every element of a fixed array converts.
    EXPECT_EQ(object->m_numbers[0], -7);
    EXPECT_EQ(object->m_numbers[1], 8);
    EXPECT_EQ(object->m_numbers[2], -9);
    // A count that changed in place: all defaults.
    const uint16_t defaultCounts[4] = {5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(object->m_counts, defaultCounts, sizeof(defaultCounts)), 0);
    // A scalar in the file, a class at runtime: the default value.
    EXPECT_EQ(object->m_point.m_x, 0.5f);
    EXPECT_EQ(object->m_point.m_z, 2.5f);
}

// Checks how a class that grew at runtime (ConvPoint gained m_z) flags its subclass and a class
// holding it by value, and that a class holding it only through a pointer is unaffected. It then
// converts both kinds of objects.
TEST_F(NamespaceMapping, AGrownClassSpreadsToSubclassesAndToClassesHoldingItByValue)
{
    std::unique_ptr<MappedFile> mapped = MapFile(GrownPointFile());
    PNamespaceMapping& mapping = mapped->mapping;
    ASSERT_EQ(mapping.allocateMissingClassDescriptors(PNamespace::GetGlobalNamespace(), true, true),
              PE_NO_ERROR);
    const PClassDescriptorMapping* point = mapped->classMapping("ConvPoint");
    const PClassDescriptorMapping* pointEx = mapped->classMapping("ConvPointEx");
    const PClassDescriptorMapping* holder = mapped->classMapping("ConvHolder");
    const PClassDescriptorMapping* pointer = mapped->classMapping("ConvPointer");

    // 6 is missing-in-file (2) plus size-changed (4). Because the point holds no classes, its
    // recursive flags match its own flags.
    EXPECT_EQ(point->m_differenceFlags, 6u);
    EXPECT_EQ(point->m_recursiveFlags, 6u);
    // The subclass inherits them through its difference flags.
    EXPECT_EQ(pointEx->m_differenceFlags & 6u, 6u);
    // Holding it by value: its own differences are a member that changed size
    // and its own size; the missing member comes through the recursive flags.
    EXPECT_EQ(holder->m_differenceFlags, 5u);
    // The recursive flags OR in the held point's flags, so 5 | 6 gives 7.
    EXPECT_EQ(holder->m_recursiveFlags, 7u);
    // Pointing to it changes nothing.
    EXPECT_EQ(pointer->m_differenceFlags, 0u);
    EXPECT_EQ(pointer->m_recursiveFlags, 0u);
    // The namespace's conversion flags combine all classes, so here they equal the holder's 7.
    EXPECT_EQ(mapping.getConversionFlags(), 7u);

    // Two holders: ids and the points' x and y from the file, z its default.
    std::vector<uint8_t> holders(40, 0);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Writes five floats across each 20-byte holder, and then m_id overwrites the first word.
        // For i = 1 the corners hold 11, 12, 13 and 14 at offsets 4 to 16, and the id is 101.
        const float values[5] = {0, 10.0f * i + 1, 10.0f * i + 2, 10.0f * i + 3, 10.0f * i + 4};
        std::memcpy(holders.data() + 20 * i, values, sizeof(values));
        Write<uint32_t>(holders.data(), 20 * i, 100 + i);
    }
    // The runtime stride is sizeof(ConvHolder), which is larger than the file's 20 bytes because
    // each corner grew.
    const std::vector<uint8_t> converted = ConvertFromFile(holder, holders, 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        const auto* object =
            reinterpret_cast<const ConvHolder*>(converted.data() + sizeof(ConvHolder) * i);
        EXPECT_EQ(object->m_id, 100 + i);
        EXPECT_EQ(object->m_corners[0].m_x, 10.0f * i + 1);
        EXPECT_EQ(object->m_corners[0].m_y, 10.0f * i + 2);
        EXPECT_EQ(object->m_corners[1].m_x, 10.0f * i + 3);
        EXPECT_EQ(object->m_corners[1].m_y, 10.0f * i + 4);
        EXPECT_EQ(object->m_corners[0].m_z, 2.5f);
        EXPECT_EQ(object->m_corners[1].m_z, 2.5f);
    }

    // The subclass: the parent's members through the super class, its own
    // member moved.
    std::vector<uint8_t> fileEx(12, 0);
    Write<float>(fileEx.data(), 0, 3.0f);
    Write<float>(fileEx.data(), 4, 4.0f);
    Write<uint32_t>(fileEx.data(), 8, 55);
    const std::vector<uint8_t> convertedEx = ConvertFromFile(pointEx, fileEx, 1);
    const auto* objectEx = reinterpret_cast<const ConvPointEx*>(convertedEx.data());
    EXPECT_EQ(objectEx->m_x, 3.0f);
    EXPECT_EQ(objectEx->m_y, 4.0f);
    EXPECT_EQ(objectEx->m_z, 2.5f);
    EXPECT_EQ(objectEx->m_tag, 55u);
}

// A file written with 4-byte pointers: the virtual table and the pointer are
// narrower, so every member after them moved and the class is smaller.
TEST_F(NamespaceMapping, AThirtyTwoBitLayoutMapsOntoTheSixtyFourBitClass)
{
    ClusterFile file = NewFile();
    file.classes.push_back(LayoutBuilder("ConvVirtual", 4, &FileBase())
                               .virtualTable()
                               .scalar("m_id", "PUInt32")
                               .pointer("m_next", "ConvVirtual")
                               .scalar("m_flags", "PUInt16", 3)
                               .scalar("m_value", "double")
                               .build());
    ASSERT_EQ(file.classes.back().size, 32u);
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    PClassDescriptorMapping* mapping = mapped->classMapping("ConvVirtual");
    ASSERT_EQ(mapped->mapping.allocateMissingClassDescriptors(PNamespace::GetGlobalNamespace(),
                                                              true, true),
              PE_NO_ERROR);
    // The narrower pointer and virtual table make members differ and the class size change.
    EXPECT_EQ(mapping->m_differenceFlags, PLAYOUT_MEMBER_DIFFERS | PLAYOUT_SIZE_CHANGED);
    EXPECT_NE(mapping->m_recursiveFlags, 0u);
    EXPECT_TRUE(CheckLayoutWarns(mapping,
                                 "Data member 'ConvVirtual::m_next' has changed size from 4 bytes "
                                 "(in file) to 8 bytes (in runtime)\n"));

    // Every byte not written below, including the file's virtual-table slot and the padding, is
    // non-zero, so any of them copied into the result would be caught.
    std::vector<uint8_t> objects(64, 0xCD);
    for (uint32_t i = 0; i < 2; ++i)
    {
        uint8_t* object = objects.data() + 32 * i;
        Write<uint32_t>(object, 4, 11 + i);
        // A non-zero file pointer value, which the conversion must not carry into the 8-byte
        // runtime pointer.
        Write<uint32_t>(object, 8, 0xDEADBEEF);
        const uint16_t flags[3] = {uint16_t(7 + i), 8, 9};
        std::memcpy(object + 12, flags, sizeof(flags));
        Write<double>(object, 24, 6.5 + i);
    }
    const std::vector<uint8_t> converted = ConvertFromFile(mapping, objects, 2);
    // A default-constructed object whose first pointer-sized bytes give the expected virtual
    // table.
    const ConvVirtual reference;
    for (uint32_t i = 0; i < 2; ++i)
    {
        const uint8_t* object = converted.data() + sizeof(ConvVirtual) * i;
        // The virtual table comes from the default object, the pointer is
        // left for the fix-ups (its default), the rest from the file.
        EXPECT_EQ(std::memcmp(object, &reference, sizeof(void*)), 0);
        const auto* converted_ = reinterpret_cast<const ConvVirtual*>(object);
        EXPECT_EQ(converted_->m_id, 11 + i);
        EXPECT_EQ(converted_->m_next, nullptr);
        EXPECT_EQ(converted_->m_flags[0], 7 + i);
        EXPECT_EQ(converted_->m_flags[2], 9);
        EXPECT_EQ(converted_->m_value, 6.5 + i);
    }
}

// The file's leaf derives from a middle class; the runtime's leaf derives
// from the root directly. The middle's members have nowhere to go.
TEST_F(NamespaceMapping, ASuperClassTheRuntimeDroppedIsSkipped)
{
    ClusterFile file = NewFile();
    file.classes.push_back(Class("ConvRoot", "PBase", 4, {Member("m_root", "PUInt32", 0, 4)}));
    file.classes.push_back(
        Class("ConvMiddle", "ConvRoot", 8, {Member("m_middle", "PUInt32", 4, 4)}));
    file.classes.push_back(
        Class("ConvLeaf", "ConvMiddle", 12, {Member("m_leaf", "PUInt32", 8, 4)}));
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    PClassDescriptorMapping* leaf = mapped->classMapping("ConvLeaf");
    EXPECT_TRUE(CheckLayoutWarns(leaf,
                                 "Class 'ConvLeaf' has changed super class from 'ConvMiddle' (in "
                                 "file) to 'ConvRoot' (in runtime)\n"));
    std::vector<uint8_t> fileObject(12, 0);
    Write<uint32_t>(fileObject.data(), 0, 10);
    Write<uint32_t>(fileObject.data(), 4, 20);
    Write<uint32_t>(fileObject.data(), 8, 30);
    const std::vector<uint8_t> converted = ConvertFromFile(leaf, fileObject, 1);
    const auto* object = reinterpret_cast<const ConvLeaf*>(converted.data());
    EXPECT_EQ(object->m_root, 10u);
    EXPECT_EQ(object->m_leaf, 30u);
}

// A header laid out longer than this program's, with a member of its own at
// the end: its fields come across through all three header classes.
TEST_F(NamespaceMapping, ALongerFileHeaderConvertsThroughItsSuperClasses)
{
    ClusterFile file;
    AddStandardHeaderClasses(file);
    ClassLayout* header = file.findClass("PClusterHeader");
    header->size = 88;
    header->members.push_back(Member("m_future", "PUInt32", 84, 4));
    std::unique_ptr<MappedFile> mapped = MapFile(file);
    PClassDescriptorMapping* mapping =
        mapped->mapping.findClassMapping(PClusterHeader::GetClassDescriptor());
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->m_differenceFlags, PLAYOUT_MEMBER_DIFFERS | PLAYOUT_SIZE_CHANGED);

    std::vector<uint8_t> fileHeader(88, 0);
    // Each 4-byte word holds 1000 plus its index, so a word copied to the wrong place shows up as
    // a mismatch.
    for (uint32_t word = 0; word < 22; ++word)
    {
        Write<uint32_t>(fileHeader.data(), word * 4, 1000 + word);
    }
    const std::vector<uint8_t> converted = ConvertFromFile(mapping, fileHeader, 1);
    // Only words 0 to 20 (offsets 0 to 80) are compared; word 21 is the file-only m_future.
    for (uint32_t word = 0; word < 21; ++word)
    {
        EXPECT_EQ(Read<uint32_t>(converted.data(), word * 4), 1000 + word) << "word " << word;
    }
}

// A dynamic class that the global namespace can find, but that belongs to another namespace, must
// not be matched to a same-named class in this file. The file class is left without a runtime
// class and a warning is printed.
TEST_F(NamespaceMapping, AClassOnlyAnotherClusterHoldsIsNotMatched)
{
    TestNamespace other;
    auto* elsewhere =
        new PClassDescriptorDynamic(&other, "ConvElsewhere", ConvBase::GetClassDescriptor());
    elsewhere->addToNamespace();
    // Reachable from the global namespace, but not its class.
    ASSERT_EQ(PNamespace::GetGlobalNamespace()->findClass("ConvElsewhere"), elsewhere);

    ClusterFile file = NewFile();
    file.classes.push_back(Class("ConvBase", "PBase", 4, {Member("m_base", "PUInt32", 0, 4)}));
    file.classes.push_back(Class("ConvElsewhere", "ConvBase", 4, {}));
    PlinthTest::PrintCapture capture;
    std::unique_ptr<MappedFile> mapped = MapFile(file, true);
    EXPECT_EQ(mapped->classMapping("ConvElsewhere")->m_runtimeClass, nullptr);
    EXPECT_EQ(mapped->classMapping("ConvBase")->m_runtimeClass, ConvBase::GetClassDescriptor());
    EXPECT_TRUE(capture.contains(PRINT_WARNING,
                                 "File refers to compiled class 'ConvElsewhere' which does not "
                                 "exist in the current runtime\n"));
}

TEST_F(NamespaceMapping, MissingTypesAreWarningsOnly)
{
    ClusterFile file = NewFile();
    file.classes.push_back(
        Class("ConvBase", "PBase", 8,
              {Member("m_base", "PUInt32", 0, 4), Member("m_odd", "PNoSuchType", 4, 4)}));
    PlinthTest::PrintCapture capture;
    // result starts as an error so that the check below proves MapFile wrote success into it.
    PResult result = PE_UNKNOWN_ERROR;
    std::unique_ptr<MappedFile> mapped = MapFile(file, true, nullptr, &result);
    EXPECT_EQ(result, PE_NO_ERROR);
    // An unknown member type produces two information prints, one for the type name and one for
    // the member, and the mapping keeps a null fileType instead of failing.
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION,
                                 "Unable to find type 'PNoSuchType' on load. Has the type been "
                                 "registered?\n"));
    EXPECT_TRUE(capture.contains(PRINT_INFORMATION,
                                 "Unable to find type for 'ConvBase::m_odd' on load. Has the type "
                                 "been registered?\n"));
    EXPECT_EQ(FindMember(mapped->classMapping("ConvBase"), "m_odd")->fileType, nullptr);
}

// Three inputs that cannot describe a valid layout (a parent cycle, a member type index past the
// tables, and a wrong block size word) each make mapping fail with PE_CORRUPT_DATA.
TEST_F(NamespaceMapping, ImpossibleLayoutsAreRefused)
{
    // A parent chain that loops.
    ClusterFile cyclic = NewFile();
    cyclic.classes.push_back(Class("ConvRoot", "ConvLeaf", 4, {}));
    cyclic.classes.push_back(Class("ConvLeaf", "ConvRoot", 4, {}));
    PResult result = PE_NO_ERROR;
    MapFile(cyclic, false, nullptr, &result);
    EXPECT_EQ(result, PE_CORRUPT_DATA);

    // A member type past the class table.
    ClusterFile badType = NewFile();
    badType.classes.push_back(Class("ConvBase", "PBase", 4, {Member("m_base", "PUInt32", 0, 4)}));
    badType.classes.back().members[0].rawTypeIndex = 1000;
    MapFile(badType, false, nullptr, &result);
    EXPECT_EQ(result, PE_CORRUPT_DATA);

    // A block whose size word is wrong.
    std::vector<uint8_t> block = BuildPackedNamespace(NodeFile(8));
    // The word at byte 4 is treated as the block's size here. Making it 4 more than the real
    // buffer must be rejected by initialize.
    Write<uint32_t>(block.data(), 4, uint32_t(block.size()) + 4);
    PNamespaceMapping mapping;
    EXPECT_EQ(mapping.initialize(block.data(), uint32_t(block.size()),
                                 PNamespace::GetGlobalNamespace(), false),
              PE_CORRUPT_DATA);
}

// Dynamic classes: a child listed before its parent, the parent pointing to
// the child, and the child holding by value another dynamic class listed
// after both. Each is laid out after its parent's final part, and the file's
// default images become the classes' defaults, in either byte order. (The
// test-side writer swaps default images as if members counted from the
// object's start, so only the images of classes whose parent part is empty
// go into the big-endian file.)
TEST_F(NamespaceMapping, DynamicClassesAreCreatedParentsFirstWithTheirDefaults)
{
    // Builds a dynamic class entry. offsetFromParent and offsetToBase store -parentSize as an
    // unsigned word; for the child's 16-byte parent that is uint32(-16), which reads back as
    // m_offsetFromParent == -16.
    auto dynamicClass = [](const std::string& name, const std::string& parent, uint32_t size,
                           int32_t parentSize, std::vector<MemberLayout> members)
    {
        ClassLayout layout = Class(name, parent, size, std::move(members), 8);
        layout.flags = kDynamic;
        layout.offsetFromParent = uint32_t(-parentSize);
        layout.offsetToBase = uint32_t(-parentSize);
        layout.offsetToBaseInAllocatedBlock = 0;
        return layout;
    };
    for (ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        SCOPED_TRACE(order == ByteOrder::LITTLE ? "little-endian" : "big-endian");
        ClusterFile file = NewFile();
        file.byteOrder = order;
        // Own members count from the end of the parent's part.
        ClassLayout child = dynamicClass(
            "ConvDynChild", "ConvDynParent", 32, 16,
            {Member("m_c", "float", 0, 4), Member("m_value", "ConvDynValue", 4, 4, 0, 0, true),
             Member("m_link", "ConvDynChild", 8, 8, kPackedMemberPointer, 0, true)});
        const bool little = order == ByteOrder::LITTLE;
        if (little)
        {
            // The image starts as all 0xFF, then gets m_p = 77 at 0, m_c = 2.5 at 16 and the held
            // value's m_v = 6 at 20. The pointer words at 8 and 24 stay 0xFF, so the later zero
            // checks show that pointers are cleared.
            child.defaultImage.assign(32, 0xFF);
            Write<uint32_t>(child.defaultImage.data(), 0, 77);
            Write<float>(child.defaultImage.data(), 16, 2.5f);
            Write<uint32_t>(child.defaultImage.data(), 20, 6);
        }
        file.classes.push_back(child);
        ClassLayout parent =
            dynamicClass("ConvDynParent", "PBase", 16, 0,
                         {Member("m_p", "PUInt32", 0, 4),
                          Member("m_child", "ConvDynChild", 8, 8, kPackedMemberPointer, 0, true)});
        parent.defaultImage.assign(16, 0);
        Write<uint32_t>(parent.defaultImage.data(), 0, 66);
        file.classes.push_back(parent);
        ClassLayout value =
            dynamicClass("ConvDynValue", "PBase", 4, 0, {Member("m_v", "PUInt32", 0, 4)});
        value.defaultImage.assign(4, 0);
        Write<uint32_t>(value.defaultImage.data(), 0, 9);
        file.classes.push_back(value);

        std::vector<uint8_t> block = BuildPackedNamespace(file);
        // The big-endian case byte-swaps the whole block, and initialize is told the byte order
        // through its last argument.
        if (order == ByteOrder::BIG)
        {
            ASSERT_TRUE(SwapNamespaceBlock(block.data(), uint32_t(block.size())));
        }
        // The new dynamic classes are created in this namespace, not the global one.
        TestNamespace cluster;
        PNamespaceMapping mapping;
        ASSERT_EQ(
            mapping.initialize(block.data(), uint32_t(block.size()),
                               PNamespace::GetGlobalNamespace(), true, order == ByteOrder::BIG),
            PE_NO_ERROR);
        ASSERT_EQ(mapping.allocateMissingClassDescriptors(&cluster, true, true), PE_NO_ERROR);

        // Class ids 2 to 4 follow the order in which the three classes were pushed: child, parent,
        // then value.
        PClassDescriptor* childClass = mapping.getClassMapping(2)->m_runtimeClass;
        PClassDescriptor* parentClass = mapping.getClassMapping(3)->m_runtimeClass;
        PClassDescriptor* valueClass = mapping.getClassMapping(4)->m_runtimeClass;
        ASSERT_NE(childClass, nullptr);
        ASSERT_NE(parentClass, nullptr);
        ASSERT_NE(valueClass, nullptr);
        EXPECT_TRUE(childClass->isDynamic());
        EXPECT_EQ(childClass->m_namespace, &cluster);
        EXPECT_EQ(cluster.findClass("ConvDynChild"), childClass);
        EXPECT_EQ(childClass->m_parent, parentClass);
        EXPECT_EQ(parentClass->m_parent, PBase::GetClassDescriptor());
        // The parent, listed later, was created first; the child waited a pass.
        EXPECT_LT(parentClass->m_classIndex, childClass->m_classIndex);
        EXPECT_EQ(parentClass->m_size, 16u);
        EXPECT_EQ(valueClass->m_size, 4u);
        EXPECT_EQ(childClass->m_size, 32u);
        EXPECT_EQ(childClass->m_offsetFromParent, -16);
        // The parent's pointer to the child, created before the child, now
        // has the child's class.
        EXPECT_EQ(parentClass->findDataMember("m_child")->m_type, childClass);
        EXPECT_EQ(childClass->findDataMember("m_value")->m_type, valueClass);
        // Laid out like the file, so nothing needs converting.
        EXPECT_EQ(mapping.getConversionFlags(), 0u);
        EXPECT_EQ(mapping.getClassMapping(2)->m_differenceFlags, 0u);

        EXPECT_EQ(Read<uint32_t>(parentClass->getDefaultBuffer(), 0), 66u);
        EXPECT_EQ(Read<uint32_t>(valueClass->getDefaultBuffer(), 0), 9u);
        // The child's image, where there is one, over the defaults its parent
        // and its held value gave it; pointers stay 0.
        const uint8_t* defaults = childClass->getDefaultBuffer();
        ASSERT_NE(defaults, nullptr);
        // Without a child image (big-endian), word 0 comes from the parent's default of 66 and
        // word 20 from the held value's default of 9.
        EXPECT_EQ(Read<uint32_t>(defaults, 0), little ? 77u : 66u);
        EXPECT_EQ(Read<uint64_t>(defaults, 8), 0u);
        EXPECT_EQ(Read<uint32_t>(defaults, 20), little ? 6u : 9u);
        EXPECT_EQ(Read<uint64_t>(defaults, 24), 0u);
        if (little)
        {
            EXPECT_EQ(Read<float>(defaults, 16), 2.5f);
        }
    }
}

// Dynamic classes that cannot be created (one whose parent is abstract and one with no parent)
// make allocateMissingClassDescriptors return PE_NOT_FOUND. Each failure prints its own warning,
// while ConvDynGood is only there to sit beside them.
TEST_F(NamespaceMapping, DynamicClassesThatCannotBeCreatedFailTheLoad)
{
    ClusterFile file = NewFile();
    file.classes.push_back(Class("ConvBase", "PBase", 4, {Member("m_base", "PUInt32", 0, 4)}));
    ClassLayout good = Class("ConvDynGood", "ConvBase", 4, {});
    good.flags = kDynamic;
    file.classes.push_back(good);
    // Derives from an abstract class.
    ClassLayout bad = Class("ConvDynBad", "PClassDescriptor", 4, {});
    bad.flags = kDynamic;
    // The file names PClassDescriptor as a class with no parent, so ConvDynBad's super class
    // resolves to it and is rejected as invalid.
    file.classes.push_back(Class("PClassDescriptor", "", 4, {}));
    file.classes.push_back(bad);
    // No parent at all.
    ClassLayout orphan = Class("ConvDynOrphan", "", 4, {});
    orphan.flags = kDynamic;
    file.classes.push_back(orphan);

    std::unique_ptr<MappedFile> mapped = MapFile(file);
    TestNamespace cluster;
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(mapped->mapping.allocateMissingClassDescriptors(&cluster, true, true), PE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(PRINT_WARNING,
                                 "Invalid super class 'PClassDescriptor' when creating dynamic "
                                 "class 'ConvDynBad'\n"));
    EXPECT_TRUE(capture.contains(PRINT_WARNING,
                                 "Unable to find super class -1 (of 6) when creating dynamic "
                                 "class 'ConvDynOrphan'\n"));
    // Besides the warning about the super class, the failed creation also prints an error naming
    // the class.
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Unable to create dynamic class 'ConvDynBad'"));
}
