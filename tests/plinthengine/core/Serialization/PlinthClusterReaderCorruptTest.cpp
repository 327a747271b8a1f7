// Damaged and hostile files: every size, count, offset and index a file gives
// is checked before use, so each case below fails with its code and a report,
// and nothing reads or writes outside what was allocated (the sanitizers
// hold the tests to it).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "support/PrintCapture.h"
#include "support/SimdWidths.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using namespace LoaderTest;
using Plinth::PSimdWidth;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

// Every case runs at each SIMD width this processor has, the plain one
// first: each width's loops must refuse what the others refuse.
class ClusterReaderCorruptAtWidth : public ::testing::Test
{
protected:
    // Each derived SetUp calls this with the width under test. The loader tests are prepared
    // first. Platform data loading is then switched off, so any platform data in a file must be
    // refused. Last, the width is held in m_width until the fixture is destroyed, so it covers the
    // whole test body.
    void prepare(PSimdWidth width)
    {
        PrepareLoaderTests();
        // Read with no platform loader: platform data is refused.
        PSerialization::PBinary::SetPlatformDataLoader(nullptr);
        // The width is known only once the parameter is read in SetUp, which is why the scoped
        // holder is built in place here rather than in the constructor.
        m_width.emplace(width);
    }

    // Collects what the reader prints; HeaderClassesThatGrewAtRuntimeFail checks its warnings
    // through contains.
    PlinthTest::PrintCapture m_print;
    // Empty until prepare runs; it then holds the scoped width for the rest of the fixture's life.
    std::optional<PlinthTest::ScopedSimdWidth> m_width;
};

// Fixture for tests parameterized by SIMD width alone; each of its tests loops over pointer widths
// and byte orders itself.
class ClusterReaderCorrupt : public ClusterReaderCorruptAtWidth,
                             public ::testing::WithParamInterface<PSimdWidth>
{
protected:
    // The parameter is the width, passed straight to prepare.
    void SetUp() override { prepare(GetParam()); }
};

// One instance per width returned by SimdWidthsOfThisProcessor, each named by SimdWidthTestName so
// a failure shows which width's loops were running.
INSTANTIATE_TEST_SUITE_P(Widths, ClusterReaderCorrupt,
                         ::testing::ValuesIn(PlinthTest::SimdWidthsOfThisProcessor()),
                         [](const auto& info)
                         { return PlinthTest::SimdWidthTestName(info.param); });

// Searches the list's pointer fixups in order and returns the first whose m_member matches. The
// result is a reference, so a case's damage edits the record inside the file. When no record
// matches, it throws rather than returning, so a case whose target record does not exist fails
// instead of silently damaging nothing.
PPointerFixup& FindPointerFixup(ClusterFile& file, uint32_t list, uint32_t member)
{
    for (PPointerFixup& record : file.lists[list].pointerFixups)
    {
        if (record.m_member == member)
        {
            return record;
        }
    }
    // Reached only when the list has no record for the member.
    throw std::invalid_argument("no such pointer fixup");
}

// Builds a member id in offset form: the form flag or'd with a byte offset inside LoadLeaf. The
// offset is that of m_children plus that of m_els inside PArray<LoadNode*>, so the id names the
// elements pointer of the children array. For example, m_children at byte 40 with m_els at 0 gives
// the flag or'd with 40.
uint32_t ChildElements(const ClusterFile& file)
{
    return Format::kMemberOffsetForm | (MemberOffset(file, "LoadLeaf", "m_children") +
                                        MemberOffset(file, "PArray<LoadNode*>", "m_els"));
}

// One damaged-file case: a mutation of a sound scene file, the result code the load must return,
// and a text the last error must contain.
struct CorruptCase
{
    // Becomes the first part of the generated test name, so it must be a valid test-name fragment.
    const char* name;
    // Applied to the ClusterFile description before its bytes are built, so the checks see the
    // damage exactly as a written file would carry it.
    std::function<void(ClusterFile&)> damage;
    // Compared exactly with the load's result; different checks give PE_CORRUPT_DATA, PE_NOT_FOUND
    // or PE_UNSUPPORTED.
    PResult expected;
    // A fragment of the report.
    const char* report;
};

