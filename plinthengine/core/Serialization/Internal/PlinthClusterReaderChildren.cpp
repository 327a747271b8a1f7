// The children of header classes: the objects that a variably sized class
// keeps after its own data, converted, moved up behind it when its class lets
// them, swapped and completed like the objects of a list.
#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthClusterReader.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "Serialization/PlinthStreamReader.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// The descriptor flag of a header class whose children may be packed anew
// behind its own data when their layouts changed.
constexpr uint32_t kClassFlagRepackChildren = 0x10;

}  // namespace

// Reads the per-object child counts and the child records that follow the header-class data in the
// stream, byte-swaps and validates them, then hands each header-class list its own slice of the
// records.
PResult PClusterReaderBinary::loadAndFixHeaderClasses()
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::loadAndFixHeaderClasses";
    const uint32_t objectCount = m_header.m_headerClassInstanceCount;
    const uint32_t childCount = m_header.m_headerClassChildCount;
    PArray<uint32_t> counts;
    PArray<PHeaderClassChild> children;
    // Both arrays must be fully sized before the stream reads below, because those reads fill them
    // in place.
    if (counts.resize(objectCount) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "Failed to allocate header class count storage");
        return PE_OUT_OF_MEMORY;
    }
    if (children.resize(childCount) != PE_NO_ERROR)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "Failed to allocate header class children storage");
        return PE_OUT_OF_MEMORY;
    }
    PResult result;
    // Each count is a 32-bit word, hence four bytes per object.
    if (objectCount != 0 &&
        (result = m_stream.getWithCheck(counts.getElements(), objectCount * 4)) != PE_NO_ERROR)
    {
        return result;
    }
    if (childCount != 0 && (result = m_stream.getWithCheck(
                                children.getElements(),
                                childCount * uint32_t(sizeof(PHeaderClassChild)))) != PE_NO_ERROR)
    {
        return result;
    }
    // Every child record is swapped as a sequence of 32-bit words, so its fields must all be
    // word-sized for this to give correct values.
    if (m_byteSwapped)
    {
        SwapWords(counts.getElements(), objectCount);
        SwapWords(children.getElements(), uint64_t(childCount) * (sizeof(PHeaderClassChild) / 4));
    }
    // Validation runs on the swapped values, before any record is used to move bytes inside an
    // object.
    result =
        ValidateHeaderClassChildren(m_header, m_listHeaders.getElements(), counts.getElements(),
                                    children.getElements(), m_mapping.getBlock());
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The counts belong to the header objects in list order, whether or not
    // the program knows their class.
    uint32_t object = 0;
    uint64_t child = 0;
    for (ListState& state : m_states)
    {
        // Only lists whose class is a header class in the file and which hold objects consume a
        // count, so the counts line up with those lists alone.
        if (!state.m_mapping->isHeaderClassInFile() || state.m_header.m_count == 0 ||
            object >= objectCount)
        {
            continue;
        }
        const uint32_t runs = counts[object++];
        // An object laid out anew takes its children from its own description
        // of them, not from these records.
        if (state.m_list != nullptr && !state.m_relayout &&
            (result = fixHeaderClassChildren(state, children.getElements() + child, runs)) !=
                PE_NO_ERROR)
        {
            return result;
        }
        // The offset advances even when the list is skipped. For example, with counts 2 and 3 and
        // a first list that is laid out anew, the second list still starts at record 2.
        child += runs;
    }
    return PE_NO_ERROR;
}

