// Comparing a class's file layout with its runtime layout, choosing how each
// member is carried over, and converting objects between the two layouts.
#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthPrint.h"
#include "Serialization/Internal/PlinthNamespaceMapping.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// Member flag bit 0 (the name is a copy) never counts as a difference.
uint32_t ComparableFlags(uint32_t flags)
{
    // Only the bit named PMEMBER_FLAG_OWNED_NAME is cleared, so checkLayout and selectConverters
    // see two members whose flags differ in that bit alone as equal.
    return flags & ~uint32_t(PMEMBER_FLAG_OWNED_NAME);
}

// Only meaningful for a member whose getArrayKind is PARRAY_KIND_FIXED_SIZE; both callers in this
// file test IsFixedArray first and rely on && short-circuiting.
uint32_t GetFixedArrayCount(const PClassDataMember& member)
{
    return static_cast<const PClassDataMemberArrayFixedSize*>(member.asArray())->m_count;
}

bool IsFixedArray(const PClassDataMember& member)
{
    return member.getArrayKind() == PARRAY_KIND_FIXED_SIZE;
}

}  // namespace

// Accessors

uint32_t PDataMemberMapping::getFileElementCount() const
{
    // A missing file member and counts of 0 or 1 all give 1, so a plain member counts as one
    // element; a count of 4 stays 4. convertMembers multiplies this by the element size to get the
    // member's span in the file object.
    return fileMember != nullptr && fileMember->m_elementCount > 1 ? fileMember->m_elementCount : 1;
}

uint32_t PClassDescriptorMapping::getFileSize() const
{
    // Zero when there is no file class; checkLayout rules that case out before comparing sizes.
    return m_fileClass != nullptr ? m_fileClass->getSize() : 0;
}

int32_t PClassDescriptorMapping::getFileOffsetToBase() const
{
    return m_fileClass != nullptr ? int32_t(m_fileClass->m_offsetToBase) : 0;
}

int32_t PClassDescriptorMapping::getFileObjectOffset() const
{
    return m_fileClass != nullptr ? int32_t(m_fileClass->m_offsetToBaseInAllocatedBlock) : 0;
}

int64_t PClassDescriptorMapping::getFileMemberOrigin() const
{
    // The file object's offset in its allocated block minus its offset to base. For example, 8 and
    // 16 give -8. convertObjects uses this both to place the walk's fileObject and as the top
    // level's starting origin.
    return int64_t(getFileObjectOffset()) - int64_t(getFileOffsetToBase());
}

bool PClassDescriptorMapping::isHeaderClassInFile() const
{
    // Both file-class flag tests give false when there is no file class, rather than failing.
    return m_fileClass != nullptr && (m_fileClass->m_flags & kPackedClassHeader) != 0;
}

bool PClassDescriptorMapping::isDynamicInFile() const
{
    return m_fileClass != nullptr && (m_fileClass->m_flags & kPackedClassDynamic) != 0;
}

// checkLayout