// clang-format off
const CorruptCase kCorruptCases[] = {
    // The header and the sections' sizes.
    {"PlatformOfAnotherRenderer",
     [](ClusterFile& f) { f.headerOverrides["m_platformID"] = 0x12345678; },
     PE_CORRUPT_DATA, "not a Plinth binary file for the current platform"},
    {"TotalDataSizeDisagreesWithTheLists",
     [](ClusterFile& f) { f.headerOverrides["m_totalDataSize"] = 8; },
     PE_CORRUPT_DATA, "bytes of object data"},
    {"SectionsReachPastTheFile",
     [](ClusterFile& f) { f.headerOverrides["m_arrayFixupSize"] = 0x7FFFFFF0; },
     PE_CORRUPT_DATA, "the file holds"},
    // The buffer every texture image passes through is sized before any is read.
    {"LargestTextureImagePastTheFile",
     [](ClusterFile& f) { f.headerOverrides["m_maxTextureBufferSize"] = 0xFFFFFFF0; },
     PE_CORRUPT_DATA, "largest texture image of 4294967280 bytes is more than the 0 bytes"},
    {"ListSmallerThanItsObjects",
     [](ClusterFile& f) { f.lists[SCENE_NODES].overrides["m_size"] = 8; },
     PE_CORRUPT_DATA, "File header corrupt"},
    {"ListOfNoClass",
     [](ClusterFile& f) { f.lists[SCENE_LEAVES].rawClassID = 999; },
     PE_CORRUPT_DATA, "Unable to find class 999"},
    {"PointerSlotsBeyondAnyReason",
     [](ClusterFile& f) {
         // The list's count and the header's total are raised alike, so they agree with each other
         // and the damage lies only in the size of the count.
         f.lists[SCENE_LEAVES].overrides["m_pointersInArraysCount"] = 0x40000000;
         f.headerOverrides["m_pointersInArraysCount"] = 0x40000000;
     },
     PE_CORRUPT_DATA, "pointers in arrays"},
    // Header-class children.
    {"ChildrenOutsideTheirObject",
     [](ClusterFile& f) { f.lists[SCENE_HEADERS].children[0].offset = 4000; },
     PE_CORRUPT_DATA, "children of 'LoadHeader'"},
    {"ChildCountsDisagree",
     [](ClusterFile& f) { f.headerOverrides["m_headerClassChildCount"] = 5; },
     PE_CORRUPT_DATA, "File header corrupt"},
    // User fixups.
    {"UserFixupDataOutsideItsBlock",
     [](ClusterFile& f) { f.userFixups[1].rawOffset = 0xFFFFFFF0; },
     PE_CORRUPT_DATA, "User fixup 1 covers"},
    {"UserFixupOfAnUnknownType",
     [](ClusterFile& f) {
         // The type is added to the file's own type table, so the file can name it; the runtime
         // has no mapping for it, which is why the code expected is PE_NOT_FOUND rather than
         // corrupt data.
         f.extraTypes.push_back("NoSuchType");
         f.userFixups[0].type = "NoSuchType";
     },
     PE_NOT_FOUND, "Unable to find mapping for type 'NoSuchType'"},
    {"PointerNamesAUserFixupPastTheRecords",
     [](ClusterFile& f) {
         // The scene's user fixup table has two records (the report reads "of 2"), so index 7 is
         // past its end.
         FindPointerFixup(f, SCENE_LEAVES, f.getMemberIndex("LoadLeaf", "m_type")).m_userFixup = 7;
     },
     PE_CORRUPT_DATA, "names user fixup 7 of 2"},
    // Members of fixups.
    {"MemberOfAnotherClass",
     [](ClusterFile& f) {
         // A LoadLeaf member index is put on a record of the LoadNode list, where that class has
         // no such member.
         f.lists[SCENE_NODES].pointerFixups[0].m_member = f.getMemberIndex("LoadLeaf", "m_corner");
     },
     PE_CORRUPT_DATA, "no member of class 'LoadNode'"},
    {"MemberPastTheMemberTable",
     [](ClusterFile& f) { f.lists[SCENE_NODES].pointerFixups[0].m_member = 9999; },
     PE_CORRUPT_DATA, "names member 9999"},
    // Objects and lists that fixups name.
    {"SourceObjectPastItsList",
     [](ClusterFile& f) { f.lists[SCENE_NODES].pointerFixups[1].m_object = 7; },
     PE_NOT_FOUND, "Unable to get source object 7 for pointer fixup (only 3 objects"},
    {"PointerArraySourcePastItsList",
     [](ClusterFile& f) { f.lists[SCENE_LEAVES].pointerArrayFixups[1].m_object = 2; },
     PE_NOT_FOUND, "Unable to get source object 2 for pointer array fixup"},
    {"ArraySourcePastItsList",
     [](ClusterFile& f) { f.lists[SCENE_LEAVES].arrayFixups[0].m_object = 5; },
     PE_NOT_FOUND, "Unable to get source object 5 for array fixup"},
    {"DestinationObjectPastItsList",
     [](ClusterFile& f) { f.lists[SCENE_NODES].pointerFixups[0].m_destinationObject = 3; },
     PE_NOT_FOUND, "Unable to get destination object 3 for pointer fixup (only 3 objects in this list)"},
    // The same after a sound record of the member, whose checks later
    // records of the member and list do not repeat.
    {"DestinationObjectPastItsListAfterASoundRecord",
     [](ClusterFile& f) { f.lists[SCENE_NODES].pointerFixups[1].m_destinationObject = 3; },
     PE_NOT_FOUND, "Unable to get destination object 3 for pointer fixup (only 3 objects in this list)"},
    {"PointerPastItsMemberAfterASoundRecord",
     [](ClusterFile& f) { f.lists[SCENE_NODES].pointerFixups[1].m_elementIndex = 1; },
     PE_CORRUPT_DATA, "stores element 1, which is no pointer of the member"},
    {"ArrayPastItsDataAfterASoundRecord",
     [](ClusterFile& f) {
         // The third record: the records before it pass the member's checks, so this one must
         // still be checked on its own.
         f.lists[SCENE_LEAVES].arrayFixups[2].m_offset = 4000;
     },
     PE_CORRUPT_DATA, "bytes of array data"},
    // A member only the file has stores nothing, but its destination must be there.
    {"FileOnlyPointerPastItsList",
     [](ClusterFile& f) {
         // Renaming the member in the file's layout leaves it with no runtime counterpart, so the
         // reader stores nothing for it; even so, the next line's out-of-range destination must be
         // refused.
         f.findClass("LoadNode")->findMember("m_next")->name = "m_formerNext";
         f.lists[SCENE_NODES].pointerFixups[0].m_destinationObject = 3;
     },
     PE_NOT_FOUND, "Unable to get destination object 3 for pointer fixup (only 3 objects in this list)"},
    {"DestinationListPastTheLists",
     [](ClusterFile& f) { f.lists[SCENE_NODES].pointerFixups[0].m_destinationList = 9; },
     PE_NOT_FOUND, "Unable to get destination list 9 for pointer fixup"},
    // Stores inside their member, array and table.
    {"FixedArrayElementPastTheMember",
     [](ClusterFile& f) {
         // m_links holds three pointers (elements 0 to 2, as the last test checks), so element 3
         // lies past the member.
         PPointerFixup& link = FindPointerFixup(f, SCENE_LEAVES, f.getMemberIndex("LoadLeaf", "m_links"));
         link.m_elementIndex = 3;
     },
     PE_CORRUPT_DATA, "which is no pointer of the member"},
    {"PointerArrayElementPastItsCount",
     [](ClusterFile& f) {
         // The children array holds two pointers here, so element 2 is one past its last.
         FindPointerFixup(f, SCENE_LEAVES, ChildElements(f)).m_elementIndex = 2;
     },
     PE_CORRUPT_DATA, "stores element 2 of 2"},
    {"PointerStoredIntoClassValues",
     [](ClusterFile& f) {
         // The record is moved to m_corners, a member of class values that holds no pointer.
         PPointerFixup& corner = FindPointerFixup(f, SCENE_LEAVES, f.getMemberIndex("LoadLeaf", "m_corner"));
         corner.m_member = f.getMemberIndex("LoadLeaf", "m_corners");
     },
     PE_CORRUPT_DATA, "which is no pointer of the member"},
    {"PointerToAnObjectOfAnotherClass",
     [](ClusterFile& f) {
         // The destination becomes byte 0 of the node list, where a LoadNode lies rather than the
         // LoadVec that m_corner points to.
         PPointerFixup& corner = FindPointerFixup(f, SCENE_LEAVES, f.getMemberIndex("LoadLeaf", "m_corner"));
         corner.m_destinationList = SCENE_NODES;
         corner.m_destinationOffset = 0;
     },
     PE_CORRUPT_DATA, "where no 'LoadVec' lies"},
    {"ClassPointerToAValueThatIsNoClass",
     [](ClusterFile& f) { f.userFixups[0].data = NameData("float"); },
     PE_CORRUPT_DATA, "gives the type 'float' to 'LoadLeaf::m_type'"},
    {"PointerArraysNeedMoreSlotsThanTheList",
     [](ClusterFile& f) {
         // With both counts at 1, header and list still agree, but the list's pointer arrays need
         // more slots than that.
         f.lists[SCENE_LEAVES].overrides["m_pointersInArraysCount"] = 1;
         f.headerOverrides["m_pointersInArraysCount"] = 1;
     },
     PE_CORRUPT_DATA, "need more than its 1 pointers in arrays"},
    {"ArrayPastTheArrayData",
     [](ClusterFile& f) { f.lists[SCENE_LEAVES].arrayFixups[0].m_count = 1000; },
     PE_CORRUPT_DATA, "covers 1000 elements"},
    {"ArrayOffsetThatWrapsIn32Bits",
     [](ClusterFile& f) { f.lists[SCENE_LEAVES].arrayFixups[0].m_offset = 0xFFFFFFFC; },
     PE_CORRUPT_DATA, "of the"},
    {"StringNotTerminatedInsideItsData",
     [](ClusterFile& f) { f.lists[SCENE_LEAVES].arrayFixups[1].m_count = 4; },
     PE_CORRUPT_DATA, "is not terminated"},
    {"PointerPastTheArrayData",
     [](ClusterFile& f) {
         // Byte 5000 lies past the scene's array data.
         FindPointerFixup(f, SCENE_LEAVES, f.getMemberIndex("LoadLeaf", "m_bytes"))
             .m_destinationOffset = 5000;
     },
     PE_CORRUPT_DATA, "addresses byte 5000"},
    // Platform data that nothing here can take.
    {"PlatformDataWithoutAPlatformLoader",
     [](ClusterFile& f) { f.indexData = {1, 2, 3, 4}; },
     PE_UNSUPPORTED, "no platform loader is installed"},
};
// clang-format on

