/*
 * Serializes an in-memory ClusterFile description into the bytes of a cluster file and writes them
 * to disk. LayoutBuilder computes class layouts, InstanceList collects object images and array
 * chunks, and ClusterFile ties them together through 1-based class IDs and a type-name list.
 * BuildClusterFile lays out the sections in order: a header whose fields sit where the header
 * class's layout puts them, the packed namespace from BuildPackedNamespace, one record per
 * instance list, the list data placed by PlaceLists, and then the fixup tables and raw buffers.
 * For BIG files, WordWriter swaps each word, and SwapObject swaps object bytes member by member
 * from the layouts. Both builders call getTypeNames on the same file, so the type indexes they
 * encode agree.
 */
#include "content/assetfile/AssetFileWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "PlinthAlign.h"
#include "Serialization/Internal/PlinthClusterFormat.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "content/assetfile/WholeFile.h"

namespace PlinthAssetFile
{

namespace Binary = Plinth::PSerialization::PBinary;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

using Plinth::AlignUp;

// Returns the smallest exponent whose power of two reaches alignment, so non-powers round up: 16
// gives 4, 12 gives 4, and both 0 and 1 give 0.
uint32_t Log2(uint32_t alignment)
{
    uint32_t log = 0;
    while ((1u << log) < alignment)
    {
        ++log;
    }
    return log;
}

// Appends 32-bit words in the file's byte order.
class WordWriter
{
public:
    // Holds a reference to the byte vector, so the writer must not outlive it, and every put lands
    // in the caller's buffer.
    WordWriter(std::vector<uint8_t>& bytes, ByteOrder order) : m_bytes(bytes), m_order(order) {}

