/*
 * Reads the start of a cluster file and checks it before anything else trusts it. GetHeader reads
 * the fixed header, finds the file's byte order from the marker, then reads any header bytes
 * beyond the fixed size and the packed namespace block, swapping that block when the file is of
 * the other order. ComputeFileLayout lays the sections end to end from the header's counts and
 * sizes, and CheckFileLayout and CheckLargestTextureImage compare that layout with the file's
 * size. The PInternal checks compare the instance list headers, user fixups and header-class
 * children with the header's totals and the namespace. ValidateHeaderClassChildren looks up each
 * list's class without checking the ID, so it relies on ValidateInstanceListHeaders having passed
 * first.
 */
#include "Serialization/Internal/PlinthClusterFormat.h"

#include <cstring>

#include "PlinthError.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth::PSerialization::PBinary
{

namespace
{

constexpr const char* kUnit = "Serialization\\Internal\\PlinthClusterReaderBinary";
// The header is swapped as 32-bit words, every field alike, so its size is counted in words.
constexpr uint32_t kHeaderWords = kHeaderSize / 4;

}  // namespace

// Copies the header into a word buffer, reverses the bytes of each word, and copies it back, so
// the struct is never read through a uint32_t pointer.
void SwapHeader(PClusterHeader& header)
{
    uint32_t words[kHeaderWords];
    std::memcpy(words, static_cast<const void*>(&header), kHeaderSize);
    PInternal::SwapWords(words, kHeaderWords);
    std::memcpy(static_cast<void*>(&header), words, kHeaderSize);
}

PResult GetHeader(PClusterHeader& header, PStreamReader& stream, PNamespaceBytes& namespaceBytes,
                  PArray<uint8_t, 16>& oversizedHeader, bool& byteSwapped, uint32_t& headerSize,
                  bool checkPlatform)
{
    constexpr const char* kFunction = "Plinth::PSerialization::PBinary::GetHeader";
    // Cleared first, so every early return leaves byteSwapped false and headerSize 0 unless the
    // code below sets them.
    byteSwapped = false;
    headerSize = 0;

    // The bytes as they stand in the file; header gets a copy to convert.
    uint8_t bytes[kHeaderSize];
    PResult result = stream.getWithCheck(bytes, kHeaderSize);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    std::memcpy(static_cast<void*>(&header), bytes, kHeaderSize);
    // A marker that fails in file order is tried once more after a full swap; only a match after
    // the swap marks the file as of the other byte order.
    if (header.m_plinthMarker != kPlinthMarker)
    {
        SwapHeader(header);
        if (header.m_plinthMarker != kPlinthMarker)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "The specified file is not a Plinth binary file (File: '%s')",
                                stream.getPrintableName("UNSET"));
            return PE_CORRUPT_DATA;
        }
        byteSwapped = true;
    }
    // The platform ID is compared after any swap, so it is read in this machine's order.
    if (checkPlatform && header.m_platformID != kPlatformIDGL)
    {
        PLINTH_REPORT_ERROR(
            kUnit, kFunction,
            "The specified file is not a Plinth binary file for the current platform. (File: '%s')",
            stream.getPrintableName("UNSET"));
        return PE_CORRUPT_DATA;
    }

    const uint32_t size = header.m_size;
    const uint32_t namespaceSize = header.m_packedNamespaceSize;
    // A file without descriptors fails before its header size is looked at,
    // and without a report.
    if (namespaceSize == 0)
    {
        namespaceBytes.clear();
        return PE_CORRUPT_DATA;
    }
    if (size < kFixedHeaderSize)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "File header was %u bytes, fewer than the %u bytes every header holds "
                            "(File: '%s')",
                            size, kFixedHeaderSize, stream.getPrintableName("UNSET"));
        return PE_CORRUPT_DATA;
    }
    // When the file's header is shorter than kHeaderSize, the fixed read already took surplus
    // bytes of the namespace block. For example, a header 8 bytes short gives a surplus of 8, and
    // those 8 bytes start the block. They must fit in the block, or the read reached past it.
    const uint32_t surplus = size < kHeaderSize ? kHeaderSize - size : 0;
    if (surplus > namespaceSize)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "File header was %d bytes. Current runtime expects %d bytes. After "
                            "reading %d bytes for descriptors, there were %d bytes remaining.",
                            int(size), int(kHeaderSize), int(namespaceSize), int(surplus));
        return PE_CORRUPT_DATA;
    }
    // Nothing is allocated for bytes the stream does not hold.
    if (stream.getSize() >= 0)
    {
        const int64_t left = int64_t(stream.getSize()) - int64_t(stream.getPosition());
        // Counts the bytes still to read: the header's tail beyond kHeaderSize and the namespace
        // bytes the fixed read did not take. For a header 16 bytes long and a block of 100 bytes,
        // that is 116.
        const uint64_t needed =
            (size > kHeaderSize ? uint64_t(size) - kHeaderSize : 0) + namespaceSize - surplus;
        if (left < 0 || needed > uint64_t(left))
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File '%s' ends before its header and descriptors (%llu more "
                                "bytes needed, %lld left)",
                                stream.getPrintableName("UNSET"),
                                static_cast<unsigned long long>(needed),
                                static_cast<long long>(left));
            return PE_CORRUPT_DATA;
        }
    }

    // The block is allocated only after the size check, so a short file never causes a large
    // allocation.
    result = namespaceBytes.resize(namespaceSize);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Set only once every check has passed, so a caller can treat 0 as a failed read.
    headerSize = size;

    uint8_t* block = namespaceBytes.getElements();
    // The copy also undoes SwapHeader, so for a swapped file of another header size the struct
    // stays in file order while byteSwapped is still true.
    if (size != kHeaderSize)
    {
        // Converted later through the file's own description of the header.
        std::memcpy(static_cast<void*>(&header), bytes, kHeaderSize);
    }
    if (size > kHeaderSize)
    {
        // Holds the whole header: the first kHeaderSize bytes come from the fixed read and the
        // rest from the stream.
        if (oversizedHeader.resize(size) != PE_NO_ERROR)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "Unable to allocate %d bytes to store oversized header", int(size));
            return PE_OUT_OF_MEMORY;
        }
        std::memcpy(oversizedHeader.getElements(), bytes, kHeaderSize);
        result =
            stream.getWithCheck(oversizedHeader.getElements() + kHeaderSize, size - kHeaderSize);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    // The namespace bytes that the fixed read took go first, and the stream supplies the remainder
    // directly after them.
    if (surplus != 0)
    {
        std::memcpy(block, bytes + size, surplus);
    }
    result = stream.getWithCheck(block + surplus, namespaceSize - surplus);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    if (byteSwapped)
    {
        // A block whose counts do not fit stays unswapped and fails its check.
        PInternal::SwapNamespaceBlock(block, namespaceSize);
    }
    return PE_NO_ERROR;
}