class ClusterReaderCorruptCase
    : public ClusterReaderCorruptAtWidth,
      public ::testing::WithParamInterface<std::tuple<CorruptCase, uint32_t, PSimdWidth>>
{
protected:
    // The third tuple element is the SIMD width; the case and the pointer width are read in the
    // test body.
    void SetUp() override { prepare(std::get<2>(GetParam())); }
};

// Every case runs at both pointer widths and every width of this processor, so each case gives two
// times the number of widths tests.
INSTANTIATE_TEST_SUITE_P(
    Files, ClusterReaderCorruptCase,
    ::testing::Combine(::testing::ValuesIn(kCorruptCases), ::testing::Values(8u, 4u),
                       ::testing::ValuesIn(PlinthTest::SimdWidthsOfThisProcessor())),
    [](const auto& info)
    {
        // For example "ListOfNoClassFourBytePointers_" followed by the width's name; 8-byte files
        // get no suffix.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == 4 ? "FourBytePointers" : "") + "_" +
               PlinthTest::SimdWidthTestName(std::get<2>(info.param));
    });

}  // namespace

// Each case must give its exact code, leave no cluster behind and leave a report containing its
// fragment.
TEST_P(ClusterReaderCorruptCase, FailsWithItsCodeAndLeavesNoCluster)
{
    // A reference into kCorruptCases, whose entries outlive the test.
    const CorruptCase& damage = std::get<0>(GetParam());
    // A fresh little-endian scene file at the case's pointer width.
    ClusterFile file = MakeSceneFile({std::get<1>(GetParam()), ByteOrder::LITTLE, 84, true});
    // Damage is applied to the description, before LoadFile builds its bytes.
    damage.damage(file);
    Loaded loaded = LoadFile(file);
    // On failure the last error is streamed, to show which check actually fired.
    EXPECT_EQ(loaded.result, damage.expected) << PError::GetLastError();
    EXPECT_EQ(loaded.cluster, nullptr);
    // Matched as a substring, so a fragment need not hold the whole message.
    EXPECT_NE(std::string(PError::GetLastError()).find(damage.report), std::string::npos)
        << PError::GetLastError();
}

