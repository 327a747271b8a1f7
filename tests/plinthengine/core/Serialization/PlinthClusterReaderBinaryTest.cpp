// Loading binary asset files: writer-made files with every kind of fixup load
// to the objects written, on the direct and the converting path, in either
// byte order, with headers of other sizes and with 4-byte pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LoaderTestClasses.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "SerializationTestSupport.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
using namespace LoaderTest;
namespace Binary = Plinth::PSerialization::PBinary;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

class ClusterReaderBinary : public ::testing::Test
{
protected:
    void SetUp() override { PrepareLoaderTests(); }

    PlinthTest::PrintCapture m_print;
};

// Plain static downcast with no type check. Callers pass only objects taken from ObjectsOf with
// LoadNode's descriptor, which here also yields the two LoadLeaf objects.
LoadNode* AsNode(PBase* base)
{
    return static_cast<LoadNode*>(base);
}

// Checks a loaded cluster against MakeSceneFile.
void ExpectScene(const PCluster& cluster, bool withHeaderObjects = true)
{
    // ObjectsOf yields five objects in list order. The first three are read as nodes and the last
    // two as leaves, so these checks rely on that order.
    const std::vector<PBase*> nodes = ObjectsOf(cluster, LoadNode::GetClassDescriptor());
    ASSERT_EQ(nodes.size(), 5u);
    LoadNode* node[3] = {AsNode(nodes[0]), AsNode(nodes[1]), AsNode(nodes[2])};
    LoadLeaf* leaf[2] = {static_cast<LoadLeaf*>(AsNode(nodes[3])),
                         static_cast<LoadLeaf*>(AsNode(nodes[4]))};
    // Each node's values follow its index. Node 2, for example, must have m_id 3, m_flags[0] 20,
    // m_flags[2] 22 and m_value 0.75.
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // The virtual table comes from the default object.
        EXPECT_EQ(node[i]->kind(), 1);
        EXPECT_EQ(node[i]->m_id, 1 + i);
        EXPECT_EQ(node[i]->m_flags[0], 10 * i);
        EXPECT_EQ(node[i]->m_flags[2], 10 * i + 2);
        EXPECT_EQ(node[i]->m_value, 0.25 * (i + 1));
    }
    // Pointer fixups chain node 0 to node 1 to node 2. The last m_next has no fixup, so it must
    // stay null.
    EXPECT_EQ(node[0]->m_next, node[1]);
    EXPECT_EQ(node[1]->m_next, node[2]);
    EXPECT_EQ(node[2]->m_next, nullptr);

    // Leaf values follow the same scheme. Leaf 1 has m_id 11 and m_value -3.0, and its corner 1
    // gives m_x 111 and m_y 112.
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(leaf[i]->kind(), 2);
        EXPECT_EQ(leaf[i]->m_id, 10 + i);
        EXPECT_EQ(leaf[i]->m_value, -1.5 * (i + 1));
        for (uint32_t c = 0; c < 2; ++c)
        {
            EXPECT_EQ(leaf[i]->m_corners[c].m_x, float(100 * i + 10 * c + 1));
            EXPECT_EQ(leaf[i]->m_corners[c].m_y, float(100 * i + 10 * c + 2));
        }
    }
    // Links cross from the leaves list into the nodes list and back into the leaves list.
    // m_links[1] has no fixup and must stay null.
    EXPECT_EQ(leaf[0]->m_next, node[2]);
    EXPECT_EQ(leaf[1]->m_next, nullptr);
    EXPECT_EQ(leaf[0]->m_links[0], node[0]);
    EXPECT_EQ(leaf[0]->m_links[1], nullptr);
    EXPECT_EQ(leaf[0]->m_links[2], leaf[1]);
    // Child arrays may mix classes. Leaf 0 holds a node and leaf 1, and leaf 1 holds node 0.
    ASSERT_EQ(leaf[0]->m_children.getCount(), 2u);
    EXPECT_TRUE(leaf[0]->m_children.isBorrowed());
    EXPECT_EQ(leaf[0]->m_children[0], node[1]);
    EXPECT_EQ(leaf[0]->m_children[1], leaf[1]);
    ASSERT_EQ(leaf[1]->m_children.getCount(), 1u);
    EXPECT_EQ(leaf[1]->m_children[0], node[0]);

    // Only elements 0 and 2 of leaf 0's three numbers are checked.
    ASSERT_EQ(leaf[0]->m_numbers.getCount(), 3u);
    EXPECT_EQ(leaf[0]->m_numbers[0], 5u);
    EXPECT_EQ(leaf[0]->m_numbers[2], 7u);
    // A count without storage is no array.
    EXPECT_EQ(leaf[1]->m_numbers.getCount(), 0u);
    EXPECT_EQ(leaf[1]->m_numbers.getElements(), nullptr);
    EXPECT_EQ(leaf[0]->m_few.getCount(), 0u);
    ASSERT_EQ(leaf[1]->m_few.getCount(), 1u);
    EXPECT_EQ(leaf[1]->m_few[0], 77u);
    EXPECT_EQ(leaf[0]->m_points.getCount(), 0u);
    ASSERT_EQ(leaf[1]->m_points.getCount(), 2u);
    EXPECT_EQ(leaf[1]->m_points[0].m_x, 3.0f);
    EXPECT_EQ(leaf[1]->m_points[1].m_y, -4.0f);
    // The ASSERT stops this check if the name pointer is null, before the string comparisons that
    // follow.
    ASSERT_NE(leaf[0]->m_name.c_str(), nullptr);
    EXPECT_STREQ(leaf[0]->m_name.c_str(), "leaf zero");
    EXPECT_STREQ(leaf[1]->m_name.c_str(), "one");
    // m_samples is a raw pointer. Leaf 0 gets two floats, and leaf 1, with no fixup, must stay
    // null.
    ASSERT_NE(leaf[0]->m_samples, nullptr);
    EXPECT_EQ(leaf[0]->m_samples[0], 0.5f);
    EXPECT_EQ(leaf[0]->m_samples[1], 1.5f);
    EXPECT_EQ(leaf[1]->m_samples, nullptr);
    ASSERT_NE(leaf[0]->m_bytes, nullptr);
    EXPECT_EQ(leaf[0]->m_bytes[0], 8);
    // Type members must resolve to the program's own class descriptor objects, so pointer equality
    // is enough.
    EXPECT_EQ(leaf[0]->m_type, LoadNode::GetClassDescriptor());
    EXPECT_EQ(leaf[1]->m_type, LoadLeaf::GetClassDescriptor());
    // These pointers target an element inside another object's embedded array, not an object's
    // start. The two leaves point at each other's corners.
    EXPECT_EQ(leaf[0]->m_corner, &leaf[1]->m_corners[1]);
    EXPECT_EQ(leaf[1]->m_corner, &leaf[0]->m_corners[0]);

    // With withHeaderObjects false, the header list must be absent altogether rather than empty of
    // checks.
    const std::vector<PBase*> headers = ObjectsOf(cluster, LoadHeader::GetClassDescriptor());
    if (!withHeaderObjects)
    {
        EXPECT_TRUE(headers.empty());
        return;
    }
    ASSERT_EQ(headers.size(), 1u);
    LoadHeader* header = static_cast<LoadHeader*>(headers[0]);
    // Child c must give m_x c+0.25 and m_y c-0.75. Child 2, for example, gives 2.25 and 1.25.
    ASSERT_EQ(header->m_childCount, 3u);
    for (uint32_t c = 0; c < 3; ++c)
    {
        EXPECT_EQ(header->getChildren()[c].m_x, float(c) + 0.25f);
        EXPECT_EQ(header->getChildren()[c].m_y, float(c) - 0.75f);
    }
}

}  // namespace

