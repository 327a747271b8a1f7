/*
 * Loads a binary cluster file into a PCluster. loadCluster reads the header and the packed
 * namespace through a read-ahead stream, checks them, and maps the file's classes onto the
 * program's. An installed platform loader allocates its data before the objects and reads it after
 * them. A PClusterReaderBinary then builds the instance lists. The reader either reads all object
 * data in one piece into the cluster's object buffer (the direct path, when every layout matches)
 * or allocates each list on its own and converts the file's objects into the program's layout.
 * Per-list state in m_states is shared by every stage of load, which runs the stages in a fixed
 * order and stops at the first failure.
 */
#include "Serialization/Internal/PlinthClusterReaderBinary.h"

#include <algorithm>
#include <cstring>

#include "ObjectModel/PlinthAssetReference.h"
#include "ObjectModel/PlinthClassDataMemberDynamic.h"
#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "PlinthObjectConversionProgram.h"
#include "PlinthPrint.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"
#include "Serialization/PlinthStreamReader.h"
#include "Serialization/PlinthUtilitySerialization.h"

namespace Plinth::PSerialization::PBinary
{

using namespace PInternal;

namespace
{

// The pointer table may hold at most this many slots per byte of the file: a
// hostile count cannot make the reader allocate gigabytes of empty slots.
constexpr uint64_t kPointerSlotsPerFileByte = 8;

// Installed by SetPlatformDataLoader and read once at the start of each loadCluster; while it is
// null, files that carry index, vertex or texture data are refused.
PPlatformDataLoader* g_platformDataLoader = nullptr;

// A reader in front of the file's own that takes small reads a block at a
// time: the header, the class descriptions and the list headers arrive in
// one read, and the block's bytes left over start the larger read after
// them. Large reads go straight to their target. The file's reader moves on
// by what was taken from the file.
class PStreamReaderAhead final : public PStreamReader
{
public:
    // Copies the file's size and position into the base reader's state, so the wrapper starts
    // where the file already stands.
    explicit PStreamReaderAhead(PStreamReader& file) : PStreamReader(file.getName()), m_file(file)
    {
        m_size = file.getSize();
        m_position = file.getPosition();
    }

    bool close() override { return m_file.close(); }
    bool isOpen() const override { return m_file.isOpen(); }
    // Opening and rewinding are refused: the wrapper only reads forward over a file that is
    // already open, and bytes held in the block would no longer follow the file's position after a
    // move.
    bool open(const char*) override { return false; }
    bool rewind() override { return false; }
    // Held bytes are drained first; once the block is empty, a remainder of a whole block or more
    // is read straight from the file, and a smaller one refills the block. Example: a 10-byte read
    // on an empty block fetches 4096 bytes and leaves 4086 held; a following 8000-byte read takes
    // those 4086, then refills the block for the last 3914.
    uint32_t read(void* buffer, uint32_t count) override
    {
        uint8_t* target = static_cast<uint8_t*>(buffer);
        uint32_t done = 0;
        while (done < count)
        {
            const uint32_t held = m_end - m_start;
            if (held != 0)
            {
                const uint32_t now = std::min(held, count - done);
                std::memcpy(target + done, m_block + m_start, now);
                m_start += now;
                done += now;
                continue;
            }
            // Large remainders bypass the block, so the object data read costs no extra copy.
            if (count - done >= kBlockSize)
            {
                // Whatever the file delivers is passed on; a short count from the file becomes a
                // short count here.
                return done + m_file.get(target + done, count - done);
            }
            m_start = 0;
            // Near the end of the file this may return fewer than kBlockSize bytes; a return of 0
            // means the file has nothing left.
            m_end = m_file.get(m_block, kBlockSize);
            if (m_end == 0)
            {
                break;
            }
        }
        return done;
    }
    // Skips held bytes first and the rest in the file. The amount skipped there is measured by the
    // file's position, so a skip past the end reports only what was actually passed. held never
    // exceeds count, so count - held does not wrap.
    uint32_t skipBytes(uint32_t count) override
    {
        const uint32_t held = std::min(m_end - m_start, count);
        m_start += held;
        const uint32_t before = m_file.getPosition();
        m_file.skip(count - held);
        return held + (m_file.getPosition() - before);
    }

private:
    // Size of one read-ahead block; reads of at least this size are never buffered.
    static constexpr uint32_t kBlockSize = 4096;

