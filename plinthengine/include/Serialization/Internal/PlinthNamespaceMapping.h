// The mapping of an asset file's packed namespace onto the running program:
// every type name of the file bound to a registered type, every file class to
// the runtime class of the same name, every file member to the runtime data
// member of the same name. Where a class's layout differs, the mapping says
// how (checkLayout), chooses how each member is carried over
// (selectConverters) and converts objects from the file's layout into the
// program's (convertObjects). Classes that the file defines as dynamic and the
// program lacks are created as dynamic classes in the loading cluster's
// namespace.
//
// Addresses and offsets. convertObjects takes the addresses from which member
// offsets count: a file object's start + its class record's words 24 - 20, a
// runtime object's block + m_offsetToBaseInAllocatedBlock - m_offsetToBase.
// The member searches by file offset work on base pointers: the runtime
// address of an object's PBase part and a byte offset from the file object's
// PBase part.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthResult.h"
#include "Serialization/Internal/PlinthMemberConverter.h"
#include "Serialization/Internal/PlinthNamespacePacked.h"

namespace Plinth
{
class PClassDataMember;
class PClassDescriptor;
class PNamespace;
class PType;
}  // namespace Plinth

namespace Plinth::PSerialization::PBinary::PInternal
{

class PClassDescriptorMapping;

// What checkLayout finds (a class mapping's difference flags).
enum PLayoutDifference : uint32_t
{
    // A file member differs from its runtime member or is missing at runtime.
    PLAYOUT_MEMBER_DIFFERS = 0x1,
    // A runtime member is missing from the file.
    PLAYOUT_MEMBER_MISSING_IN_FILE = 0x2,
    // The class changed size.
    PLAYOUT_SIZE_CHANGED = 0x4,
    // The mapping has no file class record.
    PLAYOUT_NO_FILE_CLASS = 0x7,
};

// One member record of the file, in member-table order.
struct PDataMemberMapping
{
    // The class mapping that owns the member.
    PClassDescriptorMapping* classMapping = nullptr;
    // The file's record: offset in the file's class, element size, flags,
    // element count.
    const PPackedMember* fileMember = nullptr;
    // The runtime member of the same name in the runtime class or an
    // ancestor, or null.
    PClassDataMember* runtimeMember = nullptr;
    // As the file spells it.
    const char* name = nullptr;
    // The type the file names: a scalar type, the runtime class of a class of
    // the file, or null when the program has no such type.
    PType* fileType = nullptr;
    // The class mapping of the member's type when that is a class of the file.
    PClassDescriptorMapping* nestedMapping = nullptr;
    // Nonzero when checkLayout found a difference in this member.
    uint32_t changed = 0;
    // Chosen by selectConverters; null until then.
    PMemberConvertFunction convert = nullptr;

    // The elements the file member holds: its element count, at least 1.
    uint32_t getFileElementCount() const;

    // The runtime base pointer of the class value this member holds in the
    // object whose base pointer is object, or null when the member holds no
    // class value in place (no nested class, a pointer in the file, or an
    // array held through a pointer at runtime). offset, a file offset from
    // the object's base, moves into the nested value's frame.
    uint8_t* getNestedObjectAddress(uint8_t* object, int64_t& offset) const;
};

// One class record of the file (class ID - 1 in the mapping's table).
class PClassDescriptorMapping
{
public:
    // Compares the file's layout of the class with the runtime class's, prints
    // each difference at warning level when verbose, sets the members'
    // changed flags and returns the PLayoutDifference bits found.
    uint32_t checkLayout(bool verbose);

    // Chooses convert for every member of this class and its file super
    // classes.
    void selectConverters(bool fromFile);

    // Converts info.count objects of the class member by member, super
    // classes and nested class values included. Members that cannot be
    // carried over keep what the destination held.
    void convertObjects(const PMemberConversionInfo& info, const uint8_t* source,
                        uint8_t* destination) const;

    // The first member of this class (not of its super classes) whose file
    // bytes hold the byte at offset from the object's base; null when none.
    PDataMemberMapping* findMemberAtFileOffset(int64_t offset) const;

    // The class's size in the file (0 without a record).
    uint32_t getFileSize() const;
    // The file record's m_offsetToBase, and m_offsetToBaseInAllocatedBlock
    // (0 without a record).
    int32_t getFileOffsetToBase() const;
    int32_t getFileObjectOffset() const;
    // Where member offsets count from in a file object: words 24 - 20.
    int64_t getFileMemberOrigin() const;
    bool isHeaderClassInFile() const;
    bool isDynamicInFile() const;

    PClassDescriptorMapping* m_parent = nullptr;
    const PPackedClass* m_fileClass = nullptr;
    PClassDescriptor* m_runtimeClass = nullptr;
    const char* m_name = nullptr;
    // The first of this class's member mappings, and how many there are.
    PDataMemberMapping* m_members = nullptr;
    uint32_t m_memberCount = 0;
    // Its own checkLayout result ORed with the parent's difference flags; 0
    // for a class created dynamically.
    uint32_t m_differenceFlags = 0;
    // The class's default object image in the file's default data, or null.
    const uint8_t* m_defaultImage = nullptr;
    // The difference flags including those of the ancestors and of the
    // classes held by value in members; 0 when the file matches the program.
    uint32_t m_recursiveFlags = 0;

private:
    friend class PNamespaceMapping;

    struct PConversionWalk;
    void convertLevels(const PConversionWalk& walk, int64_t fileOrigin, uint8_t* runtimeBase) const;
    void convertMembers(const PConversionWalk& walk, int64_t fileOrigin,
                        uint8_t* runtimeBase) const;