// Every prefix of a sound file, from empty up to one byte short, must be refused, and no cluster
// may be left.
TEST_P(ClusterReaderCorrupt, EveryTruncationFailsCleanly)
{
    for (const uint32_t width : {8u, 4u})
    {
        // Built once per pointer width; each cut below copies a prefix of it.
        const std::vector<uint8_t> bytes = BuildClusterFile(MakeSceneFile({width}));
        for (size_t size = 0; size < bytes.size(); ++size)
        {
            // The first size bytes, in a buffer of exactly that size, so a read past the cut goes
            // past the allocation and the sanitizers catch it.
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
            Loaded loaded = LoadBytes(cut);
            // The failing size is streamed so the cut that loaded can be found.
            ASSERT_NE(loaded.result, PE_NO_ERROR) << size;
            ASSERT_EQ(loaded.cluster, nullptr);
        }
    }
}

// No result is required here, only agreement between the code and the cluster.
TEST_P(ClusterReaderCorrupt, AnyDamagedByteLoadsOrFailsWithoutHarm)
{
    // Each byte in turn gets its bits flipped; whatever the reader makes of
    // it, it stays inside its memory, and a cluster that loads can be
    // destroyed.
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        for (const uint32_t width : {8u, 4u})
        {
            // Both byte orders and both pointer widths, so every decoding path meets the damage.
            const std::vector<uint8_t> bytes = BuildClusterFile(MakeSceneFile({width, order}));
            for (size_t at = 0; at < bytes.size(); ++at)
            {
                // All bits, then the top bit alone, then the low bit alone: the last two change a
                // size or count by a large or a small amount.
                for (const uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)})
                {
                    // A fresh copy per flip, so only one byte differs from the sound file in each
                    // load.
                    std::vector<uint8_t> damaged = bytes;
                    damaged[at] ^= flip;
                    Loaded loaded = LoadBytes(damaged);
                    // Success must come with a cluster and failure without one; which of the two
                    // happens is not checked.
                    ASSERT_EQ(loaded.result == PE_NO_ERROR, loaded.cluster != nullptr) << at;
                }
            }
        }
    }
}