    PStreamReader& m_file;
    // Held bytes are m_block[m_start, m_end); when the two are equal, the block is empty.
    uint32_t m_start = 0;
    uint32_t m_end = 0;
    uint8_t m_block[kBlockSize];
};

}  // namespace

// Installs the loader that every later loadCluster uses; null removes it.
void SetPlatformDataLoader(PPlatformDataLoader* loader)
{
    g_platformDataLoader = loader;
}

PPlatformDataLoader* GetPlatformDataLoader()
{
    return g_platformDataLoader;
}

namespace PInternal
{

// Each ObjectFinish was placement-constructed in a block from Allocate by getFinish, so it is
// destroyed by hand and released with Free.
PClusterReaderBinary::~PClusterReaderBinary()
{
    for (ObjectFinish* finish : m_finishes)
    {
        finish->~ObjectFinish();
        Free(finish);
    }
}

// The stages depend on their order. The list headers fix the extra-area totals before
// setupObjectBuffer sizes the buffer, and the lists must exist before object data is read. The
// objects must be in place before any fixup, and the hooks run last. The direct path's buffer is
// made only when no conversion is needed.
PResult PClusterReaderBinary::load()
{
    PResult result = loadInstanceListHeaders();
    if (result == PE_NO_ERROR)
    {
        // Decided only after the headers are read, because it needs each list's mapping and file
        // offset.
        m_converting = !canTakeDirectPath();
        if (!m_converting)
        {
            result = setupObjectBuffer();
        }
    }
    if (result == PE_NO_ERROR && (result = initializeInstanceLists()) == PE_NO_ERROR &&
        (result = loadObjectData()) == PE_NO_ERROR && (result = loadUserFixups()) == PE_NO_ERROR &&
        (result = loadAndFixHeaderClasses()) == PE_NO_ERROR &&
        (result = readFixupTables()) == PE_NO_ERROR &&
        (result = fixupPointerArrays()) == PE_NO_ERROR &&
        (result = fixupListsInOnePass()) == PE_NO_ERROR &&
        (result = fixupObjectPointers()) == PE_NO_ERROR &&
        (result = fixupDataPointers()) == PE_NO_ERROR &&
        (result = relayoutHeaderObjects()) == PE_NO_ERROR)
    {
        result = runLoadHooks();
    }
    if (result != PE_NO_ERROR)
    {
        // Only the pointer slots imports collected are released; lists that were never marked
        // constructed are left to the cluster.
        releasePendingImports();
    }
    return result;
}

void PClusterReaderBinary::releasePendingImports()
{
    // Lists not marked constructed are released without their destructors;
    // the pointer slots an import collected are its only heap memory.
    const PClassDescriptor* importClass = PAssetReferenceImport::GetClassDescriptor();
    for (const ListState& state : m_states)
    {
        PInstanceList* list = state.m_list;
        // A list whose objects were never readied holds raw bytes where the
        // slots would be, and has collected none.
        if (list == nullptr || !state.m_objectsReady || list->m_constructed ||
            !list->m_classDescriptor->isTypeOf(importClass))
        {
            continue;
        }
        // Slots for which getObject yields null are skipped.
        for (uint32_t i = 0; i < list->m_count; ++i)
        {
            if (PBase* object = list->getObject(i))
            {
                static_cast<PAssetReferenceImport*>(object)->clearPendingSlots();
            }
        }
    }
}

// Returns the finish record for a class, building it on first use. The search is linear and
// compares descriptors by identity, so a class gets one record however many lists it has.
PResult PClusterReaderBinary::getFinish(PClassDescriptor* descriptor, const ObjectFinish*& finish)
{
    for (const ObjectFinish* known : m_finishes)
    {
        if (known->m_class == descriptor)
        {
            finish = known;
            return PE_NO_ERROR;
        }
    }
    void* block = Allocate(sizeof(ObjectFinish));
    if (block == nullptr)
    {
        return PE_OUT_OF_MEMORY;
    }
    // The raw block gets its ObjectFinish by placement new; every path that drops it undoes this
    // by hand.
    ObjectFinish* made = new (block) ObjectFinish();
    PResult result = BuildObjectFinish(descriptor, *made);
    if (result == PE_NO_ERROR)
    {
        result = m_finishes.add(made);
    }
    // A record that failed to build or to be stored is destroyed here. One that is stored but then
    // fails the checks below stays in m_finishes and is freed by the destructor.
    if (result != PE_NO_ERROR)
    {
        made->~ObjectFinish();
        Free(made);
        return result;
    }
    if (!made->m_buildable)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "load",
                            "Objects of class '%s' cannot be loaded: it builds no default object",
                            descriptor->getPrintableName());
        return PE_CORRUPT_DATA;
    }
    if (made->m_missingDefaults)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "initializeInstanceList",
                            "Class '%s' has no default object to complete its loaded objects",
                            descriptor->getPrintableName());
        return PE_NOT_INITIALIZED;
    }
    finish = made;
    return PE_NO_ERROR;
}

// Instance-list headers

PResult PClusterReaderBinary::loadInstanceListHeaders()
{
    // Reads one PInstanceListHeader per list as raw bytes, swaps and validates them, then fills
    // each ListState with its header, class mapping, runtime class and offset within the object
    // data. It also sums the extra area the direct path will need.
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::loadInstanceListHeaders";
    const uint32_t count = m_header.m_instanceListCount;
    PResult result;
    // One header, one state and one list pointer per list in the file, all indexed alike.
    if ((result = m_listHeaders.resize(count)) != PE_NO_ERROR ||
        (result = m_states.resize(count)) != PE_NO_ERROR ||
        (result = m_lists.resize(count)) != PE_NO_ERROR)
    {
        return result;
    }
    if (count != 0)
    {
        result = m_stream.getWithCheck(m_listHeaders.getElements(),
                                       count * uint32_t(sizeof(PInstanceListHeader)));
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    if (m_byteSwapped)
    {
        // The header struct is made of whole 32-bit words, so it is swapped word by word.
        SwapWords(m_listHeaders.getElements(), uint64_t(count) * (sizeof(PInstanceListHeader) / 4));
    }
    // Validated before any field decides a size or an offset below.
    result =
        ValidateInstanceListHeaders(m_header, m_listHeaders.getElements(), m_mapping.getBlock());
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Every pointer slot is one the reader hands out and zeroes.
    const int64_t fileSize = m_stream.getSize();
    // A negative size means the stream's size is unknown, and the check is skipped. Example: a
    // 1,000-byte file allows at most 8,000 slots.
    if (fileSize >= 0 &&
        uint64_t(m_header.m_pointersInArraysCount) > uint64_t(fileSize) * kPointerSlotsPerFileByte)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "File header corrupt: %u pointers in arrays in a file of %lld bytes",
                            m_header.m_pointersInArraysCount, static_cast<long long>(fileSize));
        return PE_CORRUPT_DATA;
    }

    // The lists lie back to back in the object data, each m_size bytes long; m_fileOffset is where
    // each starts relative to the first.
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        ListState& state = m_states[i];
        state.m_header = m_listHeaders[i];
        state.m_mapping = m_mapping.getClassMapping(state.m_header.m_classID);
        if (state.m_mapping == nullptr)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "File header corrupt. Unable to find class %d while loading",
                                int(state.m_header.m_classID));
            return PE_CORRUPT_DATA;
        }
        // Null when the program lacks the class; initializeInstanceListStorage decides what such a
        // list may do.
        state.m_class = state.m_mapping->m_runtimeClass;
        state.m_fileOffset = offset;
        offset += state.m_header.m_size;
        if (state.m_header.m_count != 0 && state.m_mapping->getFileSize() == 0)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "File header corrupt: instance list %u holds %u objects of '%s', "
                                "a class of no size",
                                i, state.m_header.m_count, PrintableName(state.m_mapping->m_name));
            return PE_CORRUPT_DATA;
        }
        const PClassDescriptor* runtime = state.m_class;
        // Each list's extra area starts at its class's extra alignment, and the largest alignment
        // is kept to align the area's start. Example: a running total of 12, and a list of 3
        // objects with 4 bytes each aligned to 8, gives AlignUp(12, 8) + 12 = 28.
        if (runtime != nullptr && runtime->m_extraInstanceSize != 0 && state.m_header.m_count != 0)
        {
            const uint64_t alignment =
                runtime->m_extraInstanceAlignment != 0 ? runtime->m_extraInstanceAlignment : 1;
            m_extraTotal = AlignUp<uint64_t>(m_extraTotal, alignment) +
                           uint64_t(state.m_header.m_count) * runtime->m_extraInstanceSize;
            if (alignment > m_largestExtraAlignment)
            {
                m_largestExtraAlignment = alignment;
            }
        }
    }
    return PE_NO_ERROR;
}

