// Runtime classes of the layout-conversion tests, and helpers that map a file
// description written with the test-side writer onto them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ObjectModel/PlinthObjectModel.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"
#include "Serialization/PlinthChildClassVisitor.h"
#include "support/assetfile/AssetFileWriter.h"

namespace ConversionTest
{

// A static base for dynamic classes.
struct ConvBase : Plinth::PBase
{
    uint32_t m_base = 3;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The file's version has m_x and m_y only: the runtime class grew.
struct ConvPoint : Plinth::PBase
{
    float m_x = 0.5f;
    float m_y = 1.5f;
    float m_z = 2.5f;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct ConvPointEx : ConvPoint
{
    uint32_t m_tag = 99;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Holds grown points by value.
struct ConvHolder : Plinth::PBase
{
    uint32_t m_id = 7;
    ConvPoint m_corners[2];

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Only points to a grown point.
struct ConvPointer : Plinth::PBase
{
    uint32_t m_id = 8;
    ConvPoint* m_point = nullptr;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Members whose file types or counts differ.
struct ConvRetyped : Plinth::PBase
{
    float m_value = -1.0f;
    uint16_t m_counts[4] = {5, 6, 7, 8};
    uint8_t m_small = 9;
    uint32_t m_big = 1;
    double m_wide = 0.5;
    ConvPoint m_point;
    int32_t m_numbers[3] = {-1, -2, -3};

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A class with a virtual table and a pointer: its 32-bit layout differs from
// the 64-bit one in every member after the table.
struct ConvVirtual : Plinth::PBase
{
    virtual ~ConvVirtual() = default;
    virtual int kind() const { return 42; }

    uint32_t m_id = 1;
    ConvVirtual* m_next = nullptr;
    uint16_t m_flags[3] = {1, 2, 3};
    double m_value = 4.0;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A chain whose middle class the runtime leaf no longer derives from.
struct ConvRoot : Plinth::PBase
{
    uint32_t m_root = 1;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct ConvMiddle : ConvRoot
{
    uint32_t m_middle = 2;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct ConvLeaf : ConvRoot
{
    uint32_t m_leaf = 3;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Nested values, super classes and pointer arrays for the offset searches.
struct ConvVec : Plinth::PBase
{
    float m_x = 0.0f;
    float m_y = 0.0f;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct ConvNode : Plinth::PBase
{
    virtual ~ConvNode() = default;

    uint32_t m_id = 0;
    ConvNode* m_next = nullptr;

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct ConvLeafNode : ConvNode
{
    double m_value = 0.0;
    ConvVec m_corners[2];
    ConvNode* m_links[3] = {};

    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A variably sized class: m_childCount vectors follow its own data.
struct ConvHeader : Plinth::PBase
{
    uint32_t m_childCount = 0;
    uint32_t m_reserved = 0;

    // Children start right after the fixed part.
    static void VisitChildren(ConvHeader* header, Plinth::PIChildClassVisitor* visitor);
    static Plinth::PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Brings up the object model's types and declares every class above and the
// asset file's header classes. Later calls do nothing.
void PrepareObjectModel();

// A file description that starts with the class PBase.
PlinthTest::AssetFile::ClusterFile NewFile();

// The layout of PBase in a file.
const PlinthTest::AssetFile::ClassLayout& FileBase();

// The file layouts of ConvVec, ConvNode and ConvLeafNode as a writer with
// pointers of width bytes lays them out (8: this program's layout).
PlinthTest::AssetFile::ClassLayout VecLayout(uint32_t width);
PlinthTest::AssetFile::ClassLayout NodeLayout(uint32_t width);
PlinthTest::AssetFile::ClassLayout LeafNodeLayout(uint32_t width);
// A file of PBase and the three classes.
PlinthTest::AssetFile::ClusterFile NodeFile(uint32_t width);

// A mapped packed namespace with the bytes it points into.
struct MappedFile
{
    std::vector<uint8_t> block;
    Plinth::PSerialization::PBinary::PInternal::PNamespaceMapping mapping;

    Plinth::PSerialization::PBinary::PInternal::PClassDescriptorMapping* classMapping(
        const char* name) const;
};

// Builds the file's packed namespace and maps it against space (the global
// namespace by default). initializeResult receives the mapping's result.
std::unique_ptr<MappedFile> MapFile(const PlinthTest::AssetFile::ClusterFile& file,
                                    bool report = false, Plinth::PNamespace* space = nullptr,
                                    Plinth::PResult* initializeResult = nullptr);

// Copies of a class's default object, count of them, laid end to end.
std::vector<uint8_t> DefaultObjects(Plinth::PClassDescriptor* descriptor, uint32_t count);

// A namespace of its own that frees the dynamic classes it still holds.
struct TestNamespace : Plinth::PNamespace
{
    ~TestNamespace() { deleteDynamicClasses(); }
};

template <typename T>
T Read(const uint8_t* bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

template <typename T>
void Write(uint8_t* bytes, size_t offset, const T& value)
{
    std::memcpy(bytes + offset, &value, sizeof(T));
}

}  // namespace ConversionTest