// In each part the file's class is smaller than the runtime's, so the runtime object cannot fit
// where the file placed it.
TEST_P(ClusterReaderCorrupt, HeaderClassesThatGrewAtRuntimeFail)
{
    // The header object's own class is smaller in the file.
    ClusterFile file = MakeSceneFile();
    // The last member is dropped and the class shrunk to 4 bytes in the file's layout.
    file.findClass("LoadHeader")->members.pop_back();
    file.findClass("LoadHeader")->size = 4;
    // Four bytes of object data at byte 4 are removed, to match the smaller size.
    file.lists[SCENE_HEADERS].objects.erase(file.lists[SCENE_HEADERS].objects.begin() + 4,
                                            file.lists[SCENE_HEADERS].objects.begin() + 8);
    // The child now follows the shrunk object, at byte 4.
    file.lists[SCENE_HEADERS].children[0].offset = 4;
    Loaded loaded = LoadFile(file);
    // This refusal reports PE_UNKNOWN_ERROR, not corrupt data.
    EXPECT_EQ(loaded.result, PE_UNKNOWN_ERROR);
    EXPECT_TRUE(m_print.contains(PRINT_WARNING, "Header class 'LoadHeader' is larger at runtime"));
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("PClusterReaderBinary::loadAndFixHeaderClasses: The runtime versions of "
                        "this header class and its children is larger than the offline version so "
                        "there is insufficient space for fixup"),
              std::string::npos)
        << PError::GetLastError();

    // Its children's class is smaller in the file.
    file = MakeSceneFile();
    // Dropping the lists before SCENE_HEADERS makes the header list list 0.
    file.lists.erase(file.lists.begin(), file.lists.begin() + SCENE_HEADERS);
    // Pointer fixups and user fixups are cleared, so no record names a list that is gone or now
    // has another index.
    file.lists[0].pointerFixups.clear();
    file.userFixups.clear();
    // This time the children's class, LoadVec, is shrunk in the file instead of the header class.
    ClassLayout* vec = file.findClass("LoadVec");
    vec->members.pop_back();
    vec->size = 4;
    loaded = LoadFile(file);
    EXPECT_EQ(loaded.result, PE_UNKNOWN_ERROR);
    EXPECT_TRUE(m_print.contains(PRINT_WARNING, "Class 'LoadVec' is larger at runtime"));
}

// A list of many objects whose pointers differ in their destinations alone:
// after the first records the rest are stored a run at a time, and an index
// outside the list is still refused wherever in the runs it lies.
TEST_P(ClusterReaderCorrupt, LongRunsOfPointersCheckEveryDestination)
{
    // 600 records are enough to make runs; the destinations differ from record to record.
    constexpr uint32_t kNodes = 600;
    for (const uint32_t width : {8u, 4u})
    {
        // The record damaged, or none.
        for (const uint32_t damaged : {kNodes, 0u, 300u, kNodes - 1})
        {
            SCOPED_TRACE("width " + std::to_string(width) + ", record " + std::to_string(damaged));
            ClusterFile file = MakeSceneFile({width});
            // The new list is appended after the scene's own, and its index is returned.
            const uint32_t list = file.addList("LoadNode", kNodes);
            const uint32_t next = file.getMemberIndex("LoadNode", "m_next");
            for (uint32_t i = 0; i < kNodes; ++i)
            {
                file.set(list, i, "m_id", 1000 + i);
                // The remaining fields are zero and name no user fixup, so records differ only in
                // object and destination; for example, record 595 points to node (595 + 7) % 600 =
                // 2.
                file.lists[list].pointerFixups.push_back(
                    {next, i, (i + 7) % kNodes, list, 0, 0, Format::kNoUserFixup});
            }
            if (damaged != kNodes)
            {
                // Destination 600 is one past the last index, 599.
                file.lists[list].pointerFixups[damaged].m_destinationObject = kNodes;
            }
            Loaded loaded = LoadFile(file);
            if (damaged != kNodes)
            {
                EXPECT_EQ(loaded.result, PE_NOT_FOUND);
                EXPECT_EQ(loaded.cluster, nullptr);
                EXPECT_NE(std::string(PError::GetLastError())
                              .find("Unable to get destination object 600 for pointer fixup "
                                    "(only 600 objects in this list)"),
                          std::string::npos)
                    << PError::GetLastError();
                // After a refused load there is no cluster to inspect.
                continue;
            }
            ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
            const std::vector<PBase*> nodes =
                ObjectsOf(*loaded.cluster, LoadNode::GetClassDescriptor());
            // The new list comes last.
            ASSERT_GE(nodes.size(), size_t(kNodes));
            // The new list's objects are the last kNodes of all the LoadNode objects.
            const size_t first = nodes.size() - kNodes;
            for (uint32_t i = 0; i < kNodes; ++i)
            {
                const auto* node = static_cast<const LoadNode*>(nodes[first + i]);
                ASSERT_EQ(node->m_id, 1000 + i);
                // For example, node 596 must point to node (596 + 7) % 600 = 3.
                ASSERT_EQ(node->m_next, nodes[first + (i + 7) % kNodes]) << i;
            }
        }
    }
}