    // Appends one word. For non-BIG files the word's host memory bytes are copied unchanged; for
    // BIG files they are reversed first.
    void put(uint32_t word)
    {
        if (m_order == ByteOrder::BIG)
        {
            word = __builtin_bswap32(word);
        }
        const uint8_t* at = reinterpret_cast<const uint8_t*>(&word);
        m_bytes.insert(m_bytes.end(), at, at + 4);
    }
    // Overwrites four bytes that already exist. The caller must keep offset + 4 within the vector;
    // BuildClusterFile checks this before each call.
    void putAt(size_t offset, uint32_t word)
    {
        if (m_order == ByteOrder::BIG)
        {
            word = __builtin_bswap32(word);
        }
        std::memcpy(m_bytes.data() + offset, &word, 4);
    }

private:
    std::vector<uint8_t>& m_bytes;
    ByteOrder m_order;
};

// Reversing a scalar's bytes converts it between little- and big-endian order; callers skip
// one-byte values, which need no change.
void ReverseBytes(uint8_t* at, uint32_t size)
{
    std::reverse(at, at + size);
}

// Where the members of level (layout or one of its parents) lie in an object
// of layout: a member's bytes start at the object's reflected part (the
// object's start + layout's offset to base in the allocated block) + the
// member's offset - its owner's offset to base. A dynamic class's members
// thus follow its parent's part, at whose end their offsets start.
int64_t GetMemberOrigin(const ClassLayout& layout, const ClassLayout& level)
{
    // The int32_t casts read the stored unsigned offsets as signed values. An offsetToBase of
    // 0xFFFFFFF8 therefore counts as -8. With offsetToBaseInAllocatedBlock 0 and a level
    // offsetToBase of 16, a member at offset 24 lies at byte 8.
    return int64_t(int32_t(layout.offsetToBaseInAllocatedBlock)) -
           int64_t(int32_t(level.offsetToBase));
}

// Layout and its parents in the file, the class first; a parent cycle (in a
// deliberately corrupt file) ends once every class has been listed.
std::vector<const ClassLayout*> GetLevels(const ClusterFile& file, const ClassLayout& layout)
{
    std::vector<const ClassLayout*> levels;
    // The size guard allows at most classes.size() + 1 entries. With three classes and a cycle A
    // -> B -> A, the list stops after four entries. A parent name that findClass cannot resolve
    // ends the chain with a null.
    for (const ClassLayout* level = &layout;
         level != nullptr && levels.size() <= file.classes.size();
         level = level->parent.empty() ? nullptr : file.findClass(level->parent))
    {
        levels.push_back(level);
    }
    return levels;
}

// Swaps the members of the object of layout in the size bytes at object, as
// the reader's per-member swap undoes it: scalars by their size, class values
// member by member, the parents' members where they lie; pointers, and bytes
// that a deliberately corrupt layout places outside the object, are left as
// they are.
void SwapObject(const ClusterFile& file, const ClassLayout& layout, uint8_t* object, size_t size)
{
    for (const ClassLayout* level : GetLevels(file, layout))
    {
        const int64_t origin = GetMemberOrigin(layout, *level);
        for (const MemberLayout& member : level->members)
        {
            // Pointer members are neither swapped nor descended into, even when they point at a
            // class.
            if ((member.flags & Format::kPackedMemberPointer) != 0)
            {
                continue;
            }
            const ClassLayout* nested = member.typeIsClass ? file.findClass(member.type) : nullptr;
            // A class member whose class is not in the file, or a scalar type GetScalarSize does
            // not know, gets swap size 0. Such a member falls through both branches below and its
            // bytes stay unchanged.
            const uint32_t swapSize = member.typeIsClass ? (nested != nullptr ? nested->size : 0)
                                                         : GetScalarSize(member.type);
            // An elementCount of 0 or 1 both mean a single element.
            const uint32_t elements = member.elementCount > 1 ? member.elementCount : 1;
            for (uint32_t e = 0; e < elements; ++e)
            {
                // Elements are elementSize apart from the member's offset. For example, origin 8,
                // offset 4, elementSize 2 and e = 3 give at = 18.
                const int64_t at =
                    origin + int64_t(member.offset) + int64_t(e) * member.elementSize;
                // An element that starts before the object, or would end past size, is skipped
                // while the remaining elements are still tried.
                if (at < 0 || uint64_t(at) + swapSize > size)
                {
                    continue;
                }
                if (nested != nullptr)
                {
                    // A nested class value is swapped member by member with its own layout,
                    // bounded by that class's size.
                    SwapObject(file, *nested, object + at, nested->size);
                }
                else if (swapSize > 1)
                {
                    ReverseBytes(object + at, swapSize);
                }
            }
        }
    }
}

// Where each member of a class and its parents lies in the class's objects
// (a member of the class itself wins over a parent's of the same name).
void CollectMemberOffsets(const ClusterFile& file, const ClassLayout& layout,
                          std::map<std::string, int64_t>& offsets)
{
    for (const ClassLayout* level : GetLevels(file, layout))
    {
        const int64_t origin = GetMemberOrigin(layout, *level);
        for (const MemberLayout& member : level->members)
        {
            // emplace never overwrites an existing key. GetLevels lists the class before its
            // parents, so the first name seen, the most derived one, is kept.
            offsets.emplace(member.name, origin + member.offset);
        }
    }
}

// Maps a type to the index stored in namespace and fixup records. Scalars use their position in
// types, and a name missing from types yields types.size().
uint32_t GetTypeIndex(const ClusterFile& file, const std::vector<std::string>& types,
                      const std::string& type, bool typeIsClass)
{
    if (typeIsClass)
    {
        const uint32_t classID = file.getClassID(type);
        if (classID == 0)
        {
            throw std::invalid_argument("no class '" + type + "' in the file");
        }
        // Class indexes follow the scalar names and use the 1-based class ID. With five type
        // names, the first class gets 5 + 1 = 6.
        return uint32_t(types.size()) + classID;
    }
    return uint32_t(std::find(types.begin(), types.end(), type) - types.begin());
}

// The instance-list headers as the file will hold them, and where each
// list's data starts in the object data.
struct ListPlacement
{
    // One header per entry of file.lists, in the same order; starts is parallel to it.
    std::vector<Format::PInstanceListHeader> headers;
    std::vector<uint32_t> starts;
    // Sum of every list's m_size, including the padding placed between lists.
    uint32_t totalSize = 0;
};

// A list whose class is not in the file aligns to 1, so no padding is added before it.
uint32_t GetListAlignment(const ClusterFile& file, const InstanceList& list)
{
    const ClassLayout* layout = file.findClass(list.className);
    return layout != nullptr ? layout->alignment : 1;
}

ListPlacement PlaceLists(const ClusterFile& file)
{
    ListPlacement placement;
    uint32_t offset = 0;
    for (size_t i = 0; i < file.lists.size(); ++i)
    {
        const InstanceList& list = file.lists[i];
        Format::PInstanceListHeader header;
        // A raw class ID wins. Otherwise the 1-based ID is used, which is 0 when the class name is
        // unknown.
        header.m_classID = list.rawClassID ? *list.rawClassID : file.getClassID(list.className);
        header.m_count = list.count;
        header.m_objectsSize = uint32_t(list.objects.size());
        header.m_arraysSize = list.getArraysSize();
        // A list's region is padded so the next list starts at that list's class alignment. For
        // example, offset 0, 40 object bytes and 6 array bytes give end 46; a next class aligned
        // to 16 moves next to 48, so m_size is 48. The last list gets no padding.
        const uint32_t end = offset + header.m_objectsSize + header.m_arraysSize;
        const uint32_t next =
            i + 1 < file.lists.size()
                ? AlignUp<uint32_t>(end, GetListAlignment(file, file.lists[i + 1]))
                : end;
        header.m_size = next - offset;
        for (const PArrayFixup& record : list.pointerArrayFixups)
        {
            // The header's pointer-slot total is the sum of the counts of every pointer-array
            // fixup record in the list.
            header.m_pointersInArraysCount += record.m_count;
        }
        header.m_arrayFixupCount = uint32_t(list.arrayFixups.size());
        header.m_pointerFixupCount = uint32_t(list.pointerFixups.size());
        header.m_pointerArrayFixupCount = uint32_t(list.pointerArrayFixups.size());

        // Overrides change only the header words written, not the placement. offset and next are
        // already computed, so overriding m_size does not move any data. The overridden fixup
        // counts do, however, feed the file header's totals in BuildClusterFile.
        const std::pair<const char*, uint32_t*> fields[] = {
            {"m_classID", &header.m_classID},
            {"m_count", &header.m_count},
            {"m_size", &header.m_size},
            {"m_objectsSize", &header.m_objectsSize},
            {"m_arraysSize", &header.m_arraysSize},
            {"m_pointersInArraysCount", &header.m_pointersInArraysCount},
            {"m_arrayFixupCount", &header.m_arrayFixupCount},
            {"m_pointerFixupCount", &header.m_pointerFixupCount},
            {"m_pointerArrayFixupCount", &header.m_pointerArrayFixupCount},
        };
        for (const auto& [name, field] : fields)
        {
            const auto found = list.overrides.find(name);
            if (found != list.overrides.end())
            {
                *field = found->second;
            }
        }
        placement.headers.push_back(header);
        // starts holds the list's data offset inside the data section, before any overrides.
        placement.starts.push_back(offset);
        offset = next;
    }
    placement.totalSize = offset;
    return placement;
}

bool IsHeaderClassList(const ClusterFile& file, const InstanceList& list)
{
    const ClassLayout* layout = file.findClass(list.className);
    // A class counts as a header class when its flags carry the packed header bit; an unknown
    // class never does.
    return layout != nullptr && (layout->flags & Format::kPackedClassHeader) != 0;
}

// The bytes of one list's data in the file's byte order.
std::vector<uint8_t> BuildListData(const ClusterFile& file, const InstanceList& list)
{
    // Starts from the host-order object images; for BIG files the swaps below convert them using
    // the list's class layout.
    std::vector<uint8_t> data = list.objects;
    const ClassLayout* layout = file.findClass(list.className);
    if (file.byteOrder == ByteOrder::BIG && layout != nullptr)
    {
        const uint32_t objects =
            IsHeaderClassList(file, list) ? std::min<uint32_t>(list.count, 1) : list.count;
        for (uint32_t i = 0; i < objects; ++i)
        {
            // An object that would run past the stored bytes is left unswapped.
            if (size_t(i + 1) * layout->size <= data.size())
            {
                SwapObject(file, *layout, data.data() + size_t(i) * layout->size, layout->size);
            }
        }
        for (const HeaderChild& child : list.children)
        {
            // Only the low byte of a child's flags is tested for the skip bit.
            if ((child.flags & 0xFF & Format::kChildSkip) != 0)
            {
                continue;
            }
            const ClassLayout* childLayout =
                child.typeIsClass ? file.findClass(child.type) : nullptr;
            // A child's element size is its class size or its scalar size. An unknown type gives
            // 0, and the break below then ends that child's loop at once.
            const uint32_t size =
                childLayout != nullptr ? childLayout->size : GetScalarSize(child.type);
            for (uint32_t i = 0; i < child.count; ++i)
            {
                // child.offset is measured from the start of the list's object bytes, and elements
                // follow it contiguously.
                const size_t at = size_t(child.offset) + size_t(i) * size;
                // The first element that would run past the data ends the loop, so later elements
                // of that child are never swapped.
                if (size == 0 || at + size > data.size())
                {
                    break;
                }
                if (childLayout != nullptr)
                {
                    SwapObject(file, *childLayout, data.data() + at, size);
                }
                else if (size > 1)
                {
                    ReverseBytes(data.data() + at, size);
                }
            }
        }
    }
    const size_t arraysStart = data.size();
    // Array chunks follow the objects in a region getArraysSize bytes long. Alignment gaps between
    // chunks stay zero.
    data.resize(arraysStart + list.getArraysSize(), 0);
    for (const ArrayChunk& chunk : list.arrays)
    {
        // chunk.offset is relative to the start of the array region, as returned by
        // InstanceList::appendArray.
        uint8_t* at = data.data() + arraysStart + chunk.offset;
        if (!chunk.bytes.empty())
        {
            std::memcpy(at, chunk.bytes.data(), chunk.bytes.size());
        }
        const ClassLayout* elementClass =
            chunk.elementClass.empty() ? nullptr : file.findClass(chunk.elementClass);
        // Arrays tagged with a known element class are swapped per element with that layout.
        // Untagged ones are reversed per elementSize, and one-byte elements are left alone.
        if (file.byteOrder == ByteOrder::BIG && elementClass != nullptr && elementClass->size != 0)
        {
            // Only whole elements inside chunk.bytes are swapped; a trailing partial element stays
            // as it is.
            for (size_t i = 0; i + elementClass->size <= chunk.bytes.size();
                 i += elementClass->size)
            {
                SwapObject(file, *elementClass, at + i, elementClass->size);
            }
        }
        else if (file.byteOrder == ByteOrder::BIG && chunk.elementSize > 1)
        {
            for (size_t i = 0; i + chunk.elementSize <= chunk.bytes.size(); i += chunk.elementSize)
            {
                ReverseBytes(at + i, chunk.elementSize);
            }
        }
    }
    return data;
}

// Header fields at their place in the standard 84-byte layout.
// clang-format off
const std::pair<const char*, uint32_t> kStandardHeaderFields[] = {
    {"m_plinthMarker", 0},              // 0
    {"m_size", 4},                      // 1
    {"m_packedNamespaceSize", 8},       // 2
    {"m_platformID", 12},               // 3
    {"m_instanceListCount", 16},        // 4
    {"m_arrayFixupSize", 20},           // 5
    {"m_arrayFixupCount", 24},          // 6
    {"m_pointerFixupSize", 28},         // 7
    {"m_pointerFixupCount", 32},        // 8
    {"m_pointerArrayFixupSize", 36},    // 9
    {"m_pointerArrayFixupCount", 40},   // 10
    {"m_pointersInArraysCount", 44},    // 11
    {"m_userFixupCount", 48},           // 12
    {"m_userFixupDataSize", 52},        // 13
    {"m_totalDataSize", 56},            // 14
    {"m_headerClassInstanceCount", 60}, // 15
    {"m_headerClassChildCount", 64},    // 16
    {"m_physicsEngineID", 68},          // 17
    {"m_indexBufferSize", 72},          // 18
    {"m_vertexBufferSize", 76},         // 19
    {"m_maxTextureBufferSize", 80},     // 20
};
// clang-format on
static_assert(sizeof(kStandardHeaderFields) / sizeof(kStandardHeaderFields[0]) ==
              Binary::kHeaderSize / 4);

// The declared order of PClusterHeaderBase's members.
const char* const kHeaderBaseMembers[] = {
    "m_plinthMarker",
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
    "m_physicsEngineID",
};
// The base class has 18 members; the three GL fields at 72, 76 and 80 belong to PClusterHeaderGL
// instead.
static_assert(sizeof(kHeaderBaseMembers) / sizeof(kHeaderBaseMembers[0]) == 18);

// Looks up a field's byte offset in the standard layout, whatever its position in
// kHeaderBaseMembers. m_instanceListCount, for example, is declared third but sits at 16. An
// unknown name throws.
uint32_t GetStandardOffset(const std::string& name)
{
    for (const auto& [field, offset] : kStandardHeaderFields)
    {
        if (name == field)
        {
            return offset;
        }
    }
    throw std::logic_error("unknown header field " + name);
}

}  // namespace

