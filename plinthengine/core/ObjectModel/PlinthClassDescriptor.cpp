/*
 * Core of the class descriptor: each descriptor takes a sequential index, owns lists of data
 * members, methods, functions, other members and annotations, and joins its namespace when
 * declared. Data members are range-checked against the class size, and every list refuses unnamed
 * and duplicate entries. Data-member names must be unique along the whole parent chain, while
 * method and function names need only be unique within the class. Offsets to the PBase part are
 * derived from the parent chain, with each run of dynamic classes counted once.
 * PClassDescriptorBase ends every chain and gets one-byte buffers at initialisation.
 */
#include "ObjectModel/PlinthClassDescriptor.h"

#include <cstring>

#include "ObjectModel/PlinthNamespace.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "ObjectModel\\PlinthClassDescriptor";
constexpr const char* kHeaderUnit = "include\\ObjectModel/PlinthClassDescriptor";
constexpr int kAddDataMemberLine = 1065;
constexpr int kUnnamedMemberLine = 358;
constexpr int kDuplicateMemberLine = 364;

// A function-local static, so the counter exists before any descriptor is built during static
// initialisation; it only grows, so a destroyed class's index is never reused.
uint32_t& ClassCounter()
{
    static uint32_t s_count = 0;
    return s_count;
}

// Linear scan in list order; unnamed entries are skipped, and the first exact, case-sensitive
// match wins.
PClassMember* FindInList(const PSimpleDoubleList<PClassMember>& list, const char* name)
{
    for (auto* e = list.first(); e != list.end(); e = e->next())
    {
        PClassMember* member = e->get();
        if (member->m_name != nullptr && std::strcmp(member->m_name, name) == 0)
        {
            return member;
        }
    }
    return nullptr;
}

// Only members flagged PMEMBER_FLAG_OWNED_NAME are deleted; the rest stay linked for the caller to
// unlink.
void DeleteOwnedEntries(PSimpleDoubleList<PClassMember>& list)
{
    auto* e = list.first();
    while (e != list.end())
    {
        // The successor is read first because unlinking and deleting the member makes e unusable.
        auto* next = e->next();
        PClassMember* member = e->get();
        if ((member->m_flags & PMEMBER_FLAG_OWNED_NAME) != 0)
        {
            member->unlink();
            delete member;
        }
        e = next;
    }
}

}  // namespace

PClassDescriptor::PClassDescriptor(PNamespace* ownerNamespace, const char* name, uint32_t size,
                                   uint32_t alignment, PClassDescriptor* parent,
                                   int32_t offsetFromParent)
    : PType(name, size, alignment),
      m_namespace(ownerNamespace),
      m_parent(parent),
      m_classIndex(ClassCounter()++),
      m_offsetFromParent(offsetFromParent)
{
}

PClassDescriptor::PClassDescriptor(PNamespace* ownerNamespace, const char* name, uint32_t size,
                                   uint32_t alignment)
    : PClassDescriptor(ownerNamespace, name, size, alignment, nullptr, 0)
{
}

PClassDescriptor::~PClassDescriptor()
{
    // Leaves the namespace before its lists are emptied.
    removeFromNamespace();
    // Methods and functions with owned names are deleted here; data members never are, only
    // unlinked.
    DeleteOwnedEntries(m_methods);
    DeleteOwnedEntries(m_functions);
    // Members outlive their class only unlinked, so destroying them later
    // does not touch this descriptor.
    m_dataMembers.unlinkAll();
    m_methods.unlinkAll();
    m_functions.unlinkAll();
    m_otherMembers.unlinkAll();
    m_annotations.unlinkAll();
}

// Counts every descriptor ever constructed, destroyed ones included.
uint32_t PClassDescriptor::GetClassCount()
{
    return ClassCounter();
}

// A plain descriptor swaps nothing and reports false.
bool PClassDescriptor::endianSwap(void*, bool) const
{
    return false;
}

