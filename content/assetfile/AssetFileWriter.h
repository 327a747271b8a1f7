// The writer of binary asset files, shared by the content builder and the
// loader tests. A caller describes a file explicitly (the writer's class
// layouts, the instance lists with their object bytes and fixup records, user
// fixups, header-class children, platform data) and the writer lays it out in
// either byte order. Layouts are plain data, so a caller can drop, move or
// retype members; LayoutBuilder lays classes out for either pointer width (4
// as in files from a 32-bit writer, 8 as in this program).
// Every field a reader would check can be overridden to build corrupt files.
//
// Object, array and child bytes are given in host (little-endian) order; for a
// big-endian file the writer swaps them member by member as the layouts say
// (pointer members and bytes no member covers are left as they are).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Serialization/Internal/PlinthFixupTables.h"

namespace PlinthAssetFile
{

using Plinth::PSerialization::PBinary::PInternal::PArrayFixup;
using Plinth::PSerialization::PBinary::PInternal::PPointerFixup;

enum class ByteOrder
{
    LITTLE,
    BIG,
};

// The size of a built-in scalar type by its file name ("PUInt32", "float",
// ...); 0 for any other name.
uint32_t GetScalarSize(const std::string& typeName);

struct MemberLayout
{
    std::string name;
    // A type name, or with typeIsClass the name of a class of the file.
    std::string type;
    bool typeIsClass = false;
    uint32_t offset = 0;
    uint32_t elementSize = 0;
    // Bit 1 (0x2): a pointer.
    uint32_t flags = 0;
    // Fixed arrays; 0 otherwise.
    uint32_t elementCount = 0;
    // Written in place of the type index the name gives.
    std::optional<uint32_t> rawTypeIndex;
};

struct ClassLayout
{
    std::string name;
    // Empty: no parent.
    std::string parent;
    uint32_t size = 0;
    uint32_t alignment = 4;
    uint32_t offsetFromParent = 0;
    uint32_t offsetToBase = 0;
    uint32_t offsetToBaseInAllocatedBlock = 0;
    // kPackedClassDynamic, kPackedClassHeader.
    uint32_t flags = 0;
    std::vector<MemberLayout> members;
    // The default object's bytes (host order); empty: none.
    std::vector<uint8_t> defaultImage;

    MemberLayout* findMember(const std::string& memberName);
    const MemberLayout* findMember(const std::string& memberName) const;
};

// Lays out a class like a compiler for the given pointer width: each field at
// the next offset aligned to its own alignment, the size rounded up to the
// class's alignment. The parent's part comes first.
class LayoutBuilder
{
public:
    LayoutBuilder(std::string name, uint32_t pointerWidth, const ClassLayout* parent = nullptr);

    // A pointer-sized word that no member covers (a virtual table).
    LayoutBuilder& virtualTable();
    // A built-in scalar, or a fixed array of count of them.
    LayoutBuilder& scalar(const std::string& name, const std::string& type, uint32_t count = 0);
    // A pointer to a type or (targetIsClass) to a class of the file.
    LayoutBuilder& pointer(const std::string& name, const std::string& target,
                           bool targetIsClass = true);
    // A class value held in place, or a fixed array of count of them.
    LayoutBuilder& embedded(const std::string& name, const ClassLayout& layout, uint32_t count = 0);
    // Any other field: its type name, size, alignment and flags as given.
    LayoutBuilder& field(const std::string& name, const std::string& type, uint32_t size,
                         uint32_t alignment, uint32_t flags = 0, uint32_t count = 0);
    // Bytes that no member covers.
    LayoutBuilder& padding(uint32_t bytes);
    LayoutBuilder& flags(uint32_t classFlags);

    ClassLayout build() const;

private:
    uint32_t place(uint32_t size, uint32_t alignment);

    ClassLayout m_layout;
    uint32_t m_pointerWidth;
    uint32_t m_cursor = 0;
};

// A run of child objects after a header-class object.
struct HeaderChild
{
    std::string type;
    bool typeIsClass = true;
    // From the header object's start.
    uint32_t offset = 0;
    uint32_t flags = 0;
    uint32_t count = 0;
    std::optional<uint32_t> rawTypeID;
};

struct UserFixup
{
    std::string type;
    bool typeIsClass = false;
    std::vector<uint8_t> data;
    std::optional<uint32_t> rawTypeID;
    // Written in place of where the data starts in the user-fixup data.
    std::optional<uint32_t> rawOffset;
};

// A name's user-fixup data: the text and its terminator.
std::vector<uint8_t> NameData(const std::string& name);

struct ArrayChunk
{
    uint32_t offset = 0;
    uint32_t elementSize = 1;
    std::vector<uint8_t> bytes;
    // A class of the file: a big-endian file swaps each element member by
    // member as that class lays it out (elementSize is then its size).
    std::string elementClass;
};

struct InstanceList
{
    std::string className;
    std::optional<uint32_t> rawClassID;
    uint32_t count = 0;
    // count x class size bytes; of a header class the whole object with its
    // children.
    std::vector<uint8_t> objects;
    // The array data after the objects; appendArray fills it.
    std::vector<ArrayChunk> arrays;
    std::vector<PArrayFixup> arrayFixups;
    std::vector<PArrayFixup> pointerArrayFixups;
    std::vector<PPointerFixup> pointerFixups;
    // Header classes only.
    std::vector<HeaderChild> children;
    // Instance-list header fields by name ("m_size", "m_count", ...), written
    // in place of the computed values.
    std::map<std::string, uint32_t> overrides;