// Returns the byte size of a built-in scalar type name, or 0 for anything else. scalar() treats 0
// as an error, while SwapObject and BuildListData treat it as "nothing to swap".
uint32_t GetScalarSize(const std::string& typeName)
{
    // clang-format off
    static const std::pair<const char*, uint32_t> kScalars[] = {
        {"bool", 1}, {"PChar", 1}, {"PUInt8", 1}, {"PInt16", 2}, {"PUInt16", 2}, {"PInt32", 4},
        {"PUInt32", 4}, {"PUInt64", 8}, {"PInt64", 8}, {"float", 4}, {"double", 8},
        {"PUInt128", 16},
    };
    // clang-format on
    for (const auto& [name, size] : kScalars)
    {
        if (typeName == name)
        {
            return size;
        }
    }
    return 0;
}

// Returns the name's bytes followed by one zero byte, so "ab" gives three bytes.
std::vector<uint8_t> NameData(const std::string& name)
{
    std::vector<uint8_t> data(name.begin(), name.end());
    data.push_back(0);
    return data;
}

// ClassLayout

MemberLayout* ClassLayout::findMember(const std::string& memberName)
{
    // Returns the first member with that name, searching only this class and not its parents.
    for (MemberLayout& member : members)
    {
        if (member.name == memberName)
        {
            return &member;
        }
    }
    return nullptr;
}