// The direct path reads all object data in one piece into the object buffer:
// every layout must match the program's, and every list must land where the
// file puts it.
bool PClusterReaderBinary::canTakeDirectPath() const
{
    // Any conversion the namespace mapping calls for rules out reading the bytes as they stand.
    if (m_mapping.getConversionFlags() != 0)
    {
        return false;
    }
    for (const ListState& state : m_states)
    {
        const PClassDescriptor* runtime = state.m_class;
        // Lists of a class the program lacks, and empty lists, hold no objects that need to line
        // up.
        if (runtime == nullptr || state.m_header.m_count == 0)
        {
            continue;
        }
        const uint32_t alignment = runtime->m_alignment != 0 ? runtime->m_alignment : 1;
        // An object would be misaligned in place if its class needs more than the buffer's
        // alignment or its file offset is not a multiple of it. Recursive flags mean members need
        // conversion, and a size difference means the layouts differ.
        if (alignment > PCluster::kObjectBufferAlignment || state.m_fileOffset % alignment != 0 ||
            state.m_mapping->m_recursiveFlags != 0 ||
            runtime->m_size != state.m_mapping->getFileSize())
        {
            return false;
        }
    }
    return true;
}

PResult PClusterReaderBinary::setupObjectBuffer()
{
    // The buffer holds the object data, then the shared pointer table at the next pointer
    // boundary, then the extra areas at the largest extra alignment. Example: 100 data bytes,
    // 8-byte pointers and 5 slots put the table at 104 through 144, and an alignment of 16 starts
    // the extras at 144.
    const uint64_t objectData = m_header.m_totalDataSize;
    const uint64_t pointerTableStart = AlignUp<uint64_t>(objectData, kPointerSize);
    const uint64_t pointerTableEnd =
        pointerTableStart + uint64_t(m_header.m_pointersInArraysCount) * kPointerSize;
    const uint64_t extraStart = AlignUp<uint64_t>(pointerTableEnd, m_largestExtraAlignment);
    const uint64_t total = extraStart + m_extraTotal;
    if (total == 0)
    {
        // A file without objects needs no buffer.
        return PE_NO_ERROR;
    }
    // Keeps the total well inside size_t before it is narrowed.
    if (total > SIZE_MAX / 2)
    {
        return PE_OUT_OF_MEMORY;
    }
    const PResult result = m_cluster->setObjectBufferSize(size_t(total), size_t(objectData),
                                                          m_header.m_instanceListCount);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_objectArea = m_cluster->getObjectBuffers()->m_objectArea;
    m_pointerTable = reinterpret_cast<void**>(m_objectArea + pointerTableStart);
    // Slots start null; the pointer-array fixups fill them.
    std::memset(static_cast<void*>(m_pointerTable), 0,
                size_t(m_header.m_pointersInArraysCount) * kPointerSize);
    // loadObjectData hands out each list's extra area from here, in list order.
    m_extraCursor = m_objectArea + extraStart;
    return PE_NO_ERROR;
}

// Instance lists

PResult PClusterReaderBinary::initializeInstanceLists()
{
    // On the direct path, each list's slice of the shared pointer table starts after the slots of
    // every earlier list. Converting lists get their own table in initializeInstanceListStorage
    // instead.
    uint64_t slotsBefore = 0;
    for (uint32_t i = 0; i < m_states.getCount(); ++i)
    {
        ListState& state = m_states[i];
        if (!m_converting)
        {
            state.m_pointerTable = m_pointerTable + slotsBefore;
        }
        slotsBefore += state.m_header.m_pointersInArraysCount;
        const PResult result = initializeInstanceListStorage(i);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        // Stays null for lists that got no storage, so later stages must check it.
        m_lists[i] = state.m_list;
    }
    // The file's images of the objects laid out anew, each at a 16-byte
    // boundary, so that their values can be read as the file aligned them.
    uint64_t images = 0;
    for (const ListState& state : m_states)
    {
        images += state.m_relayout ? AlignUp<uint64_t>(state.m_header.m_objectsSize, 16) : 0;
    }
    // m_relayoutImages is sized and indexed with 32-bit counts.
    if (images > UINT32_MAX)
    {
        return PE_OUT_OF_MEMORY;
    }
    if (images != 0)
    {
        const PResult result = m_relayoutImages.resize(uint32_t(images));
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        uint8_t* image = m_relayoutImages.getElements();
        for (ListState& state : m_states)
        {
            if (state.m_relayout)
            {
                state.m_fileImage = image;
                image += AlignUp<uint64_t>(state.m_header.m_objectsSize, 16);
            }
        }
    }
    // m_loadedLists points into m_lists, so m_lists must not be resized after this.
    m_loadedLists.m_lists = m_lists.getElements();
    m_loadedLists.m_count = m_lists.getCount();
    return PE_NO_ERROR;
}

