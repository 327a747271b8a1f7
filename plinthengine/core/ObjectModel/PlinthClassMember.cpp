/*
 * Class members keep their owner, name and flags. A member flagged with an owned name holds its
 * own copy of the name and frees it when destroyed, while callable members join one of their
 * owner's lists as soon as they are built.
 */
#include "ObjectModel/PlinthClassMember.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth
{

namespace
{

// Owned names are allocated 2-byte aligned, like engine strings.
const char* CopyName(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    // The length counts the terminating zero, so the copy is a complete string.
    const size_t length = std::strlen(name) + 1;
    char* copy = static_cast<char*>(AllocateAligned(length, 2));
    // A failed allocation leaves the member with a null name.
    if (copy != nullptr)
    {
        std::memcpy(copy, name, length);
    }
    return copy;
}

}  // namespace

PClassMember::PClassMember(PClassDescriptor* owner, const char* name, uint32_t flags)
    : m_classDescriptor(owner),
      m_name((flags & PMEMBER_FLAG_OWNED_NAME) != 0 ? CopyName(name) : name),
      m_flags(flags)
{
}

PClassMember::~PClassMember()
{
    if ((m_flags & PMEMBER_FLAG_OWNED_NAME) != 0)
    {
        Free(const_cast<char*>(m_name));
    }
}

PClassCallableMember::PClassCallableMember(PClassDescriptor* owner, const char* name,
                                           uint32_t flags, PMemberList list)
    : PClassMember(owner, name, flags), m_caller(nullptr)
{
    // Static callable members therefore join their class when first declared.
    owner->addMemberToList(this, list);
}

PClassDescriptor* PClassMember::GetClassDescriptor()
{
    return PRegisterClass<PClassMember, PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PClassMember");
}

void PClassMember::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Stored fields are the flags and a pointer to the owning class; names are not stored here.
    PLINTH_MEMBER(PClassMember, uint32_t, m_flags);
    static PClassDataMember s_classDescriptor(
        descriptor, PClassDescriptor::GetClassDescriptor(), "m_classDescriptor",
        PLINTH_OFFSET_OF(PClassMember, m_classDescriptor), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

}  // namespace Plinth