// The const overload reuses the non-const search; the returned member is still only read through a
// const pointer.
const MemberLayout* ClassLayout::findMember(const std::string& memberName) const
{
    return const_cast<ClassLayout*>(this)->findMember(memberName);
}

// LayoutBuilder

LayoutBuilder::LayoutBuilder(std::string name, uint32_t pointerWidth, const ClassLayout* parent)
    : m_pointerWidth(pointerWidth)
{
    // With no parent, members start at offset 0 and alignment starts at 1.
    m_layout.name = std::move(name);
    m_layout.alignment = 1;
    if (parent != nullptr)
    {
        // The parent's members are not copied. The cursor starts at the parent's size so new
        // members follow them, and the parent's alignment becomes the minimum.
        m_layout.parent = parent->name;
        m_layout.alignment = parent->alignment;
        m_cursor = parent->size;
    }
}

// Aligns the cursor, reserves size bytes and raises the class alignment to the largest seen. For
// example, cursor 5 with place(4, 4) returns 8 and leaves the cursor at 12.
uint32_t LayoutBuilder::place(uint32_t size, uint32_t alignment)
{
    m_cursor = AlignUp<uint32_t>(m_cursor, alignment);
    const uint32_t offset = m_cursor;
    m_cursor += size;
    m_layout.alignment = std::max(m_layout.alignment, alignment);
    return offset;
}

LayoutBuilder& LayoutBuilder::virtualTable()
{
    // Reserves a pointer-sized, pointer-aligned slot without adding a member record.
    place(m_pointerWidth, m_pointerWidth);
    return *this;
}

LayoutBuilder& LayoutBuilder::scalar(const std::string& name, const std::string& type,
                                     uint32_t count)
{
    const uint32_t size = GetScalarSize(type);
    if (size == 0)
    {
        throw std::invalid_argument("no scalar type " + type);
    }
    // A scalar is aligned to its own size; for example, a PInt64 at cursor 4 is placed at 8.
    return field(name, type, size, size, 0, count);
}

LayoutBuilder& LayoutBuilder::pointer(const std::string& name, const std::string& target,
                                      bool targetIsClass)
{
    MemberLayout member;
    member.name = name;
    member.type = target;
    member.typeIsClass = targetIsClass;
    member.elementSize = m_pointerWidth;
    member.flags = Format::kPackedMemberPointer;
    // Pointer members take the builder's pointer width in both size and alignment, whatever their
    // target is.
    member.offset = place(m_pointerWidth, m_pointerWidth);
    m_layout.members.push_back(member);
    return *this;
}

LayoutBuilder& LayoutBuilder::embedded(const std::string& name, const ClassLayout& layout,
                                       uint32_t count)
{
    MemberLayout member;
    member.name = name;
    member.type = layout.name;
    member.typeIsClass = true;
    member.elementSize = layout.size;
    member.elementCount = count;
    // Space for a count of 0 is reserved as for one element, while elementCount keeps the value
    // given.
    member.offset = place(layout.size * std::max(count, 1u), layout.alignment);
    m_layout.members.push_back(member);
    return *this;
}

LayoutBuilder& LayoutBuilder::field(const std::string& name, const std::string& type, uint32_t size,
                                    uint32_t alignment, uint32_t flags, uint32_t count)
{
    MemberLayout member;
    member.name = name;
    member.type = type;
    member.elementSize = size;
    member.flags = flags;
    member.elementCount = count;
    // As in embedded, a count of 0 reserves one element's space.
    member.offset = place(size * std::max(count, 1u), alignment);
    m_layout.members.push_back(member);
    return *this;
}

LayoutBuilder& LayoutBuilder::padding(uint32_t bytes)
{
    // Adds bytes without aligning them or raising the class alignment.
    m_cursor += bytes;
    return *this;
}

LayoutBuilder& LayoutBuilder::flags(uint32_t classFlags)
{
    m_layout.flags = classFlags;
    return *this;
}

ClassLayout LayoutBuilder::build() const
{
    ClassLayout layout = m_layout;
    // The size is the cursor rounded up to the alignment, so cursor 13 with alignment 8 gives size
    // 16. The builder is left unchanged, so build can be called again.
    layout.size = AlignUp<uint32_t>(m_cursor, layout.alignment);
    return layout;
}

// InstanceList