// The sections follow one another in this order, each starting where the one before ends. The sums
// are built in uint64_t, so a 32-bit count times a record size cannot wrap. With headerSize H and
// a namespace of N bytes, the instance list headers start at H + N.
PClusterFileLayout ComputeFileLayout(const PClusterHeader& header, uint32_t headerSize)
{
    PClusterFileLayout layout;
    layout.m_namespace = headerSize;
    layout.m_instanceListHeaders = layout.m_namespace + header.m_packedNamespaceSize;
    layout.m_objectData = layout.m_instanceListHeaders + uint64_t(header.m_instanceListCount) *
                                                             sizeof(PInternal::PInstanceListHeader);
    layout.m_userFixupData = layout.m_objectData + header.m_totalDataSize;
    layout.m_userFixupRecords = layout.m_userFixupData + header.m_userFixupDataSize;
    layout.m_headerClassChildCounts =
        layout.m_userFixupRecords +
        uint64_t(header.m_userFixupCount) * sizeof(PInternal::PUserFixup);
    layout.m_headerClassChildRecords =
        layout.m_headerClassChildCounts + uint64_t(header.m_headerClassInstanceCount) * 4;
    layout.m_pointerArrayFixups =
        layout.m_headerClassChildRecords +
        uint64_t(header.m_headerClassChildCount) * sizeof(PInternal::PHeaderClassChild);
    layout.m_pointerFixups = layout.m_pointerArrayFixups + header.m_pointerArrayFixupSize;
    layout.m_arrayFixups = layout.m_pointerFixups + header.m_pointerFixupSize;
    layout.m_platformData = layout.m_arrayFixups + header.m_arrayFixupSize;
    // The end covers the index and vertex buffers; texture images lie after it.
    layout.m_end =
        layout.m_platformData + uint64_t(header.m_indexBufferSize) + header.m_vertexBufferSize;
    return layout;
}