PResult PClassDescriptor::addDataMember(PClassDataMember* member, uint32_t byteSize)
{
    // Converts the member offset, which is relative to the PBase part, to a position in the
    // allocated block. Example: with both base offsets 0 and m_size 12, a member at offset 8 of 8
    // bytes ends at 16 and is refused with PE_INVALID_ARGUMENT; at 4 bytes it ends at 12 and goes
    // on to the name checks.
    const int64_t start =
        int64_t(m_offsetToBaseInAllocatedBlock) + member->m_offset - m_offsetToBase;
    const int64_t end = start + byteSize;
    if (end > int64_t(m_size))
    {
        PError::SetReportContext(kUnit, kAddDataMemberLine,
                                 "Plinth::PClassDescriptor::addDataMember");
        PError::ReportError(
            "PClassDescriptor::addMember: Not adding data member \"%s\" to class \"%s\" since its "
            "range (%d to %d) exceeds the size (%d bytes) of the class",
            member->getPrintableName(), getPrintableName(), int(start), int(end), int(m_size));
        return PE_INVALID_ARGUMENT;
    }
    return addMemberToList(member, PMEMBER_LIST_DATA);
}

void PClassDescriptor::removeDataMember(PClassDataMember* member)
{
    // Unlinks the member from whatever list holds it, without checking which class that list
    // belongs to.
    static_cast<PSimpleDoubleListElement<PClassMember>*>(member)->unlink();
}

// Returning false makes buildDefaultBuffer fill the default image from the parent and member
// defaults instead, and makes constructObject return null when there is no default buffer.
bool PClassDescriptor::construct(void*)
{
    return false;
}

int PClassDescriptor::pushInstancesToScriptContext(void*, lua_State*, const char*)
{
    return -1;
}

PResult PClassDescriptor::FixInstancesAfterLoading(PInstanceList*)
{
    return PE_NO_ERROR;
}

void PClassDescriptor::visitChildren(void*, PIChildClassVisitor*) {}

void PClassDescriptor::setExtraInstanceSize(uint32_t size, uint32_t alignment)
{
    m_extraInstanceSize = size;
    m_extraInstanceAlignment = alignment;
}

void PClassDescriptor::computeBaseOffsets()
{
    // The walk stops at the PBase descriptor, whose own offset is never added.
    const PClassDescriptor* base = PClassDescriptorBase::getInstance();
    int32_t offsetToBase = 0;
    const PClassDescriptor* d = this;
    // Example: static S (16 bytes, offset 0), dynamic D1 (24 bytes, offset −16), dynamic D2 under
    // D1 (offset −24). From D2 the walk adds −24, skips D1 and adds S's 0, giving −24; counting D1
    // as well would give −40.
    while (d != nullptr && d != base)
    {
        offsetToBase += d->m_offsetFromParent;
        const bool dynamic = d->isDynamic();
        d = d->m_parent;
        // A dynamic class's offset is minus its parent's whole size, which
        // already spans every dynamic part below it: those are not counted
        // again (that would place a dynamic grandchild's members too late).
        while (dynamic && d != nullptr && d != base && d->isDynamic())
        {
            d = d->m_parent;
        }
    }
    m_offsetToBase = offsetToBase;
    // Only positive offsets move the base part later in the block; a negative, dynamic offset
    // keeps the parent's position.
    m_offsetToBaseInAllocatedBlock =
        (m_parent != nullptr ? m_parent->m_offsetToBaseInAllocatedBlock : 0) +
        (m_offsetFromParent > 0 ? m_offsetFromParent : 0);
}

// The declared flag is set even without a namespace; the DeclareMembers implementations shown end
// by calling this.
void PClassDescriptor::addToNamespace()
{
    if (m_namespace != nullptr)
    {
        m_namespace->addClass(this);
    }
    m_descriptorFlags |= PCLASS_FLAG_DECLARED;
}

void PClassDescriptor::removeFromNamespace()
{
    if (m_namespace != nullptr)
    {
        m_namespace->removeClass(this);
    }
    m_descriptorFlags &= ~uint32_t(PCLASS_FLAG_DECLARED);
}