uint32_t InstanceList::appendArray(const void* elements, uint32_t elementCount,
                                   uint32_t elementSize, uint32_t alignment)
{
    ArrayChunk chunk;
    // Places the chunk after the current array region, rounded up to alignment. With 10 bytes used
    // and alignment 8, the chunk starts at 16. The returned offset is relative to the array
    // region.
    chunk.offset = AlignUp<uint32_t>(getArraysSize(), alignment);
    chunk.elementSize = elementSize;
    const uint8_t* bytes = static_cast<const uint8_t*>(elements);
    // Copies elementCount * elementSize bytes; size_t arithmetic keeps the product from wrapping
    // before the copy.
    chunk.bytes.assign(bytes, bytes + size_t(elementCount) * elementSize);
    arrays.push_back(std::move(chunk));
    return arrays.back().offset;
}

uint32_t InstanceList::appendObjects(const void* elements, uint32_t elementCount,
                                     const ClassLayout& elementClass)
{
    const uint32_t offset =
        appendArray(elements, elementCount, elementClass.size, elementClass.alignment);
    // Tagging the chunk with the class makes BuildListData swap it member by member instead of per
    // elementSize.
    arrays.back().elementClass = elementClass.name;
    return offset;
}

uint32_t InstanceList::getArraysSize() const
{
    uint32_t size = 0;
    for (const ArrayChunk& chunk : arrays)
    {
        // The region size is the furthest chunk end, not a sum, so chunks with gaps or overlaps
        // are counted once.
        size = std::max(size, chunk.offset + uint32_t(chunk.bytes.size()));
    }
    return size;
}

// ClusterFile

ClassLayout* ClusterFile::findClass(const std::string& name)
{
    // Returns the first class with that name; a later class with the same name is never found.
    for (ClassLayout& layout : classes)
    {
        if (layout.name == name)
        {
            return &layout;
        }
    }
    return nullptr;
}

const ClassLayout* ClusterFile::findClass(const std::string& name) const
{
    return const_cast<ClusterFile*>(this)->findClass(name);
}

// Class IDs are positions in classes plus one, so 0 means "no such class". Inserting classes in
// front, as AddStandardHeaderClasses does, shifts every later ID.
uint32_t ClusterFile::getClassID(const std::string& name) const
{
    for (size_t i = 0; i < classes.size(); ++i)
    {
        if (classes[i].name == name)
        {
            return uint32_t(i + 1);
        }
    }
    return 0;
}

uint32_t ClusterFile::getMemberIndex(const std::string& className,
                                     const std::string& memberName) const
{
    // The index counts every member of every class in file order. This is the order in which
    // BuildPackedNamespace writes member records. Parents' members are not searched, so only the
    // declaring class's name matches.
    uint32_t index = 0;
    for (const ClassLayout& layout : classes)
    {
        for (const MemberLayout& member : layout.members)
        {
            if (layout.name == className && member.name == memberName)
            {
                return index;
            }
            ++index;
        }
    }
    throw std::invalid_argument("no member " + className + "::" + memberName);
}

std::vector<std::string> ClusterFile::getTypeNames() const
{
    // Each name is kept once, at its first position. The order (extra types, member scalars, user
    // fixup scalars, header-child scalars) fixes each scalar's type index.
    std::vector<std::string> types;
    auto add = [&types](const std::string& name)
    {
        if (std::find(types.begin(), types.end(), name) == types.end())
        {
            types.push_back(name);
        }
    };
    for (const std::string& name : extraTypes)
    {
        add(name);
    }
    for (const ClassLayout& layout : classes)
    {
        for (const MemberLayout& member : layout.members)
        {
            if (!member.typeIsClass)
            {
                add(member.type);
            }
        }
    }
    for (const UserFixup& fixup : userFixups)
    {
        if (!fixup.typeIsClass)
        {
            add(fixup.type);
        }
    }
    for (const InstanceList& list : lists)
    {
        for (const HeaderChild& child : list.children)
        {
            if (!child.typeIsClass)
            {
                add(child.type);
            }
        }
    }
    return types;
}

// Resolves a dotted path such as "a.b": the offset of a in className plus the offset of b in a's
// class. Members inherited from parents are found at their place in the derived object.
uint32_t ClusterFile::getMemberOffset(const std::string& className, const std::string& path) const
{
    const ClassLayout* layout = findClass(className);
    int64_t offset = 0;
    size_t start = 0;
    while (true)
    {
        if (layout == nullptr)
        {
            throw std::invalid_argument("no class for " + path + " in " + className);
        }
        const size_t dot = path.find('.', start);
        // When no dot remains, npos as the length takes the rest of the path.
        const std::string name = path.substr(start, dot == std::string::npos ? dot : dot - start);
        std::map<std::string, int64_t> offsets;
        CollectMemberOffsets(*this, *layout, offsets);
        const auto found = offsets.find(name);
        if (found == offsets.end())
        {
            throw std::invalid_argument("no member " + name + " in " + layout->name);
        }
        offset += found->second;
        if (dot == std::string::npos)
        {
            break;
        }
        // The member's class: the level that declares it names its type.
        const MemberLayout* member = nullptr;
        for (const ClassLayout* level : GetLevels(*this, *layout))
        {
            // The first level that declares the name decides its type, the same level whose offset
            // CollectMemberOffsets kept.
            member = member != nullptr ? member : level->findMember(name);
        }
        // If a path continues past a non-class member, layout becomes null, and the next iteration
        // throws.
        layout = member != nullptr && member->typeIsClass ? findClass(member->type) : nullptr;
        start = dot + 1;
    }
    // A negative sum, possible with negative base offsets, is rejected because the result is
    // unsigned.
    if (offset < 0)
    {
        throw std::out_of_range("member " + path + " lies before the object");
    }
    return uint32_t(offset);
}