// Allocates one list's storage. On the direct path, the storage must be the exact slice of the
// object buffer the file gives the list. When converting, it is a block sized for the program's
// objects, the array data, a pointer table, the extra area and the converted arrays, each with
// slack to align.
PResult PClusterReaderBinary::initializeInstanceListStorage(uint32_t index)
{
    const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::initializeInstanceLists";
    ListState& state = m_states[index];
    const PInstanceListHeader& header = state.m_header;
    PClassDescriptor* runtime = state.m_class;
    const PClassDescriptorMapping& mapping = *state.m_mapping;
    const bool fileHeaderClass = mapping.isHeaderClassInFile();
    // Where the direct path's list must begin; null when converting, since there is then no object
    // buffer.
    uint8_t* expected = m_objectArea != nullptr ? m_objectArea + state.m_fileOffset : nullptr;

    // Lists without objects of a class the program has, or of a class it
    // lacks, keep their place in the object buffer and get no list.
    if (runtime == nullptr || header.m_count == 0)
    {
        // A list of an unknown fixed-size class is skipped by loadObjectData, but a variably sized
        // one cannot be, because its children would be lost.
        if (runtime == nullptr && fileHeaderClass && header.m_count != 0)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "Instance list %d is a list of '%s' objects which are variably "
                                "sized. The '%s' class is unknown so this file cannot be loaded "
                                "with these objects.",
                                int(index), PrintableName(mapping.m_name),
                                PrintableName(mapping.m_name));
            return PE_CORRUPT_DATA;
        }
        // Even a list that gets no storage must take its m_size bytes of the buffer, so that every
        // later list lands at its file offset. Alignment 1 is asked because the offset was already
        // checked.
        if (!m_converting && header.m_size != 0 &&
            m_cluster->allocateFromObjectBuffer(header.m_size, 1) != expected)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "Instance list %u was not placed where the file puts it", index);
            return PE_CORRUPT_DATA;
        }
        return PE_NO_ERROR;
    }

    const bool runtimeHeaderClass = (runtime->m_descriptorFlags & PCLASS_FLAG_HEADER) != 0;
    if (runtimeHeaderClass != fileHeaderClass)
    {
        PLINTH_REPORT_ERROR(
            kReaderUnit, kFunction, "Class '%s' is %s in the file but %s in the program",
            runtime->getPrintableName(), fileHeaderClass ? "variably sized" : "of fixed size",
            runtimeHeaderClass ? "variably sized" : "of fixed size");
        return PE_CORRUPT_DATA;
    }
    const uint32_t count = header.m_count;
    const uint64_t runtimeSize = runtime->m_size;
    const uint64_t fileSize = mapping.getFileSize();
    // A header class that places its children by a description of its own
    // takes objects of another layout: it lays them out anew after the fixups.
    state.m_relayout =
        runtimeHeaderClass && runtimeSize != fileSize && runtime->canRelayoutChildren();
    // Relayout handles only a single object whose bytes cover at least the file's fixed part.
    if (state.m_relayout && (count != 1 || header.m_objectsSize < fileSize))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "File header corrupt: instance list %u holds %u objects of the "
                            "variably sized class '%s' in %u bytes",
                            index, count, runtime->getPrintableName(), header.m_objectsSize);
        return PE_CORRUPT_DATA;
    }
    // A header object that grew but cannot be laid out anew would not fit its children in the
    // bytes the file gives it.
    if (runtimeHeaderClass && runtimeSize > fileSize && !state.m_relayout)
    {
        Print(PRINT_WARNING,
              "Header class '%s' is larger at runtime than stored in the file (%d vs %d bytes)\n",
              runtime->getPrintableName(), int(runtimeSize), int(fileSize));
        // Found while the lists are made, so that no storage is sized from
        // it; reported as the fixing of header classes reports it.
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "loadAndFixHeaderClasses",
                            "The runtime versions of this header class and its children is larger "
                            "than the offline version so there is insufficient space for fixup");
        return PE_UNKNOWN_ERROR;
    }
    // The variable part of a header object: its children. One laid out anew
    // gets room for what the file's children can grow to: records of
    // pointers by half again, and each value by at most its size in padding.
    uint64_t objectExtent = runtimeHeaderClass ? header.m_objectsSize : runtimeSize;
    if (state.m_relayout)
    {
        // Example: a fixed part of 64 bytes in the program and 48 in the file, with 148 object
        // bytes, leaves 100 bytes of children and gives 64 + 300 + 16 = 380 bytes.
        objectExtent = runtimeSize + 3 * (uint64_t(header.m_objectsSize) - fileSize) + 16;
    }
    // The bytes past the fixed part, which are the children; zero for fixed-size classes. Example:
    // without relayout, 148 object bytes and a 48-byte class give 100.
    const uint64_t headerPart = runtimeHeaderClass ? objectExtent - runtimeSize : 0;
    const uint64_t slotBytes = uint64_t(count) * runtimeSize;
    state.m_objectExtent = objectExtent;
    // Lists converting without member conversion or relayout have the file's bytes read straight
    // into their storage.
    state.m_converted =
        m_converting && (state.m_mapping->m_recursiveFlags != 0 || state.m_relayout);

    uint64_t extra = 0;
    uint64_t convertedArrays = 0;
    if (!m_converting)
    {
        // The list covers its m_size bytes, padding included, so that the
        // next list lands where the file puts it.
        extra = header.m_size - slotBytes;
    }
    else
    {
        // The objects (or a header object whole), the array data, the
        // pointer table and the extra area, each with room to align.
        const uint64_t dataEnd =
            state.m_converted ? slotBytes + headerPart + 15 + header.m_arraysSize : header.m_size;
        // kPointerSize - 1 bytes of slack align the pointer table placed after the data.
        uint64_t end =
            dataEnd + kPointerSize - 1 + uint64_t(header.m_pointersInArraysCount) * kPointerSize;
        if (runtime->m_extraInstanceSize != 0)
        {
            // Alignment slack plus one extra record per object.
            end +=
                runtime->m_extraInstanceAlignment + uint64_t(count) * runtime->m_extraInstanceSize;
        }
        // Room for arrays the conversion writes anew, bounded from the mapping and the header.
        convertedArrays = GetConvertedArrayBound(m_mapping, runtime, header);
        end += convertedArrays;
        extra = end - slotBytes;
    }
    if (slotBytes + extra > SIZE_MAX / 2)
    {
        return PE_OUT_OF_MEMORY;
    }
    PInstanceList* list = m_converting
                              ? m_cluster->allocateInstanceList(count, runtime, size_t(extra))
                              : m_cluster->allocateInstanceListWithSize(size_t(slotBytes), count,
                                                                        runtime, size_t(extra));
    if (list == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "Failed to allocate instance list for class %s, object count %d, "
                            "additional size %d",
                            runtime->getPrintableName(), int(count), int(extra));
        return PE_OUT_OF_MEMORY;
    }
    // Stays false until runLoadHooks succeeds; releasePendingImports relies on this to find the
    // lists of a failed load.
    list->m_constructed = false;
    state.m_list = list;
    uint8_t* storage = list->m_storage;
    if (!m_converting)
    {
        if (storage != expected)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "Instance list %u of '%s' was not placed where the file puts it",
                                index, runtime->getPrintableName());
            return PE_CORRUPT_DATA;
        }
        // On the direct path, the file's array data follows its objects at the same place.
        state.m_arrayData = storage + header.m_objectsSize;
        return PE_NO_ERROR;
    }
    uint8_t* dataEnd;
    if (state.m_converted)
    {
        // The arrays start at a 16-byte boundary past the slots and children, within the 15 bytes
        // of slack reserved above.
        state.m_arrayData = AlignPointer(storage + slotBytes + headerPart, 16);
        dataEnd = state.m_arrayData + header.m_arraysSize;
    }
    else
    {
        state.m_arrayData = storage + header.m_objectsSize;
        dataEnd = storage + header.m_size;
    }
    // Aligned within the kPointerSize - 1 bytes reserved, then zeroed so that unfilled slots read
    // as null.
    state.m_pointerTable = reinterpret_cast<void**>(AlignPointer(dataEnd, kPointerSize));
    std::memset(static_cast<void*>(state.m_pointerTable), 0,
                size_t(header.m_pointersInArraysCount) * kPointerSize);
    uint8_t* areaEnd =
        reinterpret_cast<uint8_t*>(state.m_pointerTable + header.m_pointersInArraysCount);
    if (runtime->m_extraInstanceSize != 0)
    {
        // Each converting list has its own extra area, right after its pointer table.
        list->m_extraArea = AlignPointer(areaEnd, runtime->m_extraInstanceAlignment);
        areaEnd = list->m_extraArea + uint64_t(count) * runtime->m_extraInstanceSize;
    }
    if (convertedArrays != 0)
    {
        // Converted arrays take the rest of the block, up to the bound reserved for them.
        state.m_convertedArrays = areaEnd;
        state.m_convertedArraysEnd = areaEnd + convertedArrays;
    }
    return PE_NO_ERROR;
}