// A list of many objects whose arrays and strings all come from array data:
// each member's records are applied as they are decoded, and a record that
// fails a check is still refused wherever in the group it lies, after the
// records before it. A count that the file gives an array without storage
// still loads empty.
TEST_P(ClusterReaderCorrupt, LongGroupsOfArraysCheckEveryRecord)
{
    // Each leaf gets one numbers record and one name record.
    constexpr uint32_t kLeaves = 600;
    // NONE loads fully; UNTERMINATED and PAST_THE_DATA must be refused; ONE_WITHOUT_NUMBERS loads
    // but leaves one leaf with no numbers record.
    enum Damage
    {
        NONE,
        UNTERMINATED,
        PAST_THE_DATA,
        ONE_WITHOUT_NUMBERS,
    };
    for (const uint32_t width : {8u, 4u})
    {
        for (const Damage damage : {NONE, UNTERMINATED, PAST_THE_DATA, ONE_WITHOUT_NUMBERS})
        {
            for (const uint32_t damaged : {0u, 300u, kLeaves - 1})
            {
                SCOPED_TRACE("width " + std::to_string(width) + ", damage " +
                             std::to_string(damage) + ", record " + std::to_string(damaged));
                ClusterFile file = MakeSceneFile({width});
                const uint32_t list = file.addList("LoadLeaf", kLeaves);
                InstanceList& leaves = file.lists[list];
                const uint32_t numbers = file.getMemberIndex("LoadLeaf", "m_numbers");
                // Byte offset of m_numbers inside LoadLeaf, where the stale count word is written
                // below.
                const uint32_t countAt = MemberOffset(file, "LoadLeaf", "m_numbers");
                // The name's records use the offset form of the member id; the numbers' records
                // use its index.
                const uint32_t name =
                    Format::kMemberOffsetForm | MemberOffset(file, "LoadLeaf", "m_name");
                const uint32_t size = file.findClass("LoadLeaf")->size;
                std::vector<PArrayFixup> names;
                for (uint32_t i = 0; i < kLeaves; ++i)
                {
                    file.set(list, i, "m_id", 1000 + i);
                    // The file's count word, which the fixup replaces.
                    const uint32_t stale = 9;
                    std::memcpy(leaves.objects.data() + size_t(i) * size + countAt, &stale, 4);
                    const uint32_t values[2] = {i, i * 7};
                    // Two 4-byte values; the returned offset is where they start in the array
                    // data.
                    const uint32_t at = leaves.appendArray(values, 2, 4);
                    // The damaged leaf gets no numbers record, while its data still lies in the
                    // array data.
                    if (!(damage == ONE_WITHOUT_NUMBERS && i == damaged))
                    {
                        leaves.arrayFixups.push_back({numbers, i, 2, at});
                    }
                    const std::string text = "leaf " + std::to_string(i);
                    // The count includes the terminating zero: "leaf 12" gives 8 bytes.
                    const uint32_t textAt =
                        leaves.appendArray(text.c_str(), uint32_t(text.size() + 1), 1, 2);
                    // Name records are gathered apart and appended after every numbers record, so
                    // each member's records form one group.
                    names.push_back({name, i, uint32_t(text.size() + 1), textAt});
                }
                if (damage == UNTERMINATED)
                {
                    // With the count one short, the string's last byte is not its zero.
                    --names[damaged].m_count;
                }
                if (damage == PAST_THE_DATA)
                {
                    // Far past the array data, so the range the record covers lies outside it.
                    names[damaged].m_offset = 0x7FFFFF00u;
                }
                // All the name records follow all the numbers records.
                leaves.arrayFixups.insert(leaves.arrayFixups.end(), names.begin(), names.end());
                Loaded loaded = LoadFile(file);
                if (damage == UNTERMINATED || damage == PAST_THE_DATA)
                {
                    EXPECT_EQ(loaded.result, PE_CORRUPT_DATA);
                    EXPECT_EQ(loaded.cluster, nullptr);
                    // The two refused damages are told apart by the report.
                    EXPECT_NE(std::string(PError::GetLastError())
                                  .find(damage == UNTERMINATED ? "is not terminated" : "covers"),
                              std::string::npos)
                        << PError::GetLastError();
                    continue;
                }
                ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
                const std::vector<PBase*> all =
                    ObjectsOf(*loaded.cluster, LoadLeaf::GetClassDescriptor());
                ASSERT_GE(all.size(), size_t(kLeaves));
                const size_t first = all.size() - kLeaves;
                for (uint32_t i = 0; i < kLeaves; ++i)
                {
                    const auto* leaf = static_cast<const LoadLeaf*>(all[first + i]);
                    ASSERT_EQ(leaf->m_id, 1000 + i);
                    ASSERT_STREQ(leaf->m_name.c_str(), ("leaf " + std::to_string(i)).c_str());
                    if (damage == ONE_WITHOUT_NUMBERS && i == damaged)
                    {
                        // Without a record the array is empty despite the stale count word.
                        ASSERT_EQ(leaf->m_numbers.getCount(), 0u) << i;
                        ASSERT_EQ(leaf->m_numbers.getElements(), nullptr) << i;
                        continue;
                    }
                    ASSERT_EQ(leaf->m_numbers.getCount(), 2u) << i;
                    // The array must borrow its elements from the loaded array data rather than
                    // hold a copy of its own.
                    ASSERT_TRUE(leaf->m_numbers.isBorrowed()) << i;
                    ASSERT_EQ(leaf->m_numbers[0], i);
                    ASSERT_EQ(leaf->m_numbers[1], i * 7);
                }
                // Without damage, the damaged index changes nothing, so one run per width is
                // enough.
                if (damage == NONE)
                {
                    break;
                }
            }
        }
    }
}