uint32_t PClassDescriptorMapping::checkLayout(bool verbose)
{
    // Both classes are needed to compare anything, so PLAYOUT_NO_FILE_CLASS is returned even when
    // only the runtime class is missing.
    if (m_fileClass == nullptr || m_runtimeClass == nullptr)
    {
        return PLAYOUT_NO_FILE_CLASS;
    }
    const PClassDescriptor* runtime = m_runtimeClass;
    const char* name = runtime->getPrintableName();
    uint32_t flags = 0;

    if (runtime->m_size != getFileSize())
    {
        if (verbose)
        {
            Print(PRINT_WARNING,
                  "Class '%s' has resized from %d bytes (in file) to %d bytes (in runtime)\n", name,
                  int(getFileSize()), int(runtime->m_size));
        }
        // The result is a bit mask: PLAYOUT_* bits plus bit 0, which the member loop below sets
        // when any file member differs.
        flags |= PLAYOUT_SIZE_CHANGED;
    }

    // Super classes: messages only.
    const PClassDescriptorMapping* fileParent = m_parent;
    const PClassDescriptor* runtimeParent = runtime->m_parent;
    // The super-class checks only print messages and set no flag, so a changed parent alone does
    // not make the result nonzero.
    if (verbose)
    {
        if (runtimeParent != nullptr && fileParent != nullptr)
        {
            // The file's parent mapping exists but resolved to no runtime class, so only its file
            // name can be printed.
            if (fileParent->m_runtimeClass == nullptr)
            {
                Print(PRINT_WARNING,
                      "Class '%s' referred to super class '%s' that wasn't found in the runtime\n",
                      name, fileParent->m_name);
            }
            else if (fileParent->m_runtimeClass != runtimeParent)
            {
                Print(PRINT_WARNING,
                      "Class '%s' has changed super class from '%s' (in file) to '%s' (in "
                      "runtime)\n",
                      name, fileParent->m_name, runtimeParent->getPrintableName());
            }
        }
        else if (runtimeParent != nullptr)
        {
            Print(PRINT_WARNING,
                  "Class '%s' now has a super class '%s' (in runtime). It had no super class in "
                  "the file.\n",
                  name, runtimeParent->getPrintableName());
        }
        else if (fileParent != nullptr)
        {
            Print(PRINT_WARNING,
                  "Class '%s' no longer has a super class. In the file it had '%s'\n", name,
                  fileParent->m_name);
        }
    }

    // Each file member is compared field by field, and every difference is printed, not just the
    // first.
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        PDataMemberMapping& member = m_members[i];
        uint32_t differs = 0;
        const PClassDataMember* runtimeMember = member.runtimeMember;
        // A file member with no runtime counterpart counts as a difference.
        if (runtimeMember == nullptr)
        {
            if (verbose)
            {
                Print(PRINT_WARNING,
                      "Data member %s::%s exists in file but does not exist in runtime\n", name,
                      member.name);
            }
            differs = 1;
        }
        else
        {
            const PPackedMember& file = *member.fileMember;
            const char* memberName = member.name;
            if (runtimeMember->m_offset != int32_t(file.m_offset))
            {
                if (verbose)
                {
                    Print(PRINT_WARNING,
                          "Data member '%s::%s' has moved from %d bytes from the start of the "
                          "class (in file) to %d bytes (in runtime)\n",
                          name, memberName, int(file.m_offset), int(runtimeMember->m_offset));
                }
                differs = 1;
            }
            if (runtimeMember->getByteSize() != file.m_elementSize)
            {
                if (verbose)
                {
                    Print(PRINT_WARNING,
                          "Data member '%s::%s' has changed size from %d bytes (in file) to %d "
                          "bytes (in runtime)\n",
                          name, memberName, int(file.m_elementSize),
                          int(runtimeMember->getByteSize()));
                }
                differs = 1;
            }
            // Types are compared as descriptor pointers. The message then depends on what is known
            // about the file type: a named type, an unnamed nested mapping, or otherwise the
            // nested mapping's name or the text UNKNOWN TYPE.
            if (runtimeMember->m_type != member.fileType)
            {
                differs = 1;
                if (verbose)
                {
                    const char* runtimeTypeName = runtimeMember->m_type->getPrintableName();
                    if (member.fileType != nullptr && member.fileType->m_name != nullptr)
                    {
                        Print(PRINT_WARNING,
                              "Data member '%s::%s' has changed type from '%s' (in file) to '%s' "
                              "(in runtime)\n",
                              name, memberName, member.fileType->m_name, runtimeTypeName);
                    }
                    else if (member.nestedMapping != nullptr &&
                             member.nestedMapping->m_name == nullptr)
                    {
                        Print(PRINT_WARNING,
                              "Data member '%s::%s' has changed type from an unknown type in the "
                              "file to '%s' (in runtime)\n",
                              name, memberName, runtimeTypeName);
                    }
                    else
                    {
                        const char* fileTypeName = member.nestedMapping != nullptr
                                                       ? member.nestedMapping->m_name
                                                       : "UNKNOWN TYPE";
                        Print(PRINT_WARNING,
                              "Data member '%s::%s' has changed type from '%s' (in file) to '%s' "
                              "(which is not registered as a type in the runtime but its class "
                              "descriptor has been constructed)\n",
                              name, memberName, fileTypeName, runtimeTypeName);
                    }
                }
            }
            if (ComparableFlags(runtimeMember->m_flags) != ComparableFlags(file.m_flags))
            {
                if (verbose)
                {
                    Print(PRINT_WARNING,
                          "Data member '%s::%s' has changed flags from 0x%08x (in file) to 0x%08x "
                          "(in runtime)\n",
                          name, memberName, file.m_flags, runtimeMember->m_flags);
                }
                differs = 1;
            }
            // The element count is compared only when the runtime member is a fixed-size array.
            if (IsFixedArray(*runtimeMember) &&
                GetFixedArrayCount(*runtimeMember) != file.m_elementCount)
            {
                if (verbose)
                {
                    Print(PRINT_WARNING,
                          "Data member array %s::%s has changed size from %d elements (in file) "
                          "to %d elements (in runtime)\n",
                          name, memberName, int(file.m_elementCount),
                          int(GetFixedArrayCount(*runtimeMember)));
                }
                differs = 1;
            }
        }
        // changed is ORed, so a later call never clears a difference found by an earlier one.
        member.changed |= differs;
        flags |= differs;
    }

    // This second pass finds runtime members that no file member maps to. It compares each runtime
    // member against every mapping, so 10 runtime and 10 file members cost up to 100 comparisons.
    for (auto* e = runtime->m_dataMembers.first(); e != runtime->m_dataMembers.end(); e = e->next())
    {
        const auto* runtimeMember = static_cast<const PClassDataMember*>(e->get());
        bool inFile = false;
        for (uint32_t i = 0; i < m_memberCount && !inFile; ++i)
        {
            inFile = m_members[i].runtimeMember == runtimeMember;
        }
        if (!inFile)
        {
            if (verbose)
            {
                Print(PRINT_WARNING,
                      "Data member %s::%s exists in runtime but does not exist in file\n", name,
                      runtimeMember->getPrintableName());
            }
            // Only the class result records this; no member mapping exists whose changed flag
            // could be set.
            flags |= PLAYOUT_MEMBER_MISSING_IN_FILE;
        }
    }
    return flags;
}