// A class counts as a type of itself; a null ancestor never matches.
bool PClassDescriptor::isTypeOf(const PClassDescriptor* ancestor) const
{
    for (const PClassDescriptor* d = this; d != nullptr; d = d->m_parent)
    {
        if (d == ancestor)
        {
            return true;
        }
    }
    return false;
}

// Searches this class first, then each parent, so a child's member hides a parent's member of the
// same name.
PClassDataMember* PClassDescriptor::findDataMember(const char* name) const
{
    if (name == nullptr)
    {
        return nullptr;
    }
    for (const PClassDescriptor* d = this; d != nullptr; d = d->m_parent)
    {
        if (PClassMember* member = FindInList(d->m_dataMembers, name))
        {
            return static_cast<PClassDataMember*>(member);
        }
    }
    return nullptr;
}

// Searches only this class's own methods, not its parents'.
PClassCallableMember* PClassDescriptor::findMethod(const char* name) const
{
    return name != nullptr ? static_cast<PClassCallableMember*>(FindInList(m_methods, name))
                           : nullptr;
}

PClassCallableMember* PClassDescriptor::findFunction(const char* name) const
{
    return name != nullptr ? static_cast<PClassCallableMember*>(FindInList(m_functions, name))
                           : nullptr;
}

PResult PClassDescriptor::addMemberToList(PClassMember* member, PMemberList list)
{
    constexpr const char* kFunction = "Plinth::PClassDescriptor::addMemberToList";
    if (member->m_name == nullptr)
    {
        PError::SetReportContext(kHeaderUnit, kUnnamedMemberLine, kFunction);
        PError::ReportError(
            "PClassDescriptor::addMemberToList: Not adding unnamed object to class \"%s\" "
            "(object 0x%p)",
            getPrintableName(), static_cast<void*>(member));
        return PE_NOT_INITIALIZED;
    }
    // Any list value other than data or methods selects the function list.
    PSimpleDoubleList<PClassMember>& target = list == PMEMBER_LIST_DATA      ? m_dataMembers
                                              : list == PMEMBER_LIST_METHODS ? m_methods
                                                                             : m_functions;
    // Data names are checked across the whole parent chain, so a member cannot repeat an inherited
    // name; method and function names are checked only within this class.
    const bool taken = list == PMEMBER_LIST_DATA ? findDataMember(member->m_name) != nullptr
                                                 : FindInList(target, member->m_name) != nullptr;
    if (taken)
    {
        PError::SetReportContext(kHeaderUnit, kDuplicateMemberLine, kFunction);
        PError::ReportError(
            "PClassDescriptor::addMemberToList: Not adding object with duplicate name \"%s\" "
            "from the array for class \"%s\" (object 0x%p)",
            member->m_name, getPrintableName(), static_cast<void*>(member));
        return PE_ALREADY_EXISTS;
    }
    target.pushBack(member);
    return PE_NO_ERROR;
}

// DeclareMembers runs only while the class is undeclared; because the implementations shown end
// with addToNamespace, later calls do nothing.
void PClassDescriptor::declare()
{
    if (!isDeclared())
    {
        DeclareMembers();
    }
}