// At 8-byte pointers the test's layouts must equal the compiled classes in size and in each listed
// member's offset. The Direct scene cases expect a single object buffer on the strength of that
// match.
TEST_F(ClusterReaderBinary, SceneLayoutsAreTheProgramsOwnAtEightBytePointers)
{
    const ClassLayout node = NodeLayout(8);
    const ClassLayout leaf = LeafLayout(8);
    EXPECT_EQ(node.size, sizeof(LoadNode));
    EXPECT_EQ(leaf.size, sizeof(LoadLeaf));
    EXPECT_EQ(VecLayout(8).size, sizeof(LoadVec));
    EXPECT_EQ(node.findMember("m_value")->offset, uint32_t(PLINTH_OFFSET_OF(LoadNode, m_value)));
    for (const char* member : {"m_corners", "m_links", "m_children", "m_numbers", "m_points",
                               "m_few", "m_name", "m_samples", "m_bytes", "m_type", "m_corner"})
    {
        SCOPED_TRACE(member);
        const auto* runtime = static_cast<const PClassDataMember*>(
            LoadLeaf::GetClassDescriptor()->findDataMember(member));
        ASSERT_NE(runtime, nullptr);
        EXPECT_EQ(leaf.findMember(member)->offset, uint32_t(runtime->m_offset));
    }
}

