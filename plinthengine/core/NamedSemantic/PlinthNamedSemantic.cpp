/*
 * Keeps named objects in singly linked lists headed by a pointer the caller owns, and keeps
 * descriptors on one static double list. Registration reports and refuses an object that has no
 * name or whose name is already present (compared case-sensitively); otherwise it pushes the
 * object at the front. Lookups walk from the head and return the first match, so with a
 * case-insensitive search the most recently registered of "Foo" and "foo" wins. Unregistering
 * relinks around the object wherever it sits, and descriptors join their list on construction and
 * unlink on destruction.
 */
#include "PlinthNamedSemantic.h"

#include <cstring>

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "include\\PlinthNamedSemantic";
constexpr int kUnnamedLine = 71;
constexpr int kDuplicateLine = 74;

// ASCII letters only, so that the comparison does not depend on the locale.
char LowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(const char* a, const char* b)
{
    // The loop stops when either string ends, and the two are equal only if both ended together:
    // "Abc" and "aBC" match, but "ab" and "abc" do not, since '\0' differs from 'c'.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        if (LowerCase(*a) != LowerCase(*b))
        {
            return false;
        }
    }
    return *a == *b;
}

template <class Equal>
PNamedSemanticBase* FindFirst(PNamedSemanticBase* head, const char* name, Equal equal)
{
    // A null name matches nothing, and listed objects without a name are skipped.
    if (name == nullptr)
    {
        return nullptr;
    }
    for (PNamedSemanticBase* object = head; object != nullptr; object = object->m_next)
    {
        if (object->m_name != nullptr && equal(object->m_name, name))
        {
            return object;
        }
    }
    return nullptr;
}

}  // namespace

namespace PInternal
{

PResult RegisterNamedObject(PNamedSemanticBase*& head, PNamedSemanticBase* object,
                            const char* function)
{
    if (object == nullptr || object->m_name == nullptr)
    {
        PError::SetReportContext(kUnit, kUnnamedLine, function);
        PError::ReportError("Unnamed object");
        return PE_INSUFFICIENT_DATA;
    }
    if (FindNamedObject(head, object->m_name) != nullptr)
    {
        PError::SetReportContext(kUnit, kDuplicateLine, function);
        PError::ReportError("Duplicate object defined (%s)", object->m_name);
        return PE_ALREADY_EXISTS;
    }
    // New objects go to the front, so each list runs newest first.
    object->m_next = head;
    head = object;
    return PE_NO_ERROR;
}

void UnregisterNamedObject(PNamedSemanticBase*& head, PNamedSemanticBase* object)
{
    // Walking the link instead of the node lets the head be removed like any other entry; an
    // object that is not in the list leaves the list unchanged.
    for (PNamedSemanticBase** link = &head; *link != nullptr; link = &(*link)->m_next)
    {
        if (*link == object)
        {
            *link = object->m_next;
            object->m_next = nullptr;
            return;
        }
    }
}

PNamedSemanticBase* FindNamedObject(PNamedSemanticBase* head, const char* name)
{
    return FindFirst(head, name,
                     [](const char* a, const char* b) { return std::strcmp(a, b) == 0; });
}

PNamedSemanticBase* FindNamedObjectIgnoringCase(PNamedSemanticBase* head, const char* name)
{
    return FindFirst(head, name, EqualIgnoringCase);
}

uint32_t CountNamedObjects(const PNamedSemanticBase* head)
{
    uint32_t count = 0;
    for (const PNamedSemanticBase* object = head; object != nullptr; object = object->m_next)
    {
        ++count;
    }
    return count;
}

bool CheckNameFitsSlot(const char* name, const char* kind, const char* function)
{
    // strnlen stops at the slot size, so it never reads past the slot even without a terminator. A
    // slot of N bytes takes names of at most N - 1 characters, leaving room for the terminator; a
    // longer name is reported with its first N - 1 characters and refused.
    const size_t length = strnlen(name, kNamedSemanticNameSlotSize);
    if (length < kNamedSemanticNameSlotSize)
    {
        return true;
    }
    PLINTH_REPORT_ERROR(kUnit, function,
                        "Unable to create a %s named '%.*s...': names are limited to %u "
                        "characters",
                        kind, int(kNamedSemanticNameSlotSize - 1), name,
                        kNamedSemanticNameSlotSize - 1);
    return false;
}

void PrintOnDemandWarning(const char* name)
{
    Print(PRINT_WARNING,
          "PNamedSemanticDynamic::FindOrCreateDynamic : Performance warning - allocating "
          "freelist on demand for '%s'.\n",
          name);
}

}  // namespace PInternal

PNamedSemanticDescriptor::PNamedSemanticDescriptor(const char* name, uint32_t size,
                                                   uint32_t alignment)
    : PType(name, size, alignment)
{
    // Each new descriptor goes to the front, so the list runs in reverse order of construction.
    GetDescriptorList().pushFront(this);
}

PNamedSemanticDescriptor::~PNamedSemanticDescriptor()
{
    PSimpleDoubleListElement<PNamedSemanticDescriptor>::unlink();
}

PSimpleDoubleList<PNamedSemanticDescriptor>& PNamedSemanticDescriptor::GetDescriptorList()
{
    // Built by the first descriptor's constructor, so destroyed after every
    // descriptor.
    static PSimpleDoubleList<PNamedSemanticDescriptor> s_list;
    return s_list;
}

}  // namespace Plinth