void PClassDescriptor::endianSwapMembers(PBase* base, bool forward) const
{
    // The classes are handled child first in either direction; forward changes only the order of
    // members within each class.
    for (const PClassDescriptor* d = this; d != nullptr; d = d->m_parent)
    {
        const auto& members = d->m_dataMembers;
        for (auto* e = forward ? members.first() : members.last(); e != members.end();
             e = forward ? e->next() : e->previous())
        {
            const PClassDataMember* member = static_cast<const PClassDataMember*>(e->get());
            // Pointer members are skipped, and the data they point to is not swapped here.
            if (member->isPointer())
            {
                continue;
            }
            const uint32_t kind = member->getArrayKind();
            const bool inPlace = (member->m_flags & PMEMBER_FLAG_IN_PLACE) != 0;
            // Dynamic arrays not stored in place keep their elements outside the object, so there
            // is nothing to swap here.
            if (kind == PARRAY_KIND_DYNAMIC && !inPlace)
            {
                continue;
            }
            const PClassDataMemberArray* array = member->asArray();
            // Example: a fixed array of 4 floats swaps 4 elements starting at getElements, a plain
            // field swaps one element at its field address, and an in-place member whose count is
            // not 1 is skipped.
            const uint32_t count =
                (kind == PARRAY_KIND_FIXED_SIZE || inPlace) ? array->getCount(base) : 1;
            if (inPlace && count != 1)
            {
                continue;
            }
            void* first = kind == PARRAY_KIND_FIXED_SIZE
                              ? const_cast<void*>(array->getElements(base))
                              : member->getFieldAddress(base);
            member->getType(base)->endianSwapArray(first, count, forward);
        }
    }
}

// PBase

PClassDescriptorBase::PClassDescriptorBase()
    : PClassDescriptorForType<PBase>(PNamespace::GetGlobalNamespace(), "PBase", 0, 1)
{
}

PClassDescriptorBase* PClassDescriptorBase::getInstance()
{
    static PClassDescriptorBase s_descriptor;
    return &s_descriptor;
}

void PClassDescriptorBase::initialize()
{
    // One-byte buffers give PBase non-null buffers, so buildBuffers, which returns early on any
    // null buffer, can run for it.
    static uint8_t s_defaultBuffer[1];
    static uint8_t s_validationBuffer[1];
    static uint8_t s_writeMaskBuffer[1];
    PClassDescriptorBase* descriptor = getInstance();
    descriptor->setDefaultBuffer(s_defaultBuffer);
    descriptor->setValidationBuffer(s_validationBuffer);
    descriptor->setWriteMaskBuffer(s_writeMaskBuffer);
    descriptor->addToNamespace();
}

void PClassDescriptorBase::getPointerFromScriptContext(lua_State* state, void* destination) const
{
    *static_cast<PBase**>(destination) = PScripting::GetObjectPointer(state, nullptr);
}

PClassDescriptor* PBase::GetClassDescriptor()
{
    return PClassDescriptorBase::getInstance();
}

// PClassDescriptor

namespace
{

PResult WriteClassName(const PType* type, const char** name, uint32_t* byteCount)
{
    return PInternal::WriteNameOfType(type, name, byteCount, PE_WRONG_TYPE);
}

}  // namespace

PClassDescriptorForClassDescriptor::PClassDescriptorForClassDescriptor(
    PNamespace* ownerNamespace, const char* name, uint32_t size, uint32_t alignment,
    PClassDescriptor* parent, int32_t offsetFromParent)
    : PClassDescriptorAbstract<PClassDescriptor>(ownerNamespace, name, size, alignment, parent,
                                                 offsetFromParent)
{
    // Class descriptors write their names with PE_WRONG_TYPE as the mismatch result and resolve
    // names the way the type type does.
    m_writeNameCallback = WriteClassName;
    m_resolveNameCallback = GetTypeType()->m_resolveNameCallback;
}

void PClassDescriptorForClassDescriptor::DeclareMembers()
{
    PTypeRegistry::getInstance().registerType(this);
    // isTypeOf is the only callable member declared for class descriptors.
    static PClassCallableMember s_isTypeOf(this, "isTypeOf", 0, PMEMBER_LIST_METHODS);
    addToNamespace();
}

PClassDescriptor* PClassDescriptor::GetClassDescriptor()
{
    // Registered with PBase as its parent.
    static PClassRegistration<PClassDescriptor, PClassDescriptorForClassDescriptor> s_registration(
        "PClassDescriptor", PBase::GetClassDescriptor(), static_cast<PBase*>(nullptr), 16);
    return &s_registration.m_descriptor;
}

}  // namespace Plinth