void ClusterFile::setMember(uint32_t list, uint32_t object, const std::string& member,
                            const void* value, uint32_t size)
{
    InstanceList& target = lists.at(list);
    const ClassLayout* layout = findClass(target.className);
    if (layout == nullptr)
    {
        throw std::invalid_argument("no class " + target.className);
    }
    // Object i's member lies at i * class size plus the member offset; the check below keeps the
    // whole value inside the list's object bytes.
    const int64_t at = int64_t(object) * layout->size + getMemberOffset(layout->name, member);
    if (uint64_t(at) + size > target.objects.size())
    {
        throw std::out_of_range("member " + member + " lies outside the list's objects");
    }
    // The value's bytes are stored as given; for BIG files, BuildListData later swaps them with
    // the class layout.
    std::memcpy(target.objects.data() + at, value, size);
}

uint32_t ClusterFile::addList(const std::string& className, uint32_t count)
{
    const ClassLayout* layout = findClass(className);
    if (layout == nullptr)
    {
        throw std::invalid_argument("no class " + className);
    }
    InstanceList list;
    list.className = className;
    list.count = count;
    // Objects start zeroed and take the class default image only when that image is exactly one
    // object long. A size-0 class gets neither.
    list.objects.assign(size_t(count) * layout->size, 0);
    if (layout->size != 0 && layout->defaultImage.size() == layout->size)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            std::memcpy(list.objects.data() + size_t(i) * layout->size, layout->defaultImage.data(),
                        layout->size);
        }
    }
    lists.push_back(std::move(list));
    // Returns the new list's index in lists, which setMember and other callers use.
    return uint32_t(lists.size() - 1);
}

void AddStandardHeaderClasses(ClusterFile& file)
{
    // Only missing classes are created, so classes the file already defines keep their layouts.
    std::vector<ClassLayout> added;
    if (file.findClass("PBase") == nullptr)
    {
        ClassLayout base;
        base.name = "PBase";
        base.alignment = 1;
        added.push_back(base);
    }
    if (file.findClass("PClusterHeaderBase") == nullptr)
    {
        ClassLayout base;
        base.name = "PClusterHeaderBase";
        base.parent = "PBase";
        // 72 bytes covers the base members at offsets 0 to 68; the three GL fields follow at 72.
        base.size = 72;
        for (const char* name : kHeaderBaseMembers)
        {
            // Every base member is a 4-byte PUInt32 at its standard offset, so this class
            // reproduces the fixed header positions.
            base.members.push_back({name, "PUInt32", false, GetStandardOffset(name), 4, 0, 0, {}});
        }
        added.push_back(base);
    }
    if (file.findClass("PClusterHeaderGL") == nullptr)
    {
        ClassLayout gl;
        gl.name = "PClusterHeaderGL";
        gl.parent = "PClusterHeaderBase";
        gl.size = Binary::kHeaderSize;
        for (const char* name :
             {"m_indexBufferSize", "m_vertexBufferSize", "m_maxTextureBufferSize"})
        {
            gl.members.push_back({name, "PUInt32", false, GetStandardOffset(name), 4, 0, 0, {}});
        }
        added.push_back(gl);
    }
    if (file.findClass("PClusterHeader") == nullptr)
    {
        ClassLayout header;
        header.name = "PClusterHeader";
        header.parent = "PClusterHeaderGL";
        header.size = Binary::kHeaderSize;
        added.push_back(header);
    }
    // The new classes go in front of the existing ones, shifting every existing class ID. When all
    // four are added, PBase gets ID 1. Call this before any class ID or member index is recorded.
    file.classes.insert(file.classes.begin(), added.begin(), added.end());
}