// Direct path: one read fills the whole object buffer, then each list is readied in place and
// given its extra area in list order. Converting path: each list's bytes are read in turn, skipped
// when the list has no storage, and then converted.
PResult PClusterReaderBinary::loadObjectData()
{
    PResult result;
    if (!m_converting)
    {
        if (m_header.m_totalDataSize != 0 &&
            (result = m_stream.getWithCheck(m_objectArea, m_header.m_totalDataSize)) != PE_NO_ERROR)
        {
            return result;
        }
        // Lists without storage have nothing to ready; their bytes simply stay in the buffer.
        for (ListState& state : m_states)
        {
            if (state.m_list == nullptr)
            {
                continue;
            }
            if ((result = initializeInstanceList(state, state.m_list->m_storage)) != PE_NO_ERROR)
            {
                return result;
            }
            const PClassDescriptor* runtime = state.m_class;
            if (runtime->m_extraInstanceSize != 0)
            {
                m_extraCursor = AlignPointer(m_extraCursor, runtime->m_extraInstanceAlignment);
                state.m_list->m_extraArea = m_extraCursor;
                m_extraCursor += uint64_t(state.m_header.m_count) * runtime->m_extraInstanceSize;
            }
        }
        return PE_NO_ERROR;
    }

    // The file's bytes of converted lists pass through one buffer, which the
    // reads fill: it is not cleared first. Lists whose objects grow in the
    // program's layout and convert by moving bytes are read into their own
    // storage instead, the objects right before the array data, where they
    // are converted as they come; the buffer is made when a list needs it.
    uint64_t largest = 0;
    // The largest m_size among converted lists sizes the one buffer they share.
    for (const ListState& state : m_states)
    {
        largest = state.m_converted ? std::max<uint64_t>(largest, state.m_header.m_size) : largest;
    }
    struct Temporary
    {
        // The destructor frees the shared buffer on every return from here on.
        ~Temporary() { Free(m_bytes); }
        uint8_t* m_bytes = nullptr;
    } temporary;
    auto makeTemporary = [&]
    {
        // Allocates once, on first need; no allocation when no list is converted.
        if (temporary.m_bytes != nullptr || largest == 0 ||
            (temporary.m_bytes = static_cast<uint8_t*>(AllocateAligned(size_t(largest), 16))) !=
                nullptr)
        {
            return PE_NO_ERROR;
        }
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "loadObjectData",
                            "Unable to allocate %llu bytes to read instance lists through",
                            static_cast<unsigned long long>(largest));
        return PE_OUT_OF_MEMORY;
    };
    auto skipBytes = [&](uint32_t size)
    {
        // Success only if the stream moved by exactly size bytes; less means the file ended early.
        const uint32_t before = m_stream.getPosition();
        m_stream.skip(size);
        if (m_stream.getPosition() - before == size)
        {
            return PE_NO_ERROR;
        }
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::"
                            "PClusterReaderBinary::loadObjectData",
                            "File '%s' ends inside the data of an instance list",
                            m_stream.getPrintableName("UNNAMED"));
        return PE_UNKNOWN_ERROR;
    };
    for (ListState& state : m_states)
    {
        const PInstanceListHeader& header = state.m_header;
        const uint32_t size = header.m_size;
        if (state.m_list == nullptr)
        {
            // Skipped so the stream stays at the start of the next list.
            if ((result = skipBytes(size)) != PE_NO_ERROR)
            {
                return result;
            }
            continue;
        }
        const uint64_t fileBytes = uint64_t(header.m_objectsSize) + header.m_arraysSize;
        // Moves apply only to fixed-size file objects that do not shrink in the program, and whose
        // objects and arrays fit within m_size.
        if (state.m_converted && !state.m_mapping->isHeaderClassInFile() &&
            state.m_class->m_size >= state.m_mapping->getFileSize() && fileBytes <= size)
        {
            PObjectConversionProgram moves;
            bool built = false;
            if ((result = buildMoves(state, moves, built)) != PE_NO_ERROR)
            {
                return result;
            }
            // If no moves could be built, the list falls through to the shared-buffer path below.
            if (built)
            {
                if ((result = readObjectsByMoves(state, moves)) != PE_NO_ERROR ||
                    (header.m_arraysSize != 0 &&
                     (result = m_stream.getWithCheck(state.m_arrayData, header.m_arraysSize)) !=
                         PE_NO_ERROR) ||
                    (result = skipBytes(uint32_t(size - fileBytes))) != PE_NO_ERROR)
                {
                    return result;
                }
                continue;
            }
        }
        if (state.m_converted && (result = makeTemporary()) != PE_NO_ERROR)
        {
            return result;
        }
        // Converted lists are read into the shared buffer and rebuilt from it; others are read
        // into their own storage, which initializeInstanceList sees as source == storage.
        uint8_t* target = state.m_converted ? temporary.m_bytes : state.m_list->m_storage;
        if (size != 0 && (result = m_stream.getWithCheck(target, size)) != PE_NO_ERROR)
        {
            return result;
        }
        // The shared buffer is reused by the next converted list, so everything needed from it is
        // copied into the list's storage here.
        if ((result = initializeInstanceList(state, target)) != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

// Readies a list's objects from source. When source is the storage itself, the bytes are already
// in the program's layout and are only swapped, checked and finished. Otherwise each slot is
// rebuilt from the default object and the file's members are converted in.
PResult PClusterReaderBinary::initializeInstanceList(ListState& state, const uint8_t* source)
{
    PInstanceList* list = state.m_list;
    PClassDescriptor* runtime = state.m_class;
    const PClassDescriptorMapping& mapping = *state.m_mapping;
    const PInstanceListHeader& header = state.m_header;
    if (list->m_storage == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "initializeInstanceList",
                            "Unable to get allocated object storage for loading");
        return PE_INSUFFICIENT_DATA;
    }
    // Every list of the same class shares one finish record.
    PResult result = getFinish(runtime, state.m_finish);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    uint8_t* storage = list->m_storage;
    const uint32_t count = header.m_count;
    const bool headerClass = mapping.isHeaderClassInFile();
    const uint64_t fileSize = mapping.getFileSize();
    // A header object's fixed part is its class; its children follow.
    const uint32_t swapObjects = headerClass ? 1 : count;
    if (source == storage)
    {
        if (m_byteSwapped)
        {
            SwapFileObjects(mapping, storage, swapObjects, fileSize);
        }
        if (headerClass)
        {
            result = checkHeaderObjectSize(state, storage);
        }
        // On the direct path, a list whose fixups read its objects is finished later;
        // m_objectsReady is left unset here.
        if (defersFinish(state))
        {
            state.m_finishDeferred = true;
            return result;
        }
        ApplyObjectFinish(*state.m_finish, storage, count);
        state.m_objectsReady = true;
        return result;
    }

    // Rebuilt: each slot starts as the default object, then the file's
    // members are converted in. The source is brought to host order first
    // by the file's own records, so converted values come out right.
    const uint8_t* defaults = runtime->getDefaultBuffer();
    if (defaults == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "initializeInstanceList",
                            "Class '%s' has no default object to complete its loaded objects",
                            runtime->getPrintableName());
        return PE_NOT_INITIALIZED;
    }
    PObjectConversionProgram moves;
    bool built = false;
    // Header classes are never rebuilt by moves.
    if (!headerClass && (result = buildMoves(state, moves, built)) != PE_NO_ERROR)
    {
        return result;
    }
    if (built)
    {
        // The moves write each slot from the file's layout, and the array data is copied after
        // them.
        moves.run(source, storage, count);
        state.m_objectsReady = true;
        if (header.m_arraysSize != 0)
        {
            std::memcpy(state.m_arrayData, source + header.m_objectsSize, header.m_arraysSize);
        }
        return PE_NO_ERROR;
    }
    // The source is the reader's own buffer, so swapping it in place is harmless.
    uint8_t* writable = const_cast<uint8_t*>(source);
    if (m_byteSwapped)
    {
        SwapFileObjects(mapping, writable, swapObjects, fileSize);
    }
    // The default object, then ever larger runs of the copies made.
    const uint64_t objectSize = runtime->m_size;
    // Example: with 5 objects, slot 0 gets the default; then runs of 1, 2 and 1 copies fill slots
    // 1, 2–3 and 4.
    if (count != 0)
    {
        std::memcpy(storage, defaults, objectSize);
    }
    for (uint64_t done = 1; done < count;)
    {
        const uint64_t now = std::min<uint64_t>(done, count - done);
        std::memcpy(storage + done * objectSize, storage, now * objectSize);
        done += now;
    }
    state.m_objectsReady = true;
    PMemberConversionInfo info;
    info.count = count;
    // Each file object spans the file's class size, and each slot spans the program's class size.
    info.sourceStride = uint32_t(fileSize);
    info.destinationStride = runtime->m_size;
    info.fromFile = 1;
    // Both pointers are shifted to the members' origins, so that the members of the file and the
    // program line up.
    mapping.convertObjects(
        info, source + mapping.getFileMemberOrigin(),
        storage + runtime->m_offsetToBaseInAllocatedBlock - runtime->m_offsetToBase);
    if (state.m_relayout)
    {
        // The children wait in the file's image for their new places.
        std::memset(storage + runtime->m_size, 0, state.m_objectExtent - runtime->m_size);
        std::memcpy(state.m_fileImage, source, header.m_objectsSize);
    }
    else if (headerClass)
    {
        // The children keep their bytes and offsets; the bytes between the
        // smaller fixed part and them are nothing's.
        std::memset(storage + runtime->m_size, 0, fileSize - runtime->m_size);
        std::memcpy(storage + fileSize, source + fileSize, header.m_objectsSize - fileSize);
    }
    // The arrays follow the objects in the file's bytes and go to their own aligned place in the
    // storage.
    if (header.m_arraysSize != 0)
    {
        std::memcpy(state.m_arrayData, source + header.m_objectsSize, header.m_arraysSize);
    }
    if (headerClass)
    {
        result = checkHeaderObjectSize(state, storage);
    }
    // The finish is applied after conversion, so it works on the converted values.
    ApplyObjectFinish(*state.m_finish, storage, count);
    return result;
}