// Refuses a layout whose derived sections cannot be 32-bit sizes, or whose end passes the file's
// size.
PResult CheckFileLayout(const PClusterHeader& header, uint32_t headerSize, int64_t fileSize)
{
    constexpr const char* kFunction = "Plinth::PSerialization::PBinary::CheckFileLayout";
    const PClusterFileLayout layout = ComputeFileLayout(header, headerSize);
    // These are the sections whose length is a count times a record size, or a sum of two sizes,
    // and so can exceed 32 bits.
    const uint64_t recordSections[] = {
        layout.m_objectData - layout.m_instanceListHeaders,
        layout.m_headerClassChildCounts - layout.m_userFixupRecords,
        layout.m_headerClassChildRecords - layout.m_headerClassChildCounts,
        layout.m_pointerArrayFixups - layout.m_headerClassChildRecords,
        layout.m_end - layout.m_platformData,
    };
    for (const uint64_t bytes : recordSections)
    {
        if (bytes > 0xFFFFFFFFu)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File header corrupt: a section of %llu bytes is larger than a "
                                "file can hold",
                                static_cast<unsigned long long>(bytes));
            return PE_CORRUPT_DATA;
        }
    }
    // A negative fileSize means the size is unknown, and only the section check applies.
    if (fileSize >= 0 && layout.m_end > uint64_t(fileSize))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "File header corrupt: it describes %llu bytes but the file holds %lld",
                            static_cast<unsigned long long>(layout.m_end),
                            static_cast<long long>(fileSize));
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

// The bytes after the layout's end must hold the largest texture image. It passes when the size is
// unknown, and also when the file is shorter than the layout, which is left to CheckFileLayout.
PResult CheckLargestTextureImage(const PClusterHeader& header, uint32_t headerSize,
                                 int64_t fileSize)
{
    const uint64_t end = ComputeFileLayout(header, headerSize).m_end;
    if (fileSize < 0 || uint64_t(fileSize) < end ||
        header.m_maxTextureBufferSize <= uint64_t(fileSize) - end)
    {
        return PE_NO_ERROR;
    }
    PLINTH_REPORT_ERROR(kUnit, "Plinth::PSerialization::PBinary::CheckLargestTextureImage",
                        "File header corrupt: its largest texture image of %u bytes is more than "
                        "the %llu bytes after the index and vertex data",
                        header.m_maxTextureBufferSize,
                        static_cast<unsigned long long>(uint64_t(fileSize) - end));
    return PE_CORRUPT_DATA;
}

}  // namespace Plinth::PSerialization::PBinary

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

constexpr const char* kUnit = "Serialization\\Internal\\PlinthClusterReaderBinary";

}  // namespace