// selectConverters

void PClassDescriptorMapping::selectConverters(bool fromFile)
{
    // Parents are handled first and recursively, so converters are chosen for every level of the
    // chain even when this level has no file class.
    if (m_parent != nullptr)
    {
        m_parent->selectConverters(fromFile);
    }
    // With no file class or no members, this level's converters are left as they were.
    if (m_fileClass == nullptr || m_memberCount == 0)
    {
        return;
    }
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        PDataMemberMapping& member = m_members[i];
        const PClassDataMember* runtimeMember = member.runtimeMember;
        const PPackedMember& file = *member.fileMember;
        // The branches run in order and the first match wins: a member absent at runtime, then a
        // type change, then a size change, then a fixed-array count change, then a plain copy.
        if (runtimeMember == nullptr)
        {
            member.convert = skipMember;
        }
        else if (runtimeMember->m_type != member.fileType)
        {
            // The source type always comes first: the file type when reading and the runtime type
            // when writing. If no converter exists for the pair, the member is skipped.
            const PMemberConvertFunction convert =
                fromFile ? findMemberConverter(member.fileType, runtimeMember->m_type)
                         : findMemberConverter(runtimeMember->m_type, member.fileType);
            member.convert = convert != nullptr ? convert : skipMember;
        }
        else if (runtimeMember->getByteSize() != file.m_elementSize)
        {
            member.convert = skipMember;
        }
        else if (runtimeMember->m_offset == int32_t(file.m_offset) &&
                 ComparableFlags(runtimeMember->m_flags) == ComparableFlags(file.m_flags) &&
                 IsFixedArray(*runtimeMember) &&
                 GetFixedArrayCount(*runtimeMember) != file.m_elementCount)
        {
            member.convert = skipMember;
        }
        else
        {
            // The single-byte copy is used only for a non-array member of element size 1, such as
            // a one-byte scalar. A one-byte array still gets copyMemberBytes because asArray is
            // non-null.
            member.convert = runtimeMember->asArray() != nullptr || file.m_elementSize != 1
                                 ? copyMemberBytes
                                 : copyMemberByte;
        }
    }
}