std::vector<uint8_t> BuildPackedNamespace(const ClusterFile& file)
{
    // A raw namespace is returned unchanged; no records, strings or defaults are built.
    if (file.rawNamespace)
    {
        return *file.rawNamespace;
    }
    const std::vector<std::string> types = file.getTypeNames();

    std::vector<uint8_t> strings;
    std::map<std::string, uint32_t> stringOffsets;
    // Each distinct string is stored once with a NUL terminator. Later uses return the first
    // offset, so a class and a member with the same name share their bytes.
    auto stringOffset = [&](const std::string& text)
    {
        const auto found = stringOffsets.find(text);
        if (found != stringOffsets.end())
        {
            return found->second;
        }
        const uint32_t offset = uint32_t(strings.size());
        strings.insert(strings.end(), text.begin(), text.end());
        strings.push_back(0);
        stringOffsets.emplace(text, offset);
        return offset;
    };

    std::vector<uint8_t> defaults;
    std::vector<uint32_t> defaultOffsets;
    for (const ClassLayout& layout : file.classes)
    {
        if (layout.defaultImage.empty())
        {
            // 0 marks a class without a default image, which is why the real offsets below are
            // stored plus one.
            defaultOffsets.push_back(0);
            continue;
        }
        defaultOffsets.push_back(uint32_t(defaults.size()) + 1);
        std::vector<uint8_t> image = layout.defaultImage;
        // An image shorter than the class size is stored without swapping.
        if (file.byteOrder == ByteOrder::BIG && image.size() >= layout.size)
        {
            SwapObject(file, layout, image.data(), image.size());
        }
        defaults.insert(defaults.end(), image.begin(), image.end());
        // Each image is padded to a multiple of four bytes, so the next image starts on a 4-byte
        // boundary.
        defaults.resize(AlignUp<uint32_t>(uint32_t(defaults.size()), 4), 0);
    }

    std::vector<uint8_t> records;
    WordWriter words(records, file.byteOrder);
    uint32_t memberCount = 0;
    for (const std::string& type : types)
    {
        words.put(stringOffset(type));
    }
    for (size_t i = 0; i < file.classes.size(); ++i)
    {
        const ClassLayout& layout = file.classes[i];
        words.put(layout.parent.empty() ? 0 : file.getClassID(layout.parent));
        // Packs the size into the low 28 bits and log2 of the alignment into the top four. For
        // example, size 24 with alignment 8 gives 24 | (3 << 28) = 0x30000018. Sizes of 2^28 or
        // more lose their high bits.
        words.put((layout.size & 0x0FFFFFFFu) | (Log2(layout.alignment) << 28));
        words.put(stringOffset(layout.name));
        words.put(uint32_t(layout.members.size()));
        words.put(layout.offsetFromParent);
        words.put(layout.offsetToBase);
        words.put(layout.offsetToBaseInAllocatedBlock);
        words.put(layout.flags);
        words.put(defaultOffsets[i]);
        memberCount += uint32_t(layout.members.size());
    }
    for (const ClassLayout& layout : file.classes)
    {
        for (const MemberLayout& member : layout.members)
        {
            words.put(stringOffset(member.name));
            // A raw type index wins. Otherwise GetTypeIndex throws for a class type that is not in
            // the file.
            words.put(member.rawTypeIndex
                          ? *member.rawTypeIndex
                          : GetTypeIndex(file, types, member.type, member.typeIsClass));
            words.put(member.offset);
            words.put(member.elementSize);
            words.put(member.flags);
            words.put(member.elementCount);
        }
    }

    std::vector<uint8_t> block;
    WordWriter header(block, file.byteOrder);
    // The block size counts the namespace header struct plus the three payloads: records, strings
    // and default images.
    const uint32_t blockSize = uint32_t(sizeof(Format::PPackedNamespaceHeader) + records.size() +
                                        strings.size() + defaults.size());
    header.put(Format::kNamespaceMarker);
    header.put(blockSize);
    header.put(uint32_t(types.size()));
    header.put(uint32_t(file.classes.size()));
    header.put(memberCount);
    header.put(uint32_t(strings.size()));
    header.put(0);
    header.put(uint32_t(defaults.size()));
    block.insert(block.end(), records.begin(), records.end());
    block.insert(block.end(), strings.begin(), strings.end());
    block.insert(block.end(), defaults.begin(), defaults.end());
    return block;
}