// Only the direct path defers; converting lists are finished as they are rebuilt.
bool PClusterReaderBinary::defersFinish(const ListState& state) const
{
    return !m_converting && waitsForOnePass(state);
}

// A list waits when it has pointer or array fixups but no pointer-array fixups, holds objects, is
// of fixed size in the file and is not an import list.
bool PClusterReaderBinary::waitsForOnePass(const ListState& state) const
{
    // The user fixups read the objects of the import list (to resolve a
    // name, and to hand over slots); header objects are read for their
    // size and their children; a pointer-array fixup reads its object's
    // member.
    const PInstanceListHeader& header = state.m_header;
    return header.m_count != 0 && header.m_pointerArrayFixupCount == 0 &&
           (header.m_pointerFixupCount != 0 || header.m_arrayFixupCount != 0) &&
           !state.m_mapping->isHeaderClassInFile() &&
           !state.m_class->isTypeOf(PAssetReferenceImport::GetClassDescriptor());
}

// Reads the header object's own size and bounds it. Example: a 48-byte class given 148 bytes
// rejects 40 and 200, and accepts 120, recording 120 as m_fileObjectSize.
PResult PClusterReaderBinary::checkHeaderObjectSize(ListState& state, uint8_t* storage)
{
    // The object's own size word is outside input: it must cover its class
    // and stay inside the bytes the file gives the object. An object laid
    // out anew still counts in the file's layout, where a class that makes
    // an object without children its own fixed part is larger.
    PClassDescriptor* runtime = state.m_class;
    const uint64_t size = runtime->getObjectSize(runtime->getBaseInBlock(storage));
    uint64_t least = runtime->m_size;
    uint64_t most = state.m_header.m_objectsSize;
    if (state.m_relayout)
    {
        least = state.m_mapping->getFileSize();
        most = std::max<uint64_t>(most, runtime->m_size);
    }
    // Recorded clamped to the file's bytes before the check, so it is set even when the check
    // fails.
    state.m_fileObjectSize = std::min<uint64_t>(size, state.m_header.m_objectsSize);
    if (size < least || size > most)
    {
        PLINTH_REPORT_ERROR(kReaderUnit,
                            "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::"
                            "initializeInstanceList",
                            "Header class object '%s' claims %llu bytes but its class needs %u "
                            "and the file holds %llu",
                            runtime->getPrintableName(), static_cast<unsigned long long>(size),
                            runtime->m_size,
                            static_cast<unsigned long long>(state.m_header.m_objectsSize));
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

// Finishes a run of objects. If the class has owning arrays, the run is remembered, so that
// emptyOwningArrays can empty them before the hooks run.
PResult PClusterReaderBinary::finishObjects(const ObjectFinish& finish, uint8_t* block,
                                            uint32_t count)
{
    ApplyObjectFinish(finish, block, count);
    return finish.m_arrays.getCount() != 0 ? m_finishedRuns.add(FinishedRun{block, count, &finish})
                                           : PE_NO_ERROR;
}

// Empties the owning arrays of every list and of every run finished apart from the lists. Lists
// laid out anew pass 0 as the covered count.
void PClusterReaderBinary::emptyOwningArrays()
{
    for (const ListState& state : m_states)
    {
        if (state.m_list != nullptr && state.m_finish->m_arrays.getCount() != 0)
        {
            EmptyOwningArrays(*state.m_finish, state.m_list->m_storage, state.m_header.m_count,
                              state.m_relayout ? 0 : state.m_coveredArrays);
        }
    }
    for (const FinishedRun& run : m_finishedRuns)
    {
        EmptyOwningArrays(*run.m_finish, run.m_block, run.m_count);
    }
}

// Load-time class hooks

PResult PClusterReaderBinary::runLoadHooks()
{
    // Owning arrays are emptied and the lists marked constructed before any hook. From this point
    // on, releasePendingImports no longer touches them.
    emptyOwningArrays();
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::load";
    for (ListState& state : m_states)
    {
        if (state.m_list != nullptr)
        {
            state.m_list->m_constructed = true;
        }
    }
    // Rows run in order, so asset references and dynamic class descriptors are fixed before
    // dynamic data members. Matching is by exact descriptor, not by type.
    const PClassDescriptor* hookClasses[][2] = {
        {PAssetReference::GetClassDescriptor(), PClassDescriptorDynamic::GetClassDescriptor()},
        {PClassDataMemberDynamic::GetClassDescriptor(), nullptr},
    };
    for (const auto& classes : hookClasses)
    {
        for (ListState& state : m_states)
        {
            PInstanceList* list = state.m_list;
            if (list == nullptr ||
                (list->m_classDescriptor != classes[0] && list->m_classDescriptor != classes[1]))
            {
                continue;
            }
            const PResult result = list->m_classDescriptor->FixInstancesAfterLoading(list);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }
    // A dynamic class that the file also stores as an object replaces the one
    // made for its lists.
    for (ListState& state : m_states)
    {
        PInstanceList* list = state.m_list;
        if (list == nullptr || !state.m_mapping->isDynamicInFile())
        {
            continue;
        }
        PClassDescriptor* stored = m_cluster->findClass(state.m_mapping->m_name);
        PClassDescriptor* current = list->m_classDescriptor;
        if (stored == nullptr || stored == current)
        {
            continue;
        }
        // The objects are already laid out by the current class, so the stored one must agree in
        // size and alignment.
        if (stored->m_size != current->m_size || stored->m_alignment != current->m_alignment)
        {
            PLINTH_REPORT_ERROR(
                kReaderUnit, kFunction,
                "Instance list of '%s' cannot take the stored class: it lays its "
                "objects out in %u bytes aligned to %u, the list in %u aligned to %u",
                current->getPrintableName(), stored->m_size, stored->m_alignment, current->m_size,
                current->m_alignment);
            return PE_CORRUPT_DATA;
        }
        // The file's default image for the class is merged into the stored dynamic class.
        if (state.m_mapping->m_defaultImage != nullptr && stored->isDynamic())
        {
            static_cast<PClassDescriptorDynamic*>(stored)->mergeDefaultValues(
                state.m_mapping->m_defaultImage, state.m_mapping->getFileSize());
        }
        list->m_classDescriptor = stored;
    }
    return PE_NO_ERROR;
}

// The header through the file's own description of it.
PResult FixupHeader(PNamespaceMapping& mapping, uint32_t headerSize, PClusterHeader& header,
                    const PArray<uint8_t, 16>& oversizedHeader, bool byteSwapped)
{
    // Brings a header read in the file's layout into the program's PClusterHeader through the
    // file's description of the header class, then checks the platform ID.
    constexpr const char* kFunction = "Plinth::PSerialization::PBinary::FixupHeader";
    PClassDescriptorMapping* headerMapping =
        mapping.findClassMapping(PClusterHeader::GetClassDescriptor());
    if (headerMapping == nullptr)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "Class description for the header mapping was missing from the loaded "
                            "file. Unable to check validity of header.");
        return PE_NOT_FOUND;
    }
    // A header whose size disagrees with its own description cannot be converted.
    if (headerMapping->getFileSize() != headerSize)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "File header corrupt: the header is %u bytes but its class describes "
                            "%u",
                            headerSize, headerMapping->getFileSize());
        return PE_CORRUPT_DATA;
    }
    if (headerMapping->m_differenceFlags != 0)
    {
        // Converted from the file's order and layout: swapped by the file's
        // own records first, so converted and defaulted fields come out right.
        uint8_t copy[kHeaderSize];
        const uint8_t* source = copy;
        PArray<uint8_t, 16> oversized;
        // A header no larger than the program's is converted from a full-size copy of the header
        // struct.
        if (headerSize <= kHeaderSize)
        {
            if (headerSize == kHeaderSize && byteSwapped)
            {
                SwapHeader(header);
            }
            std::memcpy(copy, static_cast<const void*>(&header), kHeaderSize);
        }
        else
        {
            // Copied so the swap below leaves the caller's bytes alone; a copy whose count differs
            // from headerSize is taken as a failed copy.
            oversized = oversizedHeader;
            if (oversized.getCount() != headerSize)
            {
                return PE_OUT_OF_MEMORY;
            }
            source = oversized.getElements();
        }
        uint8_t* writable = const_cast<uint8_t*>(source);
        if (byteSwapped)
        {
            SwapFileObject(*headerMapping, writable + headerMapping->getFileMemberOrigin(),
                           writable, writable + headerSize);
        }
        // Converted into a fresh header and then assigned whole, so the source is never read while
        // it is being overwritten.
        PClusterHeader converted;
        PMemberConversionInfo info;
        info.count = 1;
        info.sourceStride = headerSize;
        info.destinationStride = kHeaderSize;
        info.fromFile = 1;
        headerMapping->convertObjects(info, source + headerMapping->getFileMemberOrigin(),
                                      reinterpret_cast<uint8_t*>(&converted));
        header = converted;
    }
    if (header.m_platformID != kPlatformIDGL)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "The specified file does not have the correct platform ID for this "
                            "platform. Found: 0x%08x. Expected 0x%8x",
                            header.m_platformID, kPlatformIDGL);
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

}  // namespace PInternal