// convertObjects
//
// The file side of a conversion is reached through offsets from the start of
// the first file object, and every member's bytes are checked to lie inside
// the file object before they are touched: the layouts come from the file.
// The runtime side is reached the way reflection reaches it, through the
// object's base pointer, so members found in a runtime ancestor land in their
// own class's part.

struct PClassDescriptorMapping::PConversionWalk
{
    // This is the caller's conversion info, handed unchanged to every converter the walk calls.
    const PMemberConversionInfo* info;
    // Start of the first file object; read when converting from the file,
    // written when converting into it.
    uint8_t* fileObject;
    // Bytes of a file object.
    int64_t fileSize;
    // This decides which of the two sides is passed to a converter first.
    bool fromFile;
};

void PClassDescriptorMapping::convertObjects(const PMemberConversionInfo& info,
                                             const uint8_t* source, uint8_t* destination) const
{
    // A count of zero makes the call do nothing.
    if (m_fileClass == nullptr || m_runtimeClass == nullptr || info.count == 0)
    {
        return;
    }
    const int64_t origin = getFileMemberOrigin();
    const bool fromFile = info.fromFile != 0;
    // The source is only ever read; the walk holds both sides alike.
    uint8_t* fileSide = fromFile ? const_cast<uint8_t*>(source) : destination;
    uint8_t* runtimeSide = fromFile ? destination : const_cast<uint8_t*>(source);
    // fileObject is shifted back by the origin, so that fileObject plus the top level's origin
    // gives back the caller's pointer. For example, with an origin of -8 and a pointer A,
    // fileObject is A+8, and A+8-8 is A.
    const PConversionWalk walk = {&info, fileSide - origin, getFileSize(), fromFile};
    // The runtime side is handed on as the object's base pointer. Every level and nested element
    // works from a base pointer rather than a class start.
    convertLevels(walk, origin, runtimeSide + m_runtimeClass->m_offsetToBase);
}

void PClassDescriptorMapping::convertLevels(const PConversionWalk& walk, int64_t fileOrigin,
                                            uint8_t* runtimeBase) const
{
    // Each file level is converted only if the runtime object's own class is, or derives from,
    // that level's runtime class.
    const PClassDescriptor* outermost = m_runtimeClass;
    bool convertLevel = true;
    for (const PClassDescriptorMapping* level = this; level != nullptr; level = level->m_parent)
    {
        // A file super class whose runtime class is not part of the runtime
        // object has no place to go.
        if (convertLevel && level->m_runtimeClass != nullptr && outermost != nullptr &&
            outermost->isTypeOf(level->m_runtimeClass))
        {
            level->convertMembers(walk, fileOrigin, runtimeBase);
        }
        // The loop stops before advancing the origin, so the last level's offset from its parent
        // is never read.
        const PClassDescriptorMapping* next = level->m_parent;
        if (next == nullptr)
        {
            break;
        }
        if (level->m_fileClass != nullptr)
        {
            // Parent members are found relative to the parent's part of the file object. For
            // example, an origin of 0 and m_offsetFromParent 16 give 16 for the next level.
            fileOrigin += int32_t(level->m_fileClass->m_offsetFromParent);
        }
        // A super class that the runtime no longer derives from directly is
        // skipped; the walk goes on comparing one level up.
        convertLevel = level->m_runtimeClass == nullptr ||
                       next->m_runtimeClass == level->m_runtimeClass->m_parent;
    }
}

