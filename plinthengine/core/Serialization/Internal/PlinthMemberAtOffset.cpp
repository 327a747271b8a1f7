#include "Serialization/Internal/PlinthMemberAtOffset.h"

#include "ObjectModel/PlinthClassDescriptor.h"

namespace Plinth::PSerialization::PBinary::PInternal
{

namespace
{

// Nested values and children deeper than this are not searched: no real
// layout comes near it, and a file that describes a class holding itself
// must not exhaust the stack.
constexpr uint32_t kMaximumNesting = 32;

}  // namespace

uint8_t* PDataMemberMapping::getNestedObjectAddress(uint8_t* object, int64_t& offset) const
{
    const PClassDescriptorMapping* nested = nestedMapping;
    const PClassDataMember* runtime = runtimeMember;
    if (nested == nullptr || runtime == nullptr ||
        (fileMember->m_flags & kPackedMemberPointer) != 0)
    {
        return nullptr;
    }
    // A member that the runtime holds through a pointer has no value in the
    // object to step into, whatever the file held.
    if (runtime->isPointer())
    {
        return nullptr;
    }
    if (runtime->getArrayKind() == PARRAY_KIND_DYNAMIC)
    {
        const bool inPlace = (fileMember->m_flags & PMEMBER_FLAG_IN_PLACE) != 0 &&
                             runtime->asArray()->getCount(reinterpret_cast<PBase*>(object)) == 1;
        if (!inPlace)
        {
            return nullptr;
        }
    }
    offset += int64_t(classMapping->getFileOffsetToBase()) - nested->getFileOffsetToBase() -
              int64_t(fileMember->m_offset);
    // The field lies where reflection puts it (through the member's owner,
    // which may be an ancestor); the nested value's base is its block start
    // + m_offsetToBaseInAllocatedBlock, as for any object.
    uint8_t* field = object + runtime->m_offset - runtime->m_classDescriptor->m_offsetToBase;
    const PClassDescriptor* nestedClass = nested->m_runtimeClass;
    return field + (nestedClass != nullptr ? nestedClass->m_offsetToBaseInAllocatedBlock : 0);
}

PDataMemberMapping* PNamespaceMapping::findDataMemberAtOffset(PClassDescriptorMapping* classMapping,
                                                              uint8_t*& address, int64_t offset,
                                                              const PClassDescriptor* target) const
{
    return findMemberAtOffset(classMapping, address, offset, target, 0);
}

PDataMemberMapping* PNamespaceMapping::findDataMemberAndWordIndex(
    PClassDescriptorMapping* classMapping, uint8_t*& address, int64_t offset, uint32_t& index) const
{
    int64_t frameOffset = offset;
    PDataMemberMapping* member = findMemberAtOffset(classMapping, address, frameOffset, nullptr, 0);
    if (member != nullptr)
    {
        // The offset in the frame of the class that holds the member, so that
        // a nested value's position counts in its own layout.
        const PPackedMember& file = *member->fileMember;
        const int64_t position =
            member->classMapping->getFileOffsetToBase() + frameOffset - int64_t(file.m_offset);
        const bool pointer = (file.m_flags & kPackedMemberPointer) != 0 && file.m_elementSize != 0;
        const int64_t unit = pointer ? file.m_elementSize : 4;
        index = position > 0 ? uint32_t(position / unit) : 0;
    }
    return member;
}

PDataMemberMapping* PNamespaceMapping::findMemberAtOffset(PClassDescriptorMapping* classMapping,
                                                          uint8_t*& address, int64_t& offset,
                                                          const PClassDescriptor* target,
                                                          uint32_t depth) const
{
    if (depth > kMaximumNesting)
    {
        return nullptr;
    }
    for (PClassDescriptorMapping* level = classMapping; level != nullptr; level = level->m_parent)
    {
        PClassDescriptor* runtime = level->m_runtimeClass;
        if (level->m_fileClass == nullptr || runtime == nullptr)
        {
            continue;
        }
        // Past the class's own data: only a header class's children lie there.
        if (offset + level->getFileObjectOffset() >= int64_t(level->getFileSize()))
        {
            if (level->isHeaderClassInFile())
            {
                PFindNestedClassVisitor visitor(*this, offset, address, target, depth);
                runtime->visitChildren(address - runtime->m_offsetToBase, &visitor);
                if (visitor.m_foundMember != nullptr)
                {
                    address = visitor.m_foundAddress;
                    offset = visitor.m_foundOffset;
                    return visitor.m_foundMember;
                }
            }
            return nullptr;
        }
        PDataMemberMapping* member = level->findMemberAtFileOffset(offset);
        if (member == nullptr)
        {
            continue;
        }
        if (member->runtimeMember == nullptr ||
            (member->changed != 0 && member->runtimeMember->m_type != member->fileType))
        {
            return nullptr;
        }
        int64_t nestedOffset = offset;
        uint8_t* nestedAddress = member->getNestedObjectAddress(address, nestedOffset);
        PClassDescriptorMapping* nested = member->nestedMapping;
        if (nestedAddress == nullptr || nested == nullptr)
        {
            return member;
        }
        uint8_t* const outerAddress = address;
        address = nestedAddress;
        // A pointer to the nested value itself, of the class it must address.
        if (target != nullptr && nested->m_runtimeClass != nullptr &&
            nested->m_runtimeClass->isTypeOf(target) &&
            int64_t(nested->getFileObjectOffset()) + member->fileMember->m_offset ==
                int64_t(level->getFileOffsetToBase()) + offset)
        {
            return member;
        }
        const uint32_t elementCount = member->getFileElementCount();
        for (uint32_t element = 0; element < elementCount; ++element)
        {
            int64_t elementOffset = nestedOffset;
            PDataMemberMapping* found =
                findMemberAtOffset(nested, address, elementOffset, target, depth + 1);
            if (found != nullptr)
            {
                offset = elementOffset;
                return found;
            }
            if (nested->m_runtimeClass == nullptr)
            {
                break;
            }
            address += nested->m_runtimeClass->m_size;
            nestedOffset -= nested->getFileSize();
        }
        address = outerAddress;
        return member;
    }
    return nullptr;
}

// PFindNestedClassVisitor

PFindNestedClassVisitor::PFindNestedClassVisitor(const PNamespaceMapping& mapping, int64_t offset,
                                                 uint8_t* containingObject,
                                                 const PClassDescriptor* target, uint32_t depth)
    : m_mapping(&mapping),
      m_offset(offset),
      m_containingObject(containingObject),
      m_target(target),
      m_depth(depth)
{
}

void PFindNestedClassVisitor::visit(void* firstChild, uint32_t count, PType* childType,
                                    uint32_t flags)
{
    if (m_foundMember != nullptr || (flags & PCHILD_RUN_SKIP) != 0 || childType == nullptr)
    {
        return;
    }
    PClassDescriptor* childClass = childType->asClassDescriptor();
    if (childClass == nullptr)
    {
        return;
    }
    PClassDescriptorMapping* mapping = m_mapping->findClassMapping(childClass);
    if (mapping == nullptr)
    {
        return;
    }
    const PPackedClass* record = mapping->m_fileClass;
    uint8_t* base = static_cast<uint8_t*>(firstChild) + childClass->m_offsetToBaseInAllocatedBlock;
    // The offset sought from the first child's base, and from its block start
    // in the file's layout.
    const int64_t fromBase = (m_containingObject - base) + m_offset;
    const int64_t fromBlock =
        fromBase + (record != nullptr ? mapping->getFileObjectOffset()
                                      : childClass->m_offsetToBaseInAllocatedBlock);
    const int64_t sizeInFile = record != nullptr ? record->getSize() : childClass->m_size;
    // A position before the first child's base holds no member of it.
    if (sizeInFile == 0 || fromBlock < 0 || fromBlock >= sizeInFile * int64_t(count) ||
        fromBase < 0)
    {
        return;
    }
    const int64_t child = fromBase / sizeInFile;
    int64_t remainder = fromBase % sizeInFile;
    uint8_t* address = base + child * int64_t(childClass->m_size);
    PDataMemberMapping* found =
        m_mapping->findMemberAtOffset(mapping, address, remainder, m_target, m_depth + 1);
    if (found != nullptr)
    {
        m_foundMember = found;
        m_foundAddress = address;
        m_foundOffset = remainder;
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