    // Appends elements to the array data at the next multiple of alignment;
    // their offset in the array data.
    uint32_t appendArray(const void* elements, uint32_t elementCount, uint32_t elementSize,
                         uint32_t alignment = 4);
    // Appends elements of a class of the file, swapped member by member.
    uint32_t appendObjects(const void* elements, uint32_t elementCount,
                           const ClassLayout& elementClass);
    uint32_t getArraysSize() const;
};

// How the writer packs the fixup tables.
struct FixupEncoding
{
    // Every group of this kind (0 to 6); the writer fails when a group cannot
    // take it. None: the shortest kind for each group.
    std::optional<uint32_t> forcedKind;
    // The sub-group kind (2, 3, 4 or 6) of kind-1 groups; none: the shortest.
    std::optional<uint32_t> forcedSubKind;
    // Leave out fields that are zero or shared; else write every field.
    bool omitFields = true;
};

struct ClusterFile
{
    ByteOrder byteOrder = ByteOrder::LITTLE;
    // Type names the namespace lists besides those the members name.
    std::vector<std::string> extraTypes;
    std::vector<ClassLayout> classes;
    std::vector<InstanceList> lists;
    std::vector<UserFixup> userFixups;
    std::vector<uint8_t> indexData;
    std::vector<uint8_t> vertexData;
    std::vector<uint8_t> imageData;
    uint32_t maxTextureBufferSize = 0;
    // The class whose layout the header follows.
    std::string headerClass = "PClusterHeader";
    // Header fields by name, written in place of the computed values.
    std::map<std::string, uint32_t> headerOverrides;
    FixupEncoding encoding;
    // Bytes written in place of a section that the writer would build.
    std::optional<std::vector<uint8_t>> rawNamespace;
    std::optional<std::vector<uint8_t>> rawArrayFixups;
    std::optional<std::vector<uint8_t>> rawPointerFixups;
    std::optional<std::vector<uint8_t>> rawPointerArrayFixups;

    ClassLayout* findClass(const std::string& name);
    const ClassLayout* findClass(const std::string& name) const;
    // 1-based class ID, 0 when the file has no such class.
    uint32_t getClassID(const std::string& name) const;
    // The index of a member in the member table over all classes (the member
    // field of fixup records); fails when there is none.
    uint32_t getMemberIndex(const std::string& className, const std::string& memberName) const;
    // The type names the namespace lists, in table order.
    std::vector<std::string> getTypeNames() const;
    // The offset of a member from the start of an object of the class: the
    // member is found in the class and its parents, and a path of names
    // joined by dots ("m_source.m_entry") goes on into class-valued members.
    uint32_t getMemberOffset(const std::string& className, const std::string& path) const;
    // Writes a value into object index of a list at the member's offset
    // (found in the list's class and its parents, or a dotted path as
    // getMemberOffset takes it); size bytes of value.
    void setMember(uint32_t list, uint32_t object, const std::string& member, const void* value,
                   uint32_t size);
    template <typename T>
    void set(uint32_t list, uint32_t object, const std::string& member, const T& value)
    {
        setMember(list, object, member, &value, sizeof(T));
    }
    // Adds a list of count zeroed objects (the class's default image when it
    // has one); its index.
    uint32_t addList(const std::string& className, uint32_t count);
};

// The member field of a record in its offset form.
constexpr uint32_t OffsetForm(uint32_t offset)
{
    return offset | Plinth::PSerialization::PBinary::PInternal::kMemberOffsetForm;
}

// Adds PBase and the three header classes in this runtime's 84-byte layout
// at the front of the class table (those the file already has are kept).
void AddStandardHeaderClasses(ClusterFile& file);

// The whole file.
std::vector<uint8_t> BuildClusterFile(const ClusterFile& file);
// The packed namespace alone, in the file's byte order.
std::vector<uint8_t> BuildPackedNamespace(const ClusterFile& file);
// Writes the file, whole or not at all; throws when it cannot.
void WriteClusterFile(const ClusterFile& file, const std::string& path);

// Packing of fixup tables, one entry per list (its object count and records
// in order). The writer keeps the records' order: groups are runs of
// records with the same member, each coded by a kind whose decoding gives
// the run's order.
struct ListArrayFixups
{
    uint32_t objectCount = 0;
    std::vector<PArrayFixup> records;
};
struct ListPointerFixups
{
    uint32_t objectCount = 0;
    std::vector<PPointerFixup> records;
};
// pointerArray: records of the pointer-array table (their offsets are
// written as 0).
std::vector<uint8_t> EncodeArrayFixupTable(const std::vector<ListArrayFixups>& lists,
                                           bool pointerArray, const FixupEncoding& encoding);
std::vector<uint8_t> EncodePointerFixupTable(const std::vector<ListPointerFixups>& lists,
                                             const FixupEncoding& encoding);

void AppendVarint(std::vector<uint8_t>& bytes, uint32_t value);

}  // namespace PlinthAssetFile