// Reverses count 4-byte words in place; each word goes through memcpy, so words need not be
// aligned.
void SwapWords(void* words, uint64_t count)
{
    uint8_t* at = static_cast<uint8_t*>(words);
    for (uint64_t i = 0; i < count; ++i, at += 4)
    {
        uint32_t word;
        std::memcpy(&word, at, 4);
        word = __builtin_bswap32(word);
        std::memcpy(at, &word, 4);
    }
}

// Checks each list against its class, then compares each sum over all lists with the header's
// total for it.
PResult ValidateInstanceListHeaders(const PClusterHeader& header, const PInstanceListHeader* lists,
                                    const uint8_t* namespaceBlock)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::ValidateInstanceListHeaders";
    const PPackedNamespaceView view(namespaceBlock);
    uint64_t offset = 0;
    uint64_t arrayFixups = 0;
    uint64_t pointerFixups = 0;
    uint64_t pointerArrayFixups = 0;
    uint64_t pointerSlots = 0;
    uint64_t headerObjects = 0;
    for (uint32_t i = 0; i < header.m_instanceListCount; ++i)
    {
        const PInstanceListHeader& list = lists[i];
        // Class IDs start at 1, so 0 and any ID above the class count are refused before getClass
        // is called.
        if (list.m_classID == 0 || list.m_classID > view.getClassCount())
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File header corrupt. Unable to find class %d while loading",
                                int(list.m_classID));
            return PE_CORRUPT_DATA;
        }
        const PPackedClass record = view.getClass(list.m_classID);
        const char* name = view.getString(record.m_nameOffset);
        const uint64_t objectBytes = uint64_t(list.m_count) * record.getSize();
        const bool isHeader = (record.m_flags & kPackedClassHeader) != 0;
        // A header-class list holds at most one object, and that object's bytes may exceed the
        // class size; an empty one must hold no bytes. Any other list must match exactly: 3
        // objects of 24 bytes need 72 bytes.
        const bool objectsFit =
            isHeader ? list.m_count <= 1 && (list.m_count == 0 ? list.m_objectsSize == 0
                                                               : list.m_objectsSize >= objectBytes)
                     : list.m_objectsSize == objectBytes;
        if (!objectsFit)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File header corrupt: instance list %u holds %u objects of '%s' "
                                "(%u bytes each) in %u bytes",
                                i, list.m_count, name, record.getSize(), list.m_objectsSize);
            return PE_CORRUPT_DATA;
        }
        // Both sizes are summed in 64 bits, so two large 32-bit sizes cannot wrap past the list's
        // size.
        if (uint64_t(list.m_objectsSize) + list.m_arraysSize > list.m_size)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File header corrupt: instance list %u of '%s' holds %u bytes of "
                                "objects and %u of arrays in %u bytes",
                                i, name, list.m_objectsSize, list.m_arraysSize, list.m_size);
            return PE_CORRUPT_DATA;
        }
        // The offset is the sum of the earlier lists' sizes, so each list starts where the one
        // before ends and must fall on its class's alignment.
        if (offset % record.getAlignment() != 0)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File header corrupt: instance list %u of '%s' starts at byte "
                                "%llu, not aligned to %u",
                                i, name, static_cast<unsigned long long>(offset),
                                record.getAlignment());
            return PE_CORRUPT_DATA;
        }
        offset += list.m_size;
        arrayFixups += list.m_arrayFixupCount;
        pointerFixups += list.m_pointerFixupCount;
        pointerArrayFixups += list.m_pointerArrayFixupCount;
        pointerSlots += list.m_pointersInArraysCount;
        headerObjects += isHeader ? list.m_count : 0;
    }
    // Pairs each sum taken over the lists with the header's value for it, so one loop checks all
    // six totals.
    struct Total
    {
        const char* what;
        uint64_t lists;
        uint32_t header;
    };
    const Total totals[] = {
        {"bytes of object data", offset, header.m_totalDataSize},
        {"array fixups", arrayFixups, header.m_arrayFixupCount},
        {"pointer fixups", pointerFixups, header.m_pointerFixupCount},
        {"pointer array fixups", pointerArrayFixups, header.m_pointerArrayFixupCount},
        {"pointers in arrays", pointerSlots, header.m_pointersInArraysCount},
        {"header-class objects", headerObjects, header.m_headerClassInstanceCount},
    };
    for (const Total& total : totals)
    {
        if (total.lists != total.header)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "File header corrupt: the instance lists hold %llu %s, the header "
                                "says %u",
                                static_cast<unsigned long long>(total.lists), total.what,
                                total.header);
            return PE_CORRUPT_DATA;
        }
    }
    return PE_NO_ERROR;
}