// A list so long that its pointers take the two- and three-byte forms and its
// array data runs past 2 MB, so that its records take every short form, each
// member's fixups in one group over every object: the list is finished (or
// converted, from a file of 4-byte pointers in the other byte order) and
// fixed in one pass, a piece at a time, and a record that fails a check in
// the middle of a piece is still reported as the fixup passes report it.
TEST_P(ClusterReaderCorrupt, ListsFixedInOnePassCheckEveryRecordOfEveryForm)
{
    // 17000 leaves make the pointers take their two- and three-byte forms and the array data run
    // past 2 MB.
    constexpr uint32_t kLeaves = 17000;
    constexpr uint32_t kNumbers = 31;
    enum Damage
    {
        NONE,
        NEXT_PAST_THE_LIST,
        NUMBERS_PAST_THE_DATA,
        // Numbers past the data from a record past 2 MB of array data,
        // whose offset takes four bytes.
        LATE_NUMBERS_PAST_THE_DATA,
        UNTERMINATED_NAME,
        // A name from an odd byte, which a string cannot borrow.
        ODD_NAME,
    };
    struct FileKind
    {
        uint32_t pointerWidth;
        ByteOrder byteOrder;
    };
    // Both kinds of file meet each damage, twelve runs in all.
    std::vector<std::pair<FileKind, Damage>> runs;
    for (const FileKind kind : {FileKind{8, ByteOrder::LITTLE}, FileKind{4, ByteOrder::BIG}})
    {
        for (const Damage damage : {NONE, NEXT_PAST_THE_LIST, NUMBERS_PAST_THE_DATA,
                                    LATE_NUMBERS_PAST_THE_DATA, UNTERMINATED_NAME, ODD_NAME})
        {
            runs.emplace_back(kind, damage);
        }
    }
    for (const auto& [kind, damage] : runs)
    {
        SCOPED_TRACE("damage " + std::to_string(damage) + ", pointers of " +
                     std::to_string(kind.pointerWidth) + " bytes");
        // The scene's classes and the one list alone, in one group of
        // every object for each member: the writer's search for the
        // shortest kind would take long over this many records.
        SceneOptions options;
        // No header objects, so the new list is the only one.
        options.withHeaderObjects = false;
        options.pointerWidth = kind.pointerWidth;
        options.byteOrder = kind.byteOrder;
        ClusterFile file = MakeSceneFile(options);
        // The scene's lists and user fixups are removed, and only the classes remain.
        file.lists.clear();
        file.userFixups.clear();
        file.encoding.forcedKind = 0;
        const uint32_t list = file.addList("LoadLeaf", kLeaves);
        InstanceList& leaves = file.lists[list];
        // A LoadNode member index used on the LoadLeaf list; the loaded leaves' m_next is checked
        // below, so the reader accepts it here.
        const uint32_t next = file.getMemberIndex("LoadNode", "m_next");
        // The second of the fixed array's pointers, by its offset.
        const uint32_t link = Format::kMemberOffsetForm |
                              (MemberOffset(file, "LoadLeaf", "m_links") + kind.pointerWidth);
        for (uint32_t i = 0; i < kLeaves; ++i)
        {
            file.set(list, i, "m_id", 1000 + i);
            // A ring: leaf 16999 points back to leaf 0.
            leaves.pointerFixups.push_back(
                {next, i, (i + 1) % kLeaves, list, 0, 0, Format::kNoUserFixup});
        }
        for (uint32_t i = 0; i < kLeaves; ++i)
        {
            // Eight leaves in a row share each destination; for example, leaf 17 points to leaf 2.
            leaves.pointerFixups.push_back({link, i, i / 8, list, 0, 0, Format::kNoUserFixup});
        }
        // Builds each leaf's numbers and name in the array data, together with their records; the
        // records are added to the list only by add, after any damage.
        LeafNumbersAndNames arrays(file, kLeaves, kNumbers);
        const uint32_t arraysSize = arrays.m_arraysSize;
        // The names must start past 2 MB (1 << 21 bytes), so that their offsets need the widest
        // form.
        ASSERT_GT(arrays.m_names.offset, 1u << 21);
        std::vector<PArrayFixup>& numbers = arrays.m_numberFixups;
        std::vector<PArrayFixup>& names = arrays.m_nameFixups;
        if (damage == NEXT_PAST_THE_LIST)
        {
            // Record 16500 is in the m_next group, the first 17000 records; 17000 is one past the
            // last leaf.
            leaves.pointerFixups[16500].m_destinationObject = kLeaves;
        }
        if (damage == NUMBERS_PAST_THE_DATA)
        {
            // Eight bytes before the end of the array data is too little room for 31 numbers.
            numbers[5000].m_offset = arraysSize - 8;
        }
        if (damage == LATE_NUMBERS_PAST_THE_DATA)
        {
            // Confirms that this record's offset is past 2 MB before it is damaged.
            ASSERT_GT(numbers[16951].m_offset, 1u << 21);
            numbers[16951].m_offset = arraysSize - 8;
        }
        if (damage == UNTERMINATED_NAME)
        {
            --names[9001].m_count;
        }
        if (damage == ODD_NAME)
        {
            // One byte later and one byte shorter, the name still ends at its zero but starts on
            // an odd byte.
            ++names[9001].m_offset;
            --names[9001].m_count;
        }
        // The records, damaged or not, go into the list only now.
        arrays.add(leaves);
        Loaded loaded = LoadFile(file);
        if (damage != NONE)
        {
            // Only a destination past the list gives PE_NOT_FOUND; every other damage is corrupt
            // data.
            EXPECT_EQ(loaded.result, damage == NEXT_PAST_THE_LIST ? PE_NOT_FOUND : PE_CORRUPT_DATA);
            EXPECT_EQ(loaded.cluster, nullptr);
            // Indexed by Damage; the empty entry for NONE is never used.
            const char* expected[] = {
                "",
                "Unable to get destination object 17000 for pointer fixup (only 17000 "
                "objects in "
                "this list)",
                "covers",
                "covers",
                "is not terminated",
                "where its container cannot borrow it",
            };
            EXPECT_NE(std::string(PError::GetLastError()).find(expected[damage]), std::string::npos)
                << PError::GetLastError();
            continue;
        }
        ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
        const std::vector<PBase*> all = ObjectsOf(*loaded.cluster, LoadLeaf::GetClassDescriptor());
        ASSERT_GE(all.size(), size_t(kLeaves));
        const size_t first = all.size() - kLeaves;
        for (uint32_t i = 0; i < kLeaves; ++i)
        {
            const auto* leaf = static_cast<const LoadLeaf*>(all[first + i]);
            ASSERT_EQ(leaf->kind(), 2) << i;
            ASSERT_EQ(leaf->m_id, 1000 + i);
            ASSERT_EQ(leaf->m_next, all[first + (i + 1) % kLeaves]) << i;
            // Only the second element has a record, so the first and third stay null.
            ASSERT_EQ(leaf->m_links[0], nullptr) << i;
            ASSERT_EQ(leaf->m_links[1], all[first + i / 8]) << i;
            ASSERT_EQ(leaf->m_links[2], nullptr) << i;
            // Neither the children nor the samples have records, so both stay empty.
            ASSERT_EQ(leaf->m_children.getCount(), 0u) << i;
            ASSERT_EQ(leaf->m_samples, nullptr) << i;
            ASSERT_STREQ(leaf->m_name.c_str(), ("leaf " + std::to_string(i)).c_str());
            ASSERT_EQ(leaf->m_numbers.getCount(), kNumbers) << i;
            ASSERT_TRUE(leaf->m_numbers.isBorrowed()) << i;
            for (uint32_t v = 0; v < kNumbers; ++v)
            {
                // For example, leaf 2's element 4 must be 2 * 3 + 4 = 10.
                ASSERT_EQ(leaf->m_numbers[v], i * 3 + v) << i;
            }
        }
    }
}
