/*
 * Reads, byte-swaps and checks a packed namespace block: a header, then one name-offset word per
 * type, the class records, the member records, a string table and the default object data, back to
 * back in that order. The header is read as it stands, so a block in the other byte order goes
 * through SwapNamespaceBlock first. CheckNamespaceBlock confirms the marker and that the section
 * sizes add up to a size word that fits the buffer. ValidateNamespaceBlock then checks every
 * offset, parent, type index and member extent, because the view's accessors do no bounds checks
 * of their own. Class IDs start at 1, with 0 meaning no parent.
 */
#include "Serialization/Internal/PlinthNamespacePacked.h"

#include <cstring>

#include "PlinthArray.h"
#include "PlinthError.h"
#include "Serialization/Internal/PlinthClusterFormat.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

constexpr const char* kUnit = "Serialization\\Internal\\PlinthNamespacePacked";
constexpr const char* kValidateFunction =
    "Plinth::PSerialization::PBinary::PInternal::ValidateNamespaceBlock";

constexpr uint32_t kHeaderBytes = sizeof(PPackedNamespaceHeader);
// Swapping treats each record as whole 32-bit words, sizeof divided by four.
constexpr uint32_t kClassWords = sizeof(PPackedClass) / 4;
constexpr uint32_t kMemberWords = sizeof(PPackedMember) / 4;

// memcpy reads a record at any byte position, so an unaligned record in the block needs no special
// handling.
template <typename Record>
Record ReadRecord(const uint8_t* at)
{
    Record record;
    std::memcpy(&record, at, sizeof(Record));
    return record;
}

}  // namespace

// Summed in 64 bits so that huge counts cannot wrap around to a total that happens to match a
// forged size word.
uint64_t ComputeNamespaceBlockSize(const PPackedNamespaceHeader& header)
{
    return uint64_t(kHeaderBytes) + 4 * uint64_t(header.m_typeCount) +
           sizeof(PPackedClass) * uint64_t(header.m_classCount) +
           sizeof(PPackedMember) * uint64_t(header.m_memberCount) + header.m_stringTableSize +
           header.m_defaultDataSize;
}

PPackedNamespaceHeader ReadNamespaceHeader(const uint8_t* block)
{
    return ReadRecord<PPackedNamespaceHeader>(block);
}

bool CheckNamespaceBlock(const uint8_t* block, uint32_t available)
{
    // Too few bytes for a header means the header is never read.
    if (block == nullptr || available < kHeaderBytes)
    {
        return false;
    }
    const PPackedNamespaceHeader header = ReadNamespaceHeader(block);
    return header.m_marker == kNamespaceMarker &&
           ComputeNamespaceBlockSize(header) == header.m_blockSize &&
           header.m_blockSize <= available;
}

bool SwapNamespaceBlock(uint8_t* block, uint32_t available)
{
    if (block == nullptr || available < kHeaderBytes)
    {
        return false;
    }
    // The header is swapped first, because the counts that bound the later swaps come from it.
    SwapWords(block, kHeaderBytes / 4);
    const PPackedNamespaceHeader header = ReadNamespaceHeader(block);
    // The records are swapped only where the counts say they are, and only
    // when all of them lie inside the bytes there are.
    const uint64_t recordsEnd = uint64_t(kHeaderBytes) + 4 * uint64_t(header.m_typeCount) +
                                sizeof(PPackedClass) * uint64_t(header.m_classCount) +
                                sizeof(PPackedMember) * uint64_t(header.m_memberCount);
    // On refusal the header has already been swapped and the records have not.
    if (recordsEnd > available)
    {
        return false;
    }
    uint8_t* at = block + kHeaderBytes;
    SwapWords(at, header.m_typeCount);
    at += 4 * uint64_t(header.m_typeCount);
    SwapWords(at, uint64_t(header.m_classCount) * kClassWords);
    at += sizeof(PPackedClass) * uint64_t(header.m_classCount);
    SwapWords(at, uint64_t(header.m_memberCount) * kMemberWords);
    return true;
}

// PPackedNamespaceView