// Checks the preconditions, reads and checks the header and namespace, maps the classes, and then
// lets the platform loader allocate. It reads the objects with a PClusterReaderBinary and finally
// lets the platform loader read its data from the same stream.
PResult loadCluster(PStreamReader& file, PCluster* cluster)
{
    constexpr const char* kFunction = "Plinth::PSerialization::PBinary::loadCluster";
    if (!PUtilitySerialization::IsRegistered())
    {
        PLINTH_REPORT_ERROR(
            kReaderUnit, kFunction,
            "The serialization utility has not been registered. This means that the "
            "file may not be able to be loaded if the header format changes. You "
            "need to ensure that the application calls "
            "'PUtility::registerUtility(PSerialization::s_utilitySerialization)'.");
        return PE_NOT_INITIALIZED;
    }
    if (cluster == nullptr)
    {
        return PE_NULL_POINTER;
    }
    if (!file.isOpen())
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction, "The stream reader is not open. (For '%s')",
                            file.getPrintableName("unset name"));
        return PE_ACCESS_DENIED;
    }
    // Every later read, the platform data included, goes through this wrapper.
    PStreamReaderAhead stream(file);
    PClusterHeader header;
    PNamespaceBytes namespaceBytes;
    PArray<uint8_t, 16> oversizedHeader;
    bool byteSwapped = false;
    uint32_t headerSize = 0;
    PResult result =
        GetHeader(header, stream, namespaceBytes, oversizedHeader, byteSwapped, headerSize);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    if (!CheckNamespaceBlock(namespaceBytes.getElements(), namespaceBytes.getCount()))
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction, "The file header appears to be invalid");
        return PE_CORRUPT_DATA;
    }
    // A fixed array of elements of no size would make every walk over its
    // elements run for as many steps as the file likes.
    const PPackedNamespaceView view(namespaceBytes.getElements());
    for (uint32_t i = 0; i < view.getMemberCount(); ++i)
    {
        const PPackedMember member = view.getMember(i);
        if (member.m_elementSize == 0 && member.m_elementCount > 1)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "The packed namespace is corrupt: member %u repeats %u elements of "
                                "no size",
                                i, member.m_elementCount);
            return PE_CORRUPT_DATA;
        }
    }
    // Missing types are always reported: no "Generic" platform is registered.
    PNamespaceMapping mapping;
    // The mapping is built against the global namespace, and the header is fixed before its sizes
    // are checked against the stream. The classes the program lacks are made in the cluster last.
    if ((result = mapping.initialize(namespaceBytes.getElements(), namespaceBytes.getCount(),
                                     PNamespace::GetGlobalNamespace(), true, byteSwapped)) !=
            PE_NO_ERROR ||
        (result = FixupHeader(mapping, headerSize, header, oversizedHeader, byteSwapped)) !=
            PE_NO_ERROR ||
        (result = CheckFileLayout(header, headerSize, stream.getSize())) != PE_NO_ERROR ||
        (result = CheckLargestTextureImage(header, headerSize, stream.getSize())) != PE_NO_ERROR ||
        (result = mapping.allocateMissingClassDescriptors(cluster, true, true)) != PE_NO_ERROR)
    {
        return result;
    }
    // Cleared so the cluster is not marked as resolved or fixed while its objects are replaced.
    cluster->m_flags &=
        ~uint32_t(PCLUSTER_FLAG_ASSET_REFERENCES_RESOLVED | PCLUSTER_FLAG_INSTANCES_FIXED);

    PPlatformDataLoader* platform = g_platformDataLoader;
    const bool hasPlatformData = header.m_indexBufferSize != 0 || header.m_vertexBufferSize != 0 ||
                                 header.m_maxTextureBufferSize != 0;
    if (platform == nullptr && hasPlatformData)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "File '%s' carries platform data (%u index bytes, %u vertex bytes, "
                            "texture images through %u bytes) but no platform loader is installed",
                            stream.getPrintableName("UNSET"), header.m_indexBufferSize,
                            header.m_vertexBufferSize, header.m_maxTextureBufferSize);
        return PE_UNSUPPORTED;
    }
    // Platform storage is allocated before the objects are read; on failure, the loader unmaps
    // what it set up.
    if (platform != nullptr &&
        (result = platform->allocateDataForPlatform(cluster, header)) != PE_NO_ERROR)
    {
        platform->unmapData();
        return result;
    }
    {
        // Scoped so the reader and its finish records are gone before the platform data is read.
        PClusterReaderBinary reader(cluster, stream, mapping, header, byteSwapped);
        result = reader.load();
    }
    if (result == PE_NO_ERROR && platform != nullptr)
    {
        // Reads from where the object data ended, and only after the objects loaded.
        result = platform->readDataForPlatform(stream, cluster);
    }
    if (platform != nullptr)
    {
        // Unmapped once the platform loader is done, whether loading succeeded or not.
        platform->unmapData();
    }
    return result;
}

}  // namespace Plinth::PSerialization::PBinary