// Each record's byte range must lie within dataSize. The end is summed in 64 bits, so an offset of
// 0xFFFFFFF0 with a size of 0x20 is refused rather than wrapping to a small number.
PResult ValidateUserFixups(const PUserFixup* records, uint32_t count, uint32_t dataSize)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (uint64_t(records[i].m_offset) + records[i].m_size > dataSize)
        {
            PLINTH_REPORT_ERROR(
                kUnit, "Plinth::PSerialization::PBinary::PInternal::ValidateUserFixups",
                "User fixup %u covers bytes %u to %llu of %u bytes of fixup data", i,
                records[i].m_offset,
                static_cast<unsigned long long>(uint64_t(records[i].m_offset) + records[i].m_size),
                dataSize);
            return PE_CORRUPT_DATA;
        }
    }
    return PE_NO_ERROR;
}

// First checks that the child counts add up to the header's total. It then walks the lists in
// order, giving each non-empty header-class list the next child count and taking that many child
// records in order.
PResult ValidateHeaderClassChildren(const PClusterHeader& header, const PInstanceListHeader* lists,
                                    const uint32_t* childCounts, const PHeaderClassChild* children,
                                    const uint8_t* namespaceBlock)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::ValidateHeaderClassChildren";
    uint64_t total = 0;
    for (uint32_t i = 0; i < header.m_headerClassInstanceCount; ++i)
    {
        total += childCounts[i];
    }
    if (total != header.m_headerClassChildCount)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "File header corrupt: the header-class objects count %llu children, "
                            "the header says %u",
                            static_cast<unsigned long long>(total), header.m_headerClassChildCount);
        return PE_CORRUPT_DATA;
    }
    const PPackedNamespaceView view(namespaceBlock);
    uint32_t object = 0;
    uint32_t child = 0;
    for (uint32_t i = 0; i < header.m_instanceListCount; ++i)
    {
        const PPackedClass record = view.getClass(lists[i].m_classID);
        // Lists of other classes and empty header-class lists take no count, and the pairing stops
        // once every count has been given out.
        if ((record.m_flags & kPackedClassHeader) == 0 || lists[i].m_count == 0 ||
            object >= header.m_headerClassInstanceCount)
        {
            continue;
        }
        const uint32_t count = childCounts[object++];
        for (uint32_t j = 0; j < count; ++j, ++child)
        {
            const PHeaderClassChild& run = children[child];
            const uint32_t classID = view.getClassIDOfType(run.m_typeID);
            // Skipped children and children whose type has no class are not checked, but the
            // loop's increment still moves past their records.
            if ((run.m_flags & 0xFF & kChildSkip) != 0 || classID == 0)
            {
                continue;
            }
            // The children's end must lie within the object bytes of the list that owns them.
            const uint64_t end =
                uint64_t(run.m_offset) + uint64_t(run.m_count) * view.getClass(classID).getSize();
            if (end > lists[i].m_objectsSize)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "File header corrupt: children of '%s' reach byte %llu of its "
                                    "%u bytes",
                                    view.getString(record.m_nameOffset),
                                    static_cast<unsigned long long>(end), lists[i].m_objectsSize);
                return PE_CORRUPT_DATA;
            }
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