PPackedNamespaceView::PPackedNamespaceView(const uint8_t* block)
    : m_block(block), m_header(ReadNamespaceHeader(block))
{
    // 32-bit sums stay in range once CheckNamespaceBlock has bounded the whole block by a 32-bit
    // size.
    m_classesStart = kHeaderBytes + 4 * m_header.m_typeCount;
    m_membersStart = m_classesStart + uint32_t(sizeof(PPackedClass)) * m_header.m_classCount;
    m_stringsStart = m_membersStart + uint32_t(sizeof(PPackedMember)) * m_header.m_memberCount;
    m_defaultDataStart = m_stringsStart + m_header.m_stringTableSize;
}

uint32_t PPackedNamespaceView::getTypeNameOffset(uint32_t typeIndex) const
{
    return ReadRecord<uint32_t>(m_block + kHeaderBytes + 4 * typeIndex);
}

// classID is 1-based; 0 would read the bytes just before the class table.
PPackedClass PPackedNamespaceView::getClass(uint32_t classID) const
{
    return ReadRecord<PPackedClass>(m_block + m_classesStart +
                                    sizeof(PPackedClass) * (classID - 1));
}

PPackedMember PPackedNamespaceView::getMember(uint32_t index) const
{
    return ReadRecord<PPackedMember>(m_block + m_membersStart + sizeof(PPackedMember) * index);
}

const char* PPackedNamespaceView::getString(uint32_t offset) const
{
    // Unchecked: the offset must have passed the string-table check in ValidateNamespaceBlock.
    return reinterpret_cast<const char*>(m_block + m_stringsStart + offset);
}

const uint8_t* PPackedNamespaceView::getDefaultData() const
{
    return m_block + m_defaultDataStart;
}

uint32_t PPackedNamespaceView::getClassIDOfType(uint32_t typeIndex) const
{
    // Indices past the type count name classes. With 3 types, index 5 gives class 2, while index 3
    // and indices 0 to 2 give 0, meaning not a class.
    const uint64_t classID = uint64_t(typeIndex) - m_header.m_typeCount;
    return typeIndex > m_header.m_typeCount && classID <= m_header.m_classCount ? uint32_t(classID)
                                                                                : 0;
}

// Validation