// One test row holds its name, the options for MakeSceneFile, and whether the load is expected to
// take the direct path.
struct SceneCase
{
    const char* name;
    SceneOptions options;
    // The file's layouts are the program's: one object buffer.
    bool direct;
};

// Runs once per kSceneCases row, and the instantiation names each test after the row's name field.
class ClusterReaderBinaryScene : public ClusterReaderBinary,
                                 public ::testing::WithParamInterface<SceneCase>
{
};

// clang-format off
const SceneCase kSceneCases[] = {
    // The program's own layouts.
    {"Direct",                {8, ByteOrder::LITTLE, 84, true}, true},
    {"DirectBigEndian",       {8, ByteOrder::BIG, 84, true}, true},
    // A header described shorter or longer converts every class.
    {"Header80",              {8, ByteOrder::LITTLE, 80, true}, false},
    {"Header88",              {8, ByteOrder::LITTLE, 88, true}, false},
    {"Header88BigEndian",     {8, ByteOrder::BIG, 88, true}, false},
    {"Header80BigEndian",     {8, ByteOrder::BIG, 80, true}, false},
    // The original's 4-byte pointers.
    {"FourBytePointers",      {4, ByteOrder::LITTLE, 84, true}, false},
    {"FourBytePointersBig",   {4, ByteOrder::BIG, 84, true}, false},
    {"FourBytePointers80",    {4, ByteOrder::BIG, 80, true}, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Twins, ClusterReaderBinaryScene, ::testing::ValuesIn(kSceneCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every row must load identical objects. Only the presence of an object buffer tells the direct
// path from the converting one.
TEST_P(ClusterReaderBinaryScene, LoadsTheObjectsWritten)
{
    const SceneCase& scene = GetParam();
    Loaded loaded = LoadFile(MakeSceneFile(scene.options));
    ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
    ExpectScene(*loaded.cluster);
    EXPECT_EQ(loaded.cluster->getObjectBuffers() != nullptr, scene.direct);
    // The post-load passes are still to run.
    EXPECT_EQ(loaded.cluster->m_flags &
                  (PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED | PCLUSTER_FLAG_INSTANCES_FIXED),
              0u);
}

// The header, the class descriptions and the small sections after them come
// from the file a block at a time; the file is read to its end either way,
// whether its size is known or not.
TEST_F(ClusterReaderBinary, SmallSectionsArriveInOneBlockOfTheFile)
{
    // The scene file fits in under 4096 bytes, so one 4096-byte request covers all of it.
    const std::vector<uint8_t> bytes = BuildClusterFile(MakeSceneFile());
    ASSERT_LT(bytes.size(), 4096u);
    // A size of -1 stands for a reader that reports no size. Either way the reader must see
    // exactly one request and end at the file's last byte.
    for (const int32_t size : {int32_t(bytes.size()), int32_t(-1)})
    {
        SCOPED_TRACE(size);
        SerializationTest::BytesReader reader(bytes, size, "scene.plinth");
        Loaded loaded;
        // loadCluster fills a cluster the caller has already constructed. Here it is built by
        // placement new in memory from Allocate and kept in loaded.
        loaded.cluster = new (Allocate(sizeof(PCluster))) PCluster();
        ASSERT_EQ(Binary::loadCluster(reader, loaded.cluster), PE_NO_ERROR)
            << PError::GetLastError();
        ExpectScene(*loaded.cluster);
        EXPECT_EQ(reader.m_requests, std::vector<uint32_t>{4096});
        EXPECT_EQ(reader.getPosition(), bytes.size());
    }
}

TEST_F(ClusterReaderBinary, LoadAssetFileReadsAFileIntoANewCluster)
{
    // The file is written to a real path so that LoadAssetFile opens it itself rather than being
    // handed a reader.
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("scene.plinth");
    WriteClusterFile(MakeSceneFile(), path);
    PCluster* cluster = nullptr;
    ASSERT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_NO_ERROR)
        << PError::GetLastError();
    ASSERT_NE(cluster, nullptr);
    ExpectScene(*cluster);
    // The test destroys each cluster LoadAssetFile returned, with kClusterDestroyFree.
    cluster->destroy(kClusterDestroyFree);

    // Loading the same file twice gives two clusters of their own.
    PCluster* first = nullptr;
    PCluster* second = nullptr;
    ASSERT_EQ(PCluster::LoadAssetFile(&first, path.c_str()), PE_NO_ERROR);
    ASSERT_EQ(PCluster::LoadAssetFile(&second, path.c_str()), PE_NO_ERROR);
    // Different addresses for the first node show that the two loads share no objects.
    EXPECT_NE(ObjectsOf(*first, LoadNode::GetClassDescriptor())[0],
              ObjectsOf(*second, LoadNode::GetClassDescriptor())[0]);
    first->destroy(kClusterDestroyFree);
    second->destroy(kClusterDestroyFree);
}

TEST_F(ClusterReaderBinary, LoadAssetFileRefusesMissingFilesAndDestroysFailedClusters)
{
    // The output is seeded with a non-null dummy, the fixture's address. The null check after the
    // missing-file load then proves LoadAssetFile wrote null rather than leaving the value
    // untouched.
    PCluster* cluster = reinterpret_cast<PCluster*>(this);
    // A null path is refused with PE_NULL_POINTER.
    EXPECT_EQ(PCluster::LoadAssetFile(&cluster, nullptr), PE_NULL_POINTER);
    PlinthTest::TempFolder folder;
    EXPECT_EQ(PCluster::LoadAssetFile(&cluster, folder.file("missing.plinth").c_str()),
              PE_FILE_NOT_FOUND);
    EXPECT_EQ(cluster, nullptr);
    EXPECT_NE(std::string(PError::GetLastError()).find("Unable to get open reader stream"),
              std::string::npos);

    // A file that fails late, after its lists were made: the cluster goes,
    // and nothing leaks (the sanitizer's leak check holds us to it).
    ClusterFile file = MakeSceneFile();
    // A count of 1000 on the leaves list's first array fixup makes the load end in
    // PE_CORRUPT_DATA.
    file.lists[SCENE_LEAVES].arrayFixups[0].m_count = 1000;
    const std::string path = folder.file("broken.plinth");
    WriteClusterFile(file, path);
    // The dummy is seeded again so the null check below concerns this load alone.
    cluster = reinterpret_cast<PCluster*>(this);
    EXPECT_EQ(PCluster::LoadAssetFile(&cluster, path.c_str()), PE_CORRUPT_DATA);
    EXPECT_EQ(cluster, nullptr);
}

TEST_F(ClusterReaderBinary, MemberTheFileLacksKeepsItsDefaultInEitherByteOrder)
{
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        SCOPED_TRACE(order == ByteOrder::BIG ? "big" : "little");
        // With these options node 0's m_value comes out 2.5 instead of the written 0.25, so it
        // keeps a default. m_id, m_flags and m_next still load from the file.
        const ClusterFile file = MakeSceneFile({8, order, 84, false, true});
        Loaded loaded = LoadFile(file);
        ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
        const std::vector<PBase*> nodes =
            ObjectsOf(*loaded.cluster, LoadNode::GetClassDescriptor());
        ASSERT_EQ(nodes.size(), 5u);
        EXPECT_EQ(AsNode(nodes[0])->m_value, 2.5);
        EXPECT_EQ(AsNode(nodes[0])->m_id, 1u);
        EXPECT_EQ(AsNode(nodes[1])->m_flags[1], 11);
        EXPECT_EQ(AsNode(nodes[0])->m_next, AsNode(nodes[1]));
    }
}

TEST_F(ClusterReaderBinary, ListOfAnUnknownClassIsSkippedAndPointersIntoItFail)
{
    for (const bool direct : {true, false})
    {
        SCOPED_TRACE(direct ? "direct" : "converting");
        // 8-byte pointers give the direct path and 4-byte ones the converting path, so the unknown
        // list is skipped on both.
        ClusterFile file = MakeSceneFile({direct ? 8u : 4u, ByteOrder::LITTLE, 84, true});
        // LoadGhost is a class the program lacks, built on the file's PBase layout. Its two
        // objects must be skipped with a warning while the scene still loads whole.
        ClassLayout ghost = LayoutBuilder("LoadGhost", 8, file.findClass("PBase"))
                                .scalar("m_word", "PUInt32")
                                .scalar("m_wide", "double")
                                .build();
        file.classes.push_back(ghost);
        const uint32_t ghosts = file.addList("LoadGhost", 2);
        Loaded loaded = LoadFile(file);
        ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
        ExpectScene(*loaded.cluster);
        EXPECT_TRUE(m_print.contains(PRINT_WARNING, "'LoadGhost' which does not exist"));

        // The ghosts first: every later list keeps its place.
        std::rotate(file.lists.begin(), file.lists.begin() + ghosts, file.lists.end());
        for (InstanceList& list : file.lists)
        {
            for (PPointerFixup& record : list.pointerFixups)
            {
                // With the ghost list moved to the front, every other list's index rises by one.
                // Each record without a user fixup therefore gets its destination list bumped, and
                // records with a user fixup are left unchanged.
                record.m_destinationList += record.m_userFixup == Format::kNoUserFixup ? 1 : 0;
            }
        }
        loaded = LoadFile(file);
        ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
        ExpectScene(*loaded.cluster);

        // A pointer into the ghosts.
        file.lists[1 + SCENE_NODES].pointerFixups.push_back(
            {file.getMemberIndex("LoadNode", "m_next"), 2, 0, 0, 0, 0, Format::kNoUserFixup});
        loaded = LoadFile(file);
        EXPECT_EQ(loaded.result, PE_NOT_FOUND);
        EXPECT_EQ(loaded.cluster, nullptr);
        // The lookup reports what it missed, then the pass which record.
        EXPECT_TRUE(m_print.contains(
            PRINT_ERROR,
            "GetObjectA: Unable to find Destination instance list 0 for pointer fixup"));
        EXPECT_NE(std::string(PError::GetLastError())
                      .find("PClusterReaderBinary::fixupObjectPointers: Unable to get destination "
                            "list 0 for pointer fixup"),
                  std::string::npos)
            << PError::GetLastError();
    }
}

namespace
{

// A file of one header object whose three children are vectors of the file's
// own, larger layout (a member m_z the program dropped), starting at
// childOffset.
ClusterFile MakeChildrenFile(uint32_t childOffset, ByteOrder order)
{
    // The header object carries a child count of 3 in its first four bytes and three LoadVec
    // children from childOffset on. Each child's third float, 99, belongs to m_z, which the
    // program's LoadVec lacks and must drop.
    ClusterFile file;
    file.byteOrder = order;
    AddHeaderClasses(file);
    ClassLayout vec = LayoutBuilder("LoadVec", 8, file.findClass("PBase"))
                          .scalar("m_x", "float")
                          .scalar("m_y", "float")
                          .scalar("m_z", "float")
                          .build();
    file.classes.push_back(vec);
    file.classes.push_back(HeaderLayout(8));
    InstanceList list;
    list.className = "LoadHeader";
    list.count = 1;
    // The object bytes are sized for the header part up to childOffset plus three children of the
    // file's vector size, all zeroed first.
    list.objects.assign(childOffset + 3 * vec.size, 0);
    const uint32_t childCount = 3;
    std::memcpy(list.objects.data(), &childCount, 4);
    for (uint32_t c = 0; c < 3; ++c)
    {
        const float values[3] = {float(c) + 0.5f, -float(c), 99.0f};
        std::memcpy(list.objects.data() + childOffset + c * vec.size, values, sizeof(values));
    }
    // This record places three LoadVec children at childOffset inside the single header object.
    list.children = {{"LoadVec", true, childOffset, 0, 3, {}}};
    file.lists.push_back(std::move(list));
    return file;
}

const LoadVec* ChildAt(PBase* header, uint32_t offset, uint32_t index)
{
    // Indexes in the program's LoadVec units from header plus offset, so the check reads the
    // converted layout, not the file's.
    return reinterpret_cast<const LoadVec*>(reinterpret_cast<uint8_t*>(header) + offset) + index;
}

}  // namespace

TEST_F(ClusterReaderBinary, ChildrenOfAChangedClassAreConvertedInPlaceOrRepacked)
{
    PClassDescriptor* header = LoadHeader::GetClassDescriptor();
    const uint32_t flags = header->m_descriptorFlags;
    for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
    {
        for (const bool repack : {false, true})
        {
            SCOPED_TRACE(repack ? "repacked" : "in place");
            // A header class may let its children move up behind its own data.
            header->m_descriptorFlags = repack ? flags | 0x10 : flags;
            Loaded loaded = LoadFile(MakeChildrenFile(16, order));
            header->m_descriptorFlags = flags;
            ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
            PBase* object = ObjectsOf(*loaded.cluster, header).at(0);
            // Repacked children start right after the LoadHeader object's own data. In place, they
            // stay at offset 16 where the file put them.
            const uint32_t offset = repack ? sizeof(LoadHeader) : 16;
            for (uint32_t c = 0; c < 3; ++c)
            {
                EXPECT_EQ(ChildAt(object, offset, c)->m_x, float(c) + 0.5f);
                EXPECT_EQ(ChildAt(object, offset, c)->m_y, -float(c));
            }
        }
    }
}

TEST_F(ClusterReaderBinary, ClassesTheFileDefinesAreMadeForItsLists)
{
    // The dynamic flag makes the loader build a class for LoadDynamicNode, extending the file's
    // LoadNode with m_extra, instead of skipping its list as it skips LoadGhost's.
    ClusterFile file = MakeSceneFile({8, ByteOrder::LITTLE, 84, false});
    ClassLayout ghost = LayoutBuilder("LoadDynamicNode", 8, file.findClass("LoadNode"))
                            .scalar("m_extra", "PUInt32")
                            .flags(Format::kPackedClassDynamic)
                            .build();
    file.classes.push_back(ghost);
    const uint32_t list = file.addList("LoadDynamicNode", 2);
    file.set(list, 1, "m_id", 42u);
    file.set(list, 1, "m_extra", 4242u);
    // This record makes object 2 of the scene's nodes list point at object 1 of the new list. The
    // check further down confirms it.
    file.lists[SCENE_NODES].pointerFixups.push_back(
        {file.getMemberIndex("LoadNode", "m_next"), 2, 1, list, 0, 0, Format::kNoUserFixup});
    Loaded loaded = LoadFile(file);
    ASSERT_EQ(loaded.result, PE_NO_ERROR) << PError::GetLastError();
    const PClassDescriptor* made = loaded.cluster->findClass("LoadDynamicNode");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isDynamic());
    // The class made from the file must be dynamic and must count as a kind of LoadNode.
    EXPECT_TRUE(made->isTypeOf(LoadNode::GetClassDescriptor()));
    const std::vector<PBase*> objects = ObjectsOf(*loaded.cluster, made);
    ASSERT_EQ(objects.size(), 2u);
    LoadNode* node = AsNode(objects[1]);
    EXPECT_EQ(node->m_id, 42u);
    // The parent part, virtual table included, is a LoadNode.
    EXPECT_EQ(node->kind(), 1);
    EXPECT_EQ(AsNode(ObjectsOf(*loaded.cluster, LoadNode::GetClassDescriptor())[2])->m_next, node);
    const auto* extra = static_cast<const PClassDataMember*>(made->findDataMember("m_extra"));
    ASSERT_NE(extra, nullptr);
    // m_extra exists only in the made class, so it is read through that descriptor's
    // getFieldAddress on the object.
    EXPECT_EQ(*static_cast<const uint32_t*>(extra->getFieldAddress(node)), 4242u);
}