std::vector<uint8_t> BuildClusterFile(const ClusterFile& file)
{
    // The namespace and the records below both use getTypeNames on the same file, so their type
    // indexes agree.
    const std::vector<uint8_t> packedNamespace = BuildPackedNamespace(file);
    const std::vector<std::string> types = file.getTypeNames();
    const ListPlacement placement = PlaceLists(file);

    // Sections 5 to 8.
    std::vector<uint8_t> userFixupData;
    std::vector<uint8_t> userFixupRecords;
    WordWriter userWords(userFixupRecords, file.byteOrder);
    for (const UserFixup& fixup : file.userFixups)
    {
        // Each user fixup is written as three words: type index, data size and data offset. By
        // default the offset is the fixup's position in the concatenated data.
        userWords.put(fixup.rawTypeID ? *fixup.rawTypeID
                                      : GetTypeIndex(file, types, fixup.type, fixup.typeIsClass));
        userWords.put(uint32_t(fixup.data.size()));
        userWords.put(fixup.rawOffset ? *fixup.rawOffset : uint32_t(userFixupData.size()));
        userFixupData.insert(userFixupData.end(), fixup.data.begin(), fixup.data.end());
    }
    std::vector<uint8_t> childCounts;
    std::vector<uint8_t> childRecords;
    WordWriter countWords(childCounts, file.byteOrder);
    WordWriter childWords(childRecords, file.byteOrder);
    uint32_t headerObjects = 0;
    uint32_t childTotal = 0;
    for (const InstanceList& list : file.lists)
    {
        // Only header-class lists with objects get a child-count word, so the counts and child
        // records follow that subset of lists in order.
        if (!IsHeaderClassList(file, list) || list.count == 0)
        {
            continue;
        }
        ++headerObjects;
        countWords.put(uint32_t(list.children.size()));
        for (const HeaderChild& child : list.children)
        {
            childWords.put(child.rawTypeID
                               ? *child.rawTypeID
                               : GetTypeIndex(file, types, child.type, child.typeIsClass));
            childWords.put(child.offset);
            childWords.put(child.flags);
            childWords.put(child.count);
            ++childTotal;
        }
    }

    // Sections 9 to 11.
    std::vector<ListArrayFixups> arrayLists;
    std::vector<ListArrayFixups> pointerArrayLists;
    std::vector<ListPointerFixups> pointerLists;
    uint32_t arrayCount = 0;
    uint32_t pointerCount = 0;
    uint32_t pointerArrayCount = 0;
    uint32_t pointerSlots = 0;
    for (size_t i = 0; i < file.lists.size(); ++i)
    {
        const InstanceList& list = file.lists[i];
        arrayLists.push_back({list.count, list.arrayFixups});
        pointerArrayLists.push_back({list.count, list.pointerArrayFixups});
        pointerLists.push_back({list.count, list.pointerFixups});
        // Totals are summed from the placed headers, so list-header overrides also change the file
        // header's fixup counts.
        arrayCount += placement.headers[i].m_arrayFixupCount;
        pointerCount += placement.headers[i].m_pointerFixupCount;
        pointerArrayCount += placement.headers[i].m_pointerArrayFixupCount;
        pointerSlots += placement.headers[i].m_pointersInArraysCount;
    }
    // Each raw table replaces its encoded table unchanged; the counts above still come from the
    // list headers.
    const std::vector<uint8_t> arrayTable =
        file.rawArrayFixups ? *file.rawArrayFixups
                            : EncodeArrayFixupTable(arrayLists, false, file.encoding);
    const std::vector<uint8_t> pointerArrayTable =
        file.rawPointerArrayFixups ? *file.rawPointerArrayFixups
                                   : EncodeArrayFixupTable(pointerArrayLists, true, file.encoding);
    const std::vector<uint8_t> pointerTable =
        file.rawPointerFixups ? *file.rawPointerFixups
                              : EncodePointerFixupTable(pointerLists, file.encoding);

    // Section 1: the header as the file's description of it lays it out.
    std::map<std::string, uint32_t> values = {
        {"m_plinthMarker", Binary::kPlinthMarker},
        {"m_packedNamespaceSize", uint32_t(packedNamespace.size())},
        {"m_platformID", Binary::kPlatformIDGL},
        {"m_instanceListCount", uint32_t(file.lists.size())},
        {"m_arrayFixupSize", uint32_t(arrayTable.size())},
        {"m_arrayFixupCount", arrayCount},
        {"m_pointerFixupSize", uint32_t(pointerTable.size())},
        {"m_pointerFixupCount", pointerCount},
        {"m_pointerArrayFixupSize", uint32_t(pointerArrayTable.size())},
        {"m_pointerArrayFixupCount", pointerArrayCount},
        {"m_pointersInArraysCount", pointerSlots},
        {"m_userFixupCount", uint32_t(file.userFixups.size())},
        {"m_userFixupDataSize", uint32_t(userFixupData.size())},
        {"m_totalDataSize", placement.totalSize},
        {"m_headerClassInstanceCount", headerObjects},
        {"m_headerClassChildCount", childTotal},
        {"m_physicsEngineID", 0},
        {"m_indexBufferSize", uint32_t(file.indexData.size())},
        {"m_vertexBufferSize", uint32_t(file.vertexData.size())},
        {"m_maxTextureBufferSize", file.maxTextureBufferSize},
    };
    std::map<std::string, int64_t> offsets;
    uint32_t headerSize = Binary::kHeaderSize;
    // With a known header class, field positions come from its layout, parents included. Otherwise
    // the standard 84-byte positions are used.
    if (const ClassLayout* layout = file.findClass(file.headerClass))
    {
        headerSize = layout->size;
        CollectMemberOffsets(file, *layout, offsets);
    }
    else
    {
        for (const auto& [name, offset] : kStandardHeaderFields)
        {
            offsets.emplace(name, offset);
        }
    }
    // m_size is the header's own size. It is set after the layout is chosen and before the
    // overrides, so an override can still replace it.
    values["m_size"] = headerSize;
    for (const auto& [name, value] : file.headerOverrides)
    {
        values[name] = value;
    }
    // The first four fields never move.
    for (const char* fixed : {"m_plinthMarker", "m_size", "m_packedNamespaceSize", "m_platformID"})
    {
        // These four positions are forced even if the header class places them elsewhere or omits
        // them.
        offsets[fixed] = GetStandardOffset(fixed);
    }

    // The buffer is at least kFixedHeaderSize so the fixed fields can be written. It is then cut
    // to headerSize, which drops any fixed field beyond a smaller header.
    std::vector<uint8_t> bytes(std::max(headerSize, Binary::kFixedHeaderSize), 0);
    WordWriter headerWords(bytes, file.byteOrder);
    for (const auto& [name, offset] : offsets)
    {
        const auto value = values.find(name);
        // Header members with no value stay zero. Offsets before the buffer or running past it are
        // skipped.
        if (value != values.end() && offset >= 0 && uint64_t(offset) + 4 <= bytes.size())
        {
            headerWords.putAt(size_t(offset), value->second);
        }
    }
    bytes.resize(headerSize);

    // Sections 2 to 4.
    bytes.insert(bytes.end(), packedNamespace.begin(), packedNamespace.end());
    WordWriter listWords(bytes, file.byteOrder);
    for (const Format::PInstanceListHeader& header : placement.headers)
    {
        // Each list record is nine words, in the header struct's field order, including any
        // overrides.
        for (uint32_t word :
             {header.m_classID, header.m_count, header.m_size, header.m_objectsSize,
              header.m_arraysSize, header.m_pointersInArraysCount, header.m_arrayFixupCount,
              header.m_pointerFixupCount, header.m_pointerArrayFixupCount})
        {
            listWords.put(word);
        }
    }
    const size_t dataStart = bytes.size();
    // The data section is zero-filled first, so the padding between lists stays zero.
    bytes.resize(dataStart + placement.totalSize, 0);
    for (size_t i = 0; i < file.lists.size(); ++i)
    {
        const std::vector<uint8_t> data = BuildListData(file, file.lists[i]);
        // Copies are clipped at the end of the data section, so a list's bytes never write past
        // it.
        const size_t room = placement.totalSize - placement.starts[i];
        // An empty list has no data (memcpy must not see its null pointer).
        if (!data.empty())
        {
            std::memcpy(bytes.data() + dataStart + placement.starts[i], data.data(),
                        std::min(room, data.size()));
        }
    }

    // The trailing sections follow the list data in this order; each section's size appears in the
    // header, from the values map or an override.
    for (const std::vector<uint8_t>* section : std::initializer_list<const std::vector<uint8_t>*>{
             &userFixupData, &userFixupRecords, &childCounts, &childRecords, &pointerArrayTable,
             &pointerTable, &arrayTable, &file.indexData, &file.vertexData, &file.imageData})
    {
        bytes.insert(bytes.end(), section->begin(), section->end());
    }
    return bytes;
}

void WriteClusterFile(const ClusterFile& file, const std::string& path)
{
    int error = 0;
    // The whole file is built in memory before any write. A failed write throws with the path and
    // the reported error.
    if (!WriteWholeFile(BuildClusterFile(file), path, &error))
    {
        throw std::runtime_error("could not write " + DescribeWriteFailure(path, error));
    }
}

}  // namespace PlinthAssetFile