    // 0 not computed, 1 being computed, 2 done.
    uint8_t m_recursiveState = 0;
};

// A type name of the file.
struct PTypeMapping
{
    // The name's offset in the string table.
    uint32_t nameOffset = 0;
    // The registered type of that name, or null.
    PType* type = nullptr;
    const char* name = nullptr;
};

class PNamespaceMapping
{
public:
    PNamespaceMapping() = default;
    PNamespaceMapping(const PNamespaceMapping&) = delete;
    PNamespaceMapping& operator=(const PNamespaceMapping&) = delete;
    // Releases the member mappings, then the class mappings, then the types.
    ~PNamespaceMapping();

    // Builds every mapping of a packed namespace block in host order against
    // a namespace (the global namespace when loading). The block stays the
    // caller's and must outlive the mapping: names and default images point
    // into it. byteSwapped says that the file was big-endian, so that its
    // default images (kept in file order) are swapped after conversion.
    // Checks the block first: PE_CORRUPT_DATA after a report for a block that fails the
    // block check, that says something impossible (a cyclic parent chain, a
    // parent or type outside the tables, a class that holds itself by
    // value), PE_OUT_OF_MEMORY for memory. Missing types and classes are warnings, printed
    // when reportMissing is set.
    PResult initialize(const uint8_t* block, uint32_t blockSize, PNamespace* space,
                       bool reportMissing, bool byteSwapped = false);

    // Creates the file's dynamic classes that the program lacks, in space
    // (the loading cluster's namespace), gives them their members and default
    // values, then works out every class's recursive flags. PE_NOT_FOUND when a
    // dynamic class cannot be created, PE_OUT_OF_MEMORY for memory.
    PResult allocateMissingClassDescriptors(PNamespace* space, bool fromFile, bool report);

    // A type ID: below T a type name, T + k the class of ID k. True when
    // either is found; each out-parameter may be null.
    bool findType(uint32_t typeID, const PTypeMapping** typeMapping,
                  PClassDescriptorMapping** classMapping) const;
    // The first class mapping whose runtime class is the descriptor, or null.
    PClassDescriptorMapping* findClassMapping(const PClassDescriptor* runtimeClass) const;
    // By 1-based class ID; null outside the table.
    PClassDescriptorMapping* getClassMapping(uint32_t classID) const;
    // By member-table index; null outside the table.
    PDataMemberMapping* getMemberMapping(uint32_t index) const;

    uint32_t getTypeCount() const { return m_typeMappings.getCount(); }
    uint32_t getClassCount() const { return m_classMappings.getCount(); }
    uint32_t getMemberCount() const { return m_memberMappings.getCount(); }
    // The union of all classes' own checkLayout results.
    uint32_t getConversionFlags() const { return m_conversionFlags; }
    const uint8_t* getBlock() const { return m_block; }

    // The member that holds a file offset in an object of class C, searching
    // C's own members, then its super classes, nested class values and the
    // children of a header class. address is the runtime base pointer of the
    // object; on a hit it becomes that of the object (or nested object) that
    // holds the member found. With a target class, a nested value of that
    // class (or a subclass) whose start the offset addresses is itself the
    // answer. Null when no member holds the offset, when the member found no
    // longer exists at runtime or changed its type.
    PDataMemberMapping* findDataMemberAtOffset(PClassDescriptorMapping* classMapping,
                                               uint8_t*& address, int64_t offset,
                                               const PClassDescriptor* target) const;

    // findDataMemberAtOffset without target class; on a hit index receives
    // the element of the member that the offset addresses: counted in the
    // file's pointer slots for a pointer member, else in 32-bit words.
    PDataMemberMapping* findDataMemberAndWordIndex(PClassDescriptorMapping* classMapping,
                                                   uint8_t*& address, int64_t offset,
                                                   uint32_t& index) const;

private:
    friend class PFindNestedClassVisitor;

    void mapClasses(PNamespace* space, bool reportMissing);
    void mapMembers(bool reportMissing);
    // checkLayout and selectConverters for every class with a runtime class,
    // or with onlyStates, for the classes created dynamically.
    void compareLayouts(bool report, bool fromFile, const uint8_t* onlyStates);
    PResult createDynamicClass(PClassDescriptorMapping& mapping, PNamespace* space, bool report,
                               PArray<uint8_t, 1>& states);
    bool canGiveMembers(const PClassDescriptorMapping& mapping, const uint8_t* states) const;
    void giveMembers(PClassDescriptorMapping& mapping, bool report);
    PResult convertDefaultImage(PClassDescriptorMapping& mapping);
    PResult computeRecursiveFlags();
    // The search itself; offset moves into the frame of the class whose
    // member is found. depth counts nested values and children.
    PDataMemberMapping* findMemberAtOffset(PClassDescriptorMapping* classMapping, uint8_t*& address,
                                           int64_t& offset, const PClassDescriptor* target,
                                           uint32_t depth) const;

    const uint8_t* m_block = nullptr;
    bool m_byteSwapped = false;
    PArray<PPackedClass> m_fileClasses;
    PArray<PPackedMember> m_fileMembers;
    PArray<PTypeMapping> m_typeMappings;
    PArray<PClassDescriptorMapping> m_classMappings;
    PArray<PDataMemberMapping> m_memberMappings;
    uint32_t m_conversionFlags = 0;
};

}  // namespace Plinth::PSerialization::PBinary::PInternal