PResult ValidateNamespaceBlock(const uint8_t* block)
{
    const PPackedNamespaceView view(block);
    const PPackedNamespaceHeader& header = view.getHeader();
    const uint32_t typeCount = header.m_typeCount;
    const uint32_t classCount = header.m_classCount;

    // A name is terminated inside the table exactly when a zero byte follows
    // its offset there: offsets up to the table's last zero are good.
    const uint8_t* strings = block + view.getStringsStart();
    // Only the last zero byte matters, since any earlier offset reaches it or an earlier zero. For
    // a 4-byte table "ab\0c", lastZero is 2, so offsets 0 to 2 are good and 3 is not. An empty
    // table leaves -1, which makes every name bad.
    int64_t lastZero = -1;
    for (int64_t i = int64_t(header.m_stringTableSize) - 1; i >= 0; --i)
    {
        if (strings[i] == 0)
        {
            lastZero = i;
            break;
        }
    }
    auto nameIsGood = [lastZero](uint32_t offset) { return int64_t(offset) <= lastZero; };

    for (uint32_t i = 0; i < typeCount; ++i)
    {
        if (!nameIsGood(view.getTypeNameOffset(i)))
        {
            PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                "The packed namespace is corrupt: the name of type %u lies outside "
                                "its string table",
                                i);
            return PE_CORRUPT_DATA;
        }
    }

    uint64_t memberTotal = 0;
    for (uint32_t id = 1; id <= classCount; ++id)
    {
        const PPackedClass record = view.getClass(id);
        if (!nameIsGood(record.m_nameOffset))
        {
            PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                "The packed namespace is corrupt: the name of class %u lies "
                                "outside its string table",
                                id);
            return PE_CORRUPT_DATA;
        }
        // Parent 0 means no parent. A class naming itself is allowed here and caught by the chain
        // walk below.
        if (record.m_parentID > classCount)
        {
            PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                "The packed namespace is corrupt: class '%s' names parent %u of "
                                "%u classes",
                                view.getString(record.m_nameOffset), record.m_parentID, classCount);
            return PE_CORRUPT_DATA;
        }
        // The image offset is 1-based, with 0 meaning no image; an image of the class's size must
        // end within the default data.
        if (record.m_defaultImageOffset != 0 &&
            uint64_t(record.m_defaultImageOffset) - 1 + record.getSize() > header.m_defaultDataSize)
        {
            PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                "The packed namespace is corrupt: the default object of class "
                                "'%s' lies outside the default data",
                                view.getString(record.m_nameOffset));
            return PE_CORRUPT_DATA;
        }
        memberTotal += record.m_memberCount;
    }
    // Each class owns the next m_memberCount consecutive member records. The counts must add up
    // exactly so that every class's slice lies inside the member table.
    if (memberTotal != header.m_memberCount)
    {
        PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                            "The packed namespace is corrupt: its classes own %llu members, the "
                            "member table holds %u",
                            static_cast<unsigned long long>(memberTotal), header.m_memberCount);
        return PE_CORRUPT_DATA;
    }

    // Parent chains: 0 not seen, 1 on the walk in progress, 2 known to end.
    PArray<uint8_t, 1> states;
    if (states.resize(classCount + 1) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    std::memset(states.getElements(), 0, classCount + 1);
    // Slot 0 stands for "no parent" and counts as an ended chain.
    states[0] = 2;
    for (uint32_t id = 1; id <= classCount; ++id)
    {
        uint32_t walk = id;
        // Every earlier walk leaves only 0s and 2s, so meeting a 1 means this walk came back on
        // itself. For parents 1→2→1, the walk marks 1 and 2, then meets 1 again.
        while (states[walk] == 0)
        {
            states[walk] = 1;
            walk = view.getClass(walk).m_parentID;
        }
        if (states[walk] == 1)
        {
            PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                "The packed namespace is corrupt: class '%s' is its own ancestor",
                                view.getString(view.getClass(walk).m_nameOffset));
            return PE_CORRUPT_DATA;
        }
        // Marks the chain just walked as known to end, stopping at the first class already marked
        // 2.
        for (walk = id; states[walk] == 1; walk = view.getClass(walk).m_parentID)
        {
            states[walk] = 2;
        }
    }

    // Runs across all classes in ID order, matching the consecutive slices checked above.
    uint32_t member = 0;
    for (uint32_t id = 1; id <= classCount; ++id)
    {
        const PPackedClass record = view.getClass(id);
        for (uint32_t i = 0; i < record.m_memberCount; ++i, ++member)
        {
            const PPackedMember field = view.getMember(member);
            const char* className = view.getString(record.m_nameOffset);
            if (!nameIsGood(field.m_nameOffset))
            {
                PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                    "The packed namespace is corrupt: the name of member %u of "
                                    "class '%s' lies outside its string table",
                                    i, className);
                return PE_CORRUPT_DATA;
            }
            const char* name = view.getString(field.m_nameOffset);
            // Below the type count an index is a type; otherwise it must name a class, so an index
            // equal to the type count is refused.
            if (field.m_typeIndex >= typeCount && view.getClassIDOfType(field.m_typeIndex) == 0)
            {
                PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                    "The packed namespace is corrupt: member '%s::%s' has type "
                                    "index %u of %u types and %u classes",
                                    className, name, field.m_typeIndex, typeCount, classCount);
                return PE_CORRUPT_DATA;
            }
            // An element count of 0 or 1 takes one element's bytes; the end is computed in 64 bits
            // so the product cannot wrap.
            const uint64_t elements = field.m_elementCount > 1 ? field.m_elementCount : 1;
            const uint64_t end = uint64_t(field.m_offset) + elements * field.m_elementSize;
            if (end > record.getSize())
            {
                PLINTH_REPORT_ERROR(kUnit, kValidateFunction,
                                    "The packed namespace is corrupt: member '%s::%s' covers bytes "
                                    "%u to %llu of a class of %u bytes",
                                    className, name, field.m_offset,
                                    static_cast<unsigned long long>(end), record.getSize());
                return PE_CORRUPT_DATA;
            }
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