// Moves, converts, byte-swaps and finishes the children stored in one header object's bytes. A
// first pass checks that every child type resolves and that no child grew, and a second pass
// places each run.
PResult PClusterReaderBinary::fixHeaderClassChildren(ListState& state,
                                                     const PHeaderClassChild* children,
                                                     uint32_t count)
{
    constexpr const char* kFunction =
        "Plinth::PSerialization::PBinary::PInternal::PClusterReaderBinary::loadAndFixHeaderClasses";
    PClassDescriptor* headerClass = state.m_class;
    uint8_t* object = state.m_list->m_storage;
    uint8_t* const objectEnd = object + state.m_header.m_objectsSize;
    bool grew = false;
    // The header class's own differences also count towards deciding whether children are
    // repacked.
    bool changed = (state.m_mapping->m_differenceFlags | state.m_mapping->m_recursiveFlags) != 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PTypeMapping* typeMapping = nullptr;
        PClassDescriptorMapping* classMapping = nullptr;
        m_mapping.findType(children[i].m_typeID, &typeMapping, &classMapping);
        // A child whose type does not map is fatal only when it has no class mapping at all. A
        // class mapping without a mapped type is passed over here unless the run is flagged to
        // skip.
        if (GetMappedType(typeMapping, classMapping) == nullptr &&
            (classMapping == nullptr || (children[i].m_flags & 0xFF & kChildSkip) == 0))
        {
            if (classMapping != nullptr)
            {
                continue;
            }
            PLINTH_REPORT_ERROR(
                kReaderUnit, kFunction,
                "Unable to find runtime type %d when fixing child objects of header "
                "classes",
                int(children[i].m_typeID));
            return PE_NOT_FOUND;
        }
        if (classMapping != nullptr && classMapping->m_runtimeClass != nullptr)
        {
            const uint32_t runtimeSize = classMapping->m_runtimeClass->m_size;
            // Children are rebuilt inside the header object's existing bytes, so any runtime class
            // larger than its file form leaves no room. This is only recorded here so that every
            // such class is warned about before failing.
            if (runtimeSize > classMapping->getFileSize())
            {
                Print(PRINT_WARNING,
                      "Class '%s' is larger at runtime than stored in the file (%d vs %d bytes)\n",
                      classMapping->m_runtimeClass->getPrintableName(), int(runtimeSize),
                      int(classMapping->getFileSize()));
                grew = true;
            }
            changed |= (classMapping->m_differenceFlags | classMapping->m_recursiveFlags) != 0;
        }
    }
    if (grew)
    {
        PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                            "The runtime versions of this header class and its children is larger "
                            "than the offline version so there is insufficient space for fixup");
        return PE_UNKNOWN_ERROR;
    }
    // Repacking needs both a layout change somewhere and the header class's permission, because it
    // moves children away from their file offsets.
    const bool repack = changed && (headerClass->m_descriptorFlags & kClassFlagRepackChildren) != 0;
    // Repacked children are laid out one run after another, starting right after the header
    // class's own data.
    uint8_t* cursor = object + headerClass->m_size;
    PArray<uint8_t, 16> temporary;
    for (uint32_t i = 0; i < count; ++i)
    {
        const PHeaderClassChild& run = children[i];
        // Skipped runs are left exactly where they are in the file, with no move, swap or finish.
        if ((run.m_flags & 0xFF & kChildSkip) != 0)
        {
            continue;
        }
        const PTypeMapping* typeMapping = nullptr;
        PClassDescriptorMapping* classMapping = nullptr;
        m_mapping.findType(run.m_typeID, &typeMapping, &classMapping);
        PClassDescriptor* childClass =
            classMapping != nullptr ? classMapping->m_runtimeClass : nullptr;
        if (classMapping != nullptr && childClass == nullptr)
        {
            Print(PRINT_WARNING,
                  "Skipping fix up of header class child object '%s' since there is no runtime "
                  "version\n",
                  PrintableName(classMapping->m_name));
            continue;
        }
        // Children of a class or of a plain type: their sizes in the file and
        // here, and where they go.
        const PType* type = childClass != nullptr ? childClass : typeMapping->type;
        const uint64_t fileSize =
            childClass != nullptr ? classMapping->getFileSize() : type->m_size;
        const uint64_t runtimeSize = type->m_size;
        const uint64_t alignment = type->m_alignment != 0 ? type->m_alignment : 1;
        uint8_t* source = object + run.m_offset;
        // When repacking, each run goes at the next aligned address past the previous one. With a
        // 24-byte header and alignment 16, the first run lands at offset 32 if the object itself
        // is 16-aligned.
        uint8_t* place = repack ? AlignPointer(cursor, alignment) : source;
        // Both the source range and the destination range must lie inside this header object's
        // bytes, and the destination must suit the child's alignment, before any byte is written.
        if (fileSize == 0 || runtimeSize == 0 ||
            !IsInside(source, uint64_t(run.m_count) * fileSize, object, objectEnd) ||
            !IsInside(place, uint64_t(run.m_count) * runtimeSize, object, objectEnd) ||
            !IsAligned(place, alignment))
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "Children of '%s' reach past the bytes of their header object or "
                                "are not aligned for their class",
                                headerClass->getPrintableName());
            return PE_CORRUPT_DATA;
        }
        if (repack)
        {
            // The cursor moves past the run's runtime footprint, not its file footprint.
            cursor = place + uint64_t(run.m_count) * runtimeSize;
        }
        if (childClass == nullptr)
        {
            if (place != source)
            {
                // memmove is used because the source and destination ranges may overlap inside the
                // same object.
                std::memmove(place, source, uint64_t(run.m_count) * runtimeSize);
            }
            if (m_byteSwapped)
            {
                typeMapping->type->endianSwapArray(place, run.m_count, true);
            }
            continue;
        }
        const ObjectFinish* finish = nullptr;
        PResult result = getFinish(childClass, finish);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        // Converted children start as copies of the class's default object, so members missing
        // from the file keep their default values.
        const uint8_t* defaults = childClass->getDefaultBuffer();
        const bool convert =
            (classMapping->m_differenceFlags | classMapping->m_recursiveFlags) != 0;
        if (convert && defaults == nullptr)
        {
            PLINTH_REPORT_ERROR(kReaderUnit, kFunction,
                                "Class '%s' has no default object to complete its loaded objects",
                                childClass->getPrintableName());
            return PE_NOT_INITIALIZED;
        }
        if (convert)
        {
            // The scratch buffer is reused across runs and only grows when a run's file size
            // exceeds it.
            if (temporary.getCount() < fileSize &&
                (result = temporary.resize(uint32_t(fileSize))) != PE_NO_ERROR)
            {
                return result;
            }
            PMemberConversionInfo info;
            info.count = 1;
            info.sourceStride = uint32_t(fileSize);
            info.destinationStride = uint32_t(runtimeSize);
            info.fromFile = 1;
            // One at a time through a copy: a child may be rebuilt over the
            // bytes it came from.
            for (uint32_t c = 0; c < run.m_count; ++c)
            {
                uint8_t* copy = temporary.getElements();
                std::memcpy(copy, source + uint64_t(c) * fileSize, fileSize);
                if (m_byteSwapped)
                {
                    // Swapping happens on the copy, so the file bytes of later children stay
                    // untouched until their own turn.
                    SwapFileObject(*classMapping, copy + classMapping->getFileMemberOrigin(), copy,
                                   copy + fileSize);
                }
                uint8_t* target = place + uint64_t(c) * runtimeSize;
                std::memcpy(target, defaults, runtimeSize);
                // The destination is shifted from the object's start to where its base members
                // begin within the allocated block.
                classMapping->convertObjects(info, copy + classMapping->getFileMemberOrigin(),
                                             target + childClass->m_offsetToBaseInAllocatedBlock -
                                                 childClass->m_offsetToBase);
            }
        }
        else
        {
            if (place != source)
            {
                std::memmove(place, source, uint64_t(run.m_count) * fileSize);
            }
            // Unconverted children are swapped in their final place after the move, one object at
            // a time.
            for (uint32_t c = 0; m_byteSwapped && c < run.m_count; ++c)
            {
                uint8_t* child = place + uint64_t(c) * runtimeSize;
                SwapFileObject(*classMapping, child + classMapping->getFileMemberOrigin(), child,
                               child + runtimeSize);
            }
        }
        // Finishing runs on the children in their final place, after every move, conversion and
        // swap is done.
        if ((result = finishObjects(*finish, place, run.m_count)) != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