void PClassDescriptorMapping::convertMembers(const PConversionWalk& walk, int64_t fileOrigin,
                                             uint8_t* runtimeBase) const
{
    const PMemberConversionInfo& info = *walk.info;
    for (uint32_t i = 0; i < m_memberCount; ++i)
    {
        const PDataMemberMapping& member = m_members[i];
        PClassDataMember* runtimeMember = member.runtimeMember;
        // When both types are classes, they must be the same class. Two non-class types both give
        // null here, so they pass, and the converter chosen for the pair handles them.
        if (runtimeMember == nullptr || member.fileMember == nullptr ||
            member.fileType == nullptr ||
            member.fileType->asClassDescriptor() != runtimeMember->m_type->asClassDescriptor())
        {
            continue;
        }
        // Pointers and arrays held through pointers are restored by the
        // pointer fix-ups.
        const bool heldThroughPointer = runtimeMember->isHeldThroughPointer();
        // This skip applies only when reading; when writing into the file, pointer-held members go
        // through their converter like any other member.
        if (walk.fromFile && heldThroughPointer)
        {
            continue;
        }
        const PPackedMember& file = *member.fileMember;
        const uint32_t fileCount = member.getFileElementCount();
        const int64_t fileStart = fileOrigin + file.m_offset;
        const int64_t fileEnd = fileStart + int64_t(file.m_elementSize) * fileCount;
        // Before anything is touched, the member's span must lie inside the file object. For
        // example, an offset of 12 with 3 elements of 4 bytes ends at 24, so a file object of 20
        // bytes skips the member.
        if (fileStart < 0 || fileEnd > walk.fileSize)
        {
            continue;
        }
        // The runtime member's owner may be an ancestor of this level's class.
        uint8_t* runtimeOrigin = runtimeBase - runtimeMember->m_classDescriptor->m_offsetToBase;

        const PClassDescriptorMapping* nested = member.nestedMapping;
        // An embedded class member is converted by recursing into its mapping once per element. A
        // member held through a pointer falls through to its converter instead.
        if (nested != nullptr && !heldThroughPointer)
        {
            const PClassDescriptor* nestedClass = nested->m_runtimeClass;
            if (nestedClass == nullptr)
            {
                continue;
            }
            const uint32_t runtimeCount = runtimeMember->getElementCountInObject();
            // Only the shorter of the two arrays is converted; elements beyond it on the longer
            // side are left untouched.
            const uint32_t count = runtimeCount < fileCount ? runtimeCount : fileCount;
            const uint32_t runtimeStep = runtimeMember->getByteSize();
            uint8_t* field = runtimeOrigin + runtimeMember->m_offset;
            // Each side steps by its own element size, so the file side
            // never leaves the member's bytes.
            for (uint32_t element = 0; element < count; ++element)
            {
                // The recursion keeps this walk, so the nested members' bounds are checked against
                // the outer file object's size. For example, element 2 with 24-byte file elements
                // starting at 40 begins at 88 plus the nested origin.
                nested->convertLevels(walk,
                                      fileStart + int64_t(element) * file.m_elementSize +
                                          nested->getFileMemberOrigin(),
                                      field + uint64_t(element) * runtimeStep +
                                          nestedClass->m_offsetToBaseInAllocatedBlock);
            }
            continue;
        }

        PMemberConvertFunction convert = member.convert;
        // This mirrors the last branch of selectConverters, but it tests the runtime byte size
        // where that branch tests the file element size.
        if (convert == nullptr)
        {
            // The class matched the runtime, so no converter was chosen.
            convert = runtimeMember->asArray() == nullptr && runtimeMember->getByteSize() == 1
                          ? copyMemberByte
                          : copyMemberBytes;
        }
        // Both sides are passed as the origin of the member's class part, not the member's own
        // address, and the mapping goes along with them.
        uint8_t* fileSide = walk.fileObject + fileOrigin;
        // The converter always receives the source first and the destination second.
        if (walk.fromFile)
        {
            convert(fileSide, runtimeOrigin, info, member);
        }
        else
        {
            convert(runtimeOrigin, fileSide, info, member);
        }
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
