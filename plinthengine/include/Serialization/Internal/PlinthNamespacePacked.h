// The packed namespace of a binary asset file: the description of every type,
// class and member layout that the file's writer used. A block header, then T
// type-name offsets, C class records, M member records, the string table and
// the default data. All words unsigned 32-bit in the file's byte order until
// SwapNamespaceBlock has run.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

constexpr uint32_t kNamespaceMarker = 0x01020304u;

// 32 bytes.
struct PPackedNamespaceHeader
{
    uint32_t m_marker;           // 0: kNamespaceMarker
    uint32_t m_blockSize;        // 4: 32 + 4T + 36C + 24M + strings + default data
    uint32_t m_typeCount;        // 8: T
    uint32_t m_classCount;       // 12: C
    uint32_t m_memberCount;      // 16: M
    uint32_t m_stringTableSize;  // 20
    uint32_t m_reserved;         // 24: not read
    uint32_t m_defaultDataSize;  // 28
};
static_assert(sizeof(PPackedNamespaceHeader) == 32);

// Class flags (PPackedClass::m_flags).
constexpr uint32_t kPackedClassDynamic = 0x1;
// Variably sized: one object per list, followed by children.
constexpr uint32_t kPackedClassHeader = 0x4;

// 36 bytes. Class IDs count from 1 in table order.
struct PPackedClass
{
    uint32_t m_parentID;                      // 0: 0 for none
    uint32_t m_sizeAndAlignment;              // 4: size in bits 0-27, log2 alignment in 28-31
    uint32_t m_nameOffset;                    // 8: into the string table
    uint32_t m_memberCount;                   // 12: members of class 1 come first, then 2, ...
    uint32_t m_offsetFromParent;              // 16: where the parent's part lies
    uint32_t m_offsetToBase;                  // 20
    uint32_t m_offsetToBaseInAllocatedBlock;  // 24
    uint32_t m_flags;                         // 28
    uint32_t m_defaultImageOffset;            // 32: 1-based into the default data, 0: none

    uint32_t getSize() const { return m_sizeAndAlignment & 0x0FFFFFFFu; }
    uint32_t getAlignment() const { return 1u << (m_sizeAndAlignment >> 28); }
};
static_assert(sizeof(PPackedClass) == 36);

// Member flags as the runtime data members carry them; bit 1 a pointer.
constexpr uint32_t kPackedMemberPointer = 0x2;

// 24 bytes.
struct PPackedMember
{
    uint32_t m_nameOffset;    // 0
    uint32_t m_typeIndex;     // 4: below T a type name, T + k class ID k
    uint32_t m_offset;        // 8: in the object, writer's layout
    uint32_t m_elementSize;   // 12
    uint32_t m_flags;         // 16
    uint32_t m_elementCount;  // 20: fixed arrays; 0 or 1 otherwise
};
static_assert(sizeof(PPackedMember) == 24);

// Bytes the block header's counts call for, without overflow.
uint64_t ComputeNamespaceBlockSize(const PPackedNamespaceHeader& header);

// The block's header in host order (block: at least 32 bytes).
PPackedNamespaceHeader ReadNamespaceHeader(const uint8_t* block);

// The block check: at least a header's bytes, the marker, the size word equal
// to what the counts call for, and no more than the available bytes.
bool CheckNamespaceBlock(const uint8_t* block, uint32_t available);

// Swaps a block of the other byte order into host order: the eight header
// words, then, when the counts fit in the available bytes, the type-name
// offsets, the class records (nine words each) and the member records (six
// words each); strings and default data stay as they are. False when the
// block is shorter than its header or its counts reach past the available
// bytes; the records are then left unswapped and CheckNamespaceBlock fails.
bool SwapNamespaceBlock(uint8_t* block, uint32_t available);

// Checks what a checked block in host order says: every name offset lies in
// the string table and its name is terminated there; every parent ID names a
// class and no class is its own ancestor; the classes' member counts add up
// to M; every member's type index names a type or a class; every member's
// bytes lie inside its class; every default image lies inside the default
// data. 0, PE_CORRUPT_DATA after a report, or PE_OUT_OF_MEMORY.
PResult ValidateNamespaceBlock(const uint8_t* block);

// Read access to a checked block in host order. The records are copied out,
// so the block needs no particular alignment.
class PPackedNamespaceView
{
public:
    explicit PPackedNamespaceView(const uint8_t* block);

    const PPackedNamespaceHeader& getHeader() const { return m_header; }
    uint32_t getTypeCount() const { return m_header.m_typeCount; }
    uint32_t getClassCount() const { return m_header.m_classCount; }
    uint32_t getMemberCount() const { return m_header.m_memberCount; }

    uint32_t getTypeNameOffset(uint32_t typeIndex) const;
    // classID from 1 to C.
    PPackedClass getClass(uint32_t classID) const;
    // index from 0 to M - 1, over all classes.
    PPackedMember getMember(uint32_t index) const;
    // The name at an offset of the string table (validated blocks only).
    const char* getString(uint32_t offset) const;
    const uint8_t* getDefaultData() const;

    // The class ID a type index selects (T + k gives k), or 0 for a type name
    // or an index outside the block.
    uint32_t getClassIDOfType(uint32_t typeIndex) const;

    uint32_t getTypeNamesStart() const { return 32; }
    uint32_t getClassesStart() const { return m_classesStart; }
    uint32_t getMembersStart() const { return m_membersStart; }
    uint32_t getStringsStart() const { return m_stringsStart; }
    uint32_t getDefaultDataStart() const { return m_defaultDataStart; }

private:
    const uint8_t* m_block;
    PPackedNamespaceHeader m_header;
    uint32_t m_classesStart;
    uint32_t m_membersStart;
    uint32_t m_stringsStart;
    uint32_t m_defaultDataStart;
};

}  // namespace Plinth::PSerialization::PBinary::PInternal
