/*
 * Reflected record for a data member added at run time. It keeps its own copy of the name in
 * m_nameAsString, points m_name at that copy, and leaves its owner's list when the copy fails or
 * when it is destroyed. Loaded records arrive as byte copies of the default object, so
 * fixAfterLoading must rebuild their list links before it rejoins a dynamic owner. The
 * descriptor's destruct does the same reset for records that were never fixed. The default object
 * is recognised by the address of kDefaultInstanceName.
 */
#include "ObjectModel/PlinthClassDataMemberDynamic.h"

#include <new>

#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth
{

// Compared by address, not by text: only this exact array marks the default object, so the same
// characters from elsewhere count as an ordinary name.
const char PClassDataMemberDynamic::kDefaultInstanceName[] =
    "PClassDataMemberDynamicDefaultInstance";

PClassDataMemberDynamic::PClassDataMemberDynamic(PClassDescriptor* owner, PType* type,
                                                 const char* name, int32_t offset, uint32_t flags)
    // The caller's name serves while the owner checks it; the copy replaces it.
    : PClassDataMember(owner, type, name, offset, flags & ~uint32_t(PMEMBER_FLAG_OWNED_NAME))
{
    // The default object keeps the static name and the masked flags; nothing is copied into
    // m_nameAsString.
    if (name == kDefaultInstanceName)
    {
        return;
    }
    // Restores the caller's flags, including PMEMBER_FLAG_OWNED_NAME if it was given, which were
    // masked for the base constructor.
    m_flags = flags;
    if (m_nameAsString.set(name) == PE_NO_ERROR)
    {
        m_name = m_nameAsString.c_str();
        return;
    }
    // Checked first because the record is not in a list in every case; on failure the record ends
    // with a null name.
    if (static_cast<PSimpleDoubleListElement<PClassMember>*>(this)->isLinked())
    {
        m_classDescriptor->removeDataMember(this);
    }
    m_name = nullptr;
}

PClassDataMemberDynamic::~PClassDataMemberDynamic()
{
    // Unlinking first keeps the owner's list from holding a pointer to a destroyed record.
    if (static_cast<PSimpleDoubleListElement<PClassMember>*>(this)->isLinked())
    {
        m_classDescriptor->removeDataMember(this);
    }
    // The name is m_nameAsString's text, which goes with it.
    m_name = nullptr;
    // Cleared along with m_name, since the pointer no longer refers to owned text.
    m_flags &= ~uint32_t(PMEMBER_FLAG_OWNED_NAME);
}

void PClassDataMemberDynamic::resetLoadedState()
{
    // A loaded record carries the default object's links, which point into
    // the default buffer: they are made anew, not unlinked.
    new (static_cast<PSimpleDoubleListElement<PClassMember>*>(this))
        PSimpleDoubleListElement<PClassMember>();
    new (&m_annotations) PSimpleDoubleList<PAnnotation>();
    // Loaded flags may carry PMEMBER_FLAG_OWNED_NAME, but m_name is then repointed at
    // m_nameAsString.
    m_flags &= ~uint32_t(PMEMBER_FLAG_OWNED_NAME);
}

PResult PClassDataMemberDynamic::fixAfterLoading()
{
    // Must come before addLoadedMember: the copied links point into the default buffer and would
    // make the record look linked.
    resetLoadedState();
    // m_name is not a declared member, so it is rebuilt from the loaded m_nameAsString.
    m_name = m_nameAsString.c_str();
    m_dynamicType = nullptr;
    PClassDescriptor* owner = m_classDescriptor;
    // Records with no owner, or with a static owner, join no list and still count as fixed.
    if (owner == nullptr || !owner->isDynamic())
    {
        return PE_NO_ERROR;
    }
    return static_cast<PClassDescriptorDynamic*>(owner)->addLoadedMember(this);
}

namespace
{

class PClassDescriptorForClassDataMemberDynamic final
    : public PClassDescriptorWithoutDefaultConstructor<PClassDataMemberDynamic>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<
        PClassDataMemberDynamic>::PClassDescriptorWithoutDefaultConstructor;

    // The default object: the special name, owned by the default object of
    // the dynamic class descriptor, typed PBase.
    bool construct(void* block) override
    {
        PClassDescriptor* classClass = PClassDescriptorDynamic::GetClassDescriptor();
        const void* owner = classClass->getDefaultObject();
        // Without a default object of the dynamic class descriptor no owner can be given, so
        // construction is refused.
        if (owner == nullptr)
        {
            return false;
        }
        auto* descriptor = static_cast<PClassDescriptorDynamic*>(
            const_cast<PBase*>(static_cast<const PBase*>(owner)));
        // The special name makes the constructor return before it copies the name.
        new (block) PClassDataMemberDynamic(descriptor, PBase::GetClassDescriptor(),
                                            PClassDataMemberDynamic::kDefaultInstanceName, 0, 0);
        return true;
    }

    void DeclareMembers() override
    {
        PTypeRegistry::getInstance().registerType(this);
        // Only m_type, m_offset and m_nameAsString are reflected; function-local statics make each
        // declaration happen once.
        static PClassDataMember s_type(this, GetTypeType(), "m_type",
                                       PLINTH_OFFSET_OF(PClassDataMemberDynamic, m_type),
                                       PMEMBER_FLAG_POINTER);
        static PClassDataMember s_offset(this, PGetType<uint32_t>(), "m_offset",
                                         PLINTH_OFFSET_OF(PClassDataMemberDynamic, m_offset), 0);
        static PClassDataMember s_name(this, PGetType<PString>(), "m_nameAsString",
                                       PLINTH_OFFSET_OF(PClassDataMemberDynamic, m_nameAsString),
                                       0);
        addToNamespace();
    }

    // Every live record of the list joins its class.
    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        return PInternal::FixLoadedObjects(
            instanceList, [](PBase* object, PNamespace*)
            { return PFromBase<PClassDataMemberDynamic>(object)->fixAfterLoading(); });
    }

    bool destruct(PBase* base) override
    {
        auto* member = PFromBase<PClassDataMemberDynamic>(base);
        // A record whose fix never ran still has the default object's name
        // and its stored links.
        if (member->m_name == PClassDataMemberDynamic::kDefaultInstanceName)
        {
            member->resetLoadedState();
        }
        // With its links reset, the destructor sees the record as unlinked and does not call
        // removeDataMember through the default object's links.
        member->~PClassDataMemberDynamic();
        return true;
    }
};

}  // namespace

PClassDescriptor* PClassDataMemberDynamic::GetClassDescriptor()
{
    static PClassRegistration<PClassDataMemberDynamic, PClassDescriptorForClassDataMemberDynamic>
        s_registration("PClassDataMemberDynamic", PClassMember::GetClassDescriptor(),
                       static_cast<PClassMember*>(nullptr));
    return &s_registration.m_descriptor;
}

}  // namespace Plinth
