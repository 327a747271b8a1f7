// Runtime classes of the loader tests and the writer-made files that hold
// them: a small scene of nodes and leaves that uses every kind of fixup, a
// variably sized header class with children, and published and imported
// assets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ObjectModel/PlinthObjectModel.h"
#include "PlinthArray.h"
#include "PlinthSharray.h"
#include "PlinthString.h"
#include "Serialization/PlinthChildClassVisitor.h"
#include "support/assetfile/AssetFileWriter.h"

namespace Plinth
{
class PCluster;
}

namespace LoaderTest
{

struct LoadVec : Plinth::PBase
{
    float m_x = 0.0f;
    float m_y = 0.0f;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct LoadNode : Plinth::PBase
{
    virtual ~LoadNode() = default;
    virtual int kind() const { return 1; }

    uint32_t m_id = 0;
    LoadNode* m_next = nullptr;
    uint16_t m_flags[3] = {};
    // Not 0: a file that lacks the member leaves this value.
    double m_value = 2.5;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct LoadLeaf : LoadNode
{
    int kind() const override { return 2; }

    LoadVec m_corners[2];
    LoadNode* m_links[3] = {};
    // Pointer slots of the file's pointer table.
    Plinth::PArray<LoadNode*> m_children;
    // Array data of the leaf's list.
    Plinth::PArray<uint32_t> m_numbers;
    // Array data whose elements are class values.
    Plinth::PArray<LoadVec> m_points;
    // One element kept in place; more only through storage a fixup gives.
    Plinth::PSharray<uint32_t> m_few;
    Plinth::PString m_name;
    // Array data given by an array fixup.
    float* m_samples = nullptr;
    // Array data given by a pointer fixup.
    uint8_t* m_bytes = nullptr;
    // A user fixup: a class by name.
    Plinth::PClassDescriptor* m_type = nullptr;
    // A pointer into another leaf's corners.
    LoadVec* m_corner = nullptr;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A variably sized class: m_childCount vectors follow its own data.
struct LoadHeader : Plinth::PBase
{
    uint32_t m_childCount = 0;
    uint32_t m_reserved = 0;

    LoadVec* getChildren() { return reinterpret_cast<LoadVec*>(this + 1); }

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Brings up the object model's types, the serialization module and every
// class the loader tests use. Later calls do nothing.
void PrepareLoaderTests();

// The layouts of the scene's classes as a writer with pointers of width
// bytes lays them out (8: this program's own layout).
PlinthTest::AssetFile::ClassLayout VecLayout(uint32_t width);
PlinthTest::AssetFile::ClassLayout NodeLayout(uint32_t width);
PlinthTest::AssetFile::ClassLayout LeafLayout(uint32_t width);
PlinthTest::AssetFile::ClassLayout HeaderLayout(uint32_t width);

// How the scene file is written.
struct SceneOptions
{
    uint32_t pointerWidth = 8;
    PlinthTest::AssetFile::ByteOrder byteOrder = PlinthTest::AssetFile::ByteOrder::LITTLE;
    // 80, 84 or 88: the header class's size, described by the file.
    uint32_t headerSize = 84;
    // A list of header objects with their children.
    bool withHeaderObjects = true;
    // The file's nodes end before m_value, which the program has.
    bool withoutNodeValue = false;
};

// Lists of the scene file, in order.
enum SceneList : uint32_t
{
    SCENE_NODES = 0,
    SCENE_LEAVES = 1,
    SCENE_HEADERS = 2,
};

// Three nodes and two leaves that use every kind of fixup: pointers within
// and across lists, fixed arrays of pointers, pointer slots of arrays of
// pointers, arrays and strings in array data, a pointer into array data, a
// pointer into a nested value, a class by name; and a header object with
// three vector children. ExpectScene checks a loaded cluster against it.
PlinthTest::AssetFile::ClusterFile MakeSceneFile(const SceneOptions& options = {});

// Where a member lies in a class of the file (the class and its parents).
uint32_t MemberOffset(const PlinthTest::AssetFile::ClusterFile& file, const std::string& className,
                      const std::string& member);

// The array data and fixups of leaves [0, count) of a LoadLeaf list: each
// leaf's numbersEach numbers (i * 3 + v), then every leaf's name ("leaf i"),
// each from an even offset as the writer places strings. The caller may
// damage the records before add puts them into the list, numbers first.
struct LeafNumbersAndNames
{
    LeafNumbersAndNames(const PlinthTest::AssetFile::ClusterFile& file, uint32_t count,
                        uint32_t numbersEach);
    void add(PlinthTest::AssetFile::InstanceList& leaves);

    PlinthTest::AssetFile::ArrayChunk m_numbers;
    PlinthTest::AssetFile::ArrayChunk m_names;
    std::vector<Plinth::PSerialization::PBinary::PInternal::PArrayFixup> m_numberFixups;
    std::vector<Plinth::PSerialization::PBinary::PInternal::PArrayFixup> m_nameFixups;
    // The bytes of the array data.
    uint32_t m_arraysSize = 0;
};

// The file's standard classes (PBase and the header classes) with the header
// laid out in headerSize bytes.
void AddHeaderClasses(PlinthTest::AssetFile::ClusterFile& file, uint32_t headerSize = 84);

// A file that publishes one node under a name, and a file that imports it by
// name: its import list comes first, then two nodes whose m_next both wait for
// the imported node.
PlinthTest::AssetFile::ClusterFile MakePublisherFile(const std::string& name, uint32_t nodeID);
// A file whose references publish its one node under each of the names.
PlinthTest::AssetFile::ClusterFile MakePublisherFile(const std::vector<std::string>& names,
                                                     uint32_t nodeID);
PlinthTest::AssetFile::ClusterFile MakeImporterFile(const std::string& name);
enum ImporterList : uint32_t
{
    IMPORTER_IMPORTS = 0,
    IMPORTER_NODES = 1,
};

// Loads bytes through the stream reader into a new cluster; the result, and
// the cluster (null on failure, destroyed as LoadAssetFile would).
struct Loaded
{
    Plinth::PResult result = Plinth::PE_NO_ERROR;
    Plinth::PCluster* cluster = nullptr;

    Loaded() = default;
    Loaded(Loaded&& other) noexcept;
    Loaded& operator=(Loaded&& other) noexcept;
    ~Loaded();
};
Loaded LoadBytes(const std::vector<uint8_t>& bytes, const char* name = "test.plinth");
Loaded LoadFile(const PlinthTest::AssetFile::ClusterFile& file);

// The live objects of a class (subclasses included) in a cluster, in list
// and address order.
std::vector<Plinth::PBase*> ObjectsOf(const Plinth::PCluster& cluster,
                                      const Plinth::PClassDescriptor* descriptor);

}  // namespace LoaderTest
