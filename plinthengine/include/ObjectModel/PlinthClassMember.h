// One named entry of a class descriptor's member lists: a data member, a
// script-callable method or a script-callable static function.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthSimpleDoubleList.h"
#include "PlinthResult.h"

struct lua_State;

namespace Plinth
{

class PClassDescriptor;
class PType;

// Member flags (m_flags).
enum PClassMemberFlags : uint32_t
{
    // The name is a copy owned by the member; a method or function entry with
    // it was allocated at run time and is deleted by its owner class.
    PMEMBER_FLAG_OWNED_NAME = 0x1,
    // The field holds a pointer to a value of the member's type.
    PMEMBER_FLAG_POINTER = 0x2,
    // A run-time type object is attached (PIClassDataMemberDynamicType).
    PMEMBER_FLAG_DYNAMIC_TYPE = 0x4,
    // Two marks that declarations carry and no operation tests.
    PMEMBER_FLAG_MARK_8 = 0x8,
    PMEMBER_FLAG_MARK_10 = 0x10,
    // An enumeration member (PClassDataMemberEnum).
    PMEMBER_FLAG_ENUM = 0x20,
    // The array's single element may sit in place of its storage pointer (the
    // element member of a PSharray); such a member counts as holding a value.
    PMEMBER_FLAG_IN_PLACE = 0x40,
};

// Which of a descriptor's lists a member joins.
enum PMemberList : uint32_t
{
    PMEMBER_LIST_DATA = 0,
    PMEMBER_LIST_METHODS = 1,
    PMEMBER_LIST_FUNCTIONS = 2,
};

class PClassMember : public PBase, public PSimpleDoubleListElement<PClassMember>
{
public:
    // Copies the name when flags hold PMEMBER_FLAG_OWNED_NAME; a copy that
    // cannot be allocated leaves the member unnamed (and so refused by lists).
    PClassMember(PClassDescriptor* owner, const char* name, uint32_t flags);
    PClassMember(const PClassMember&) = delete;
    PClassMember& operator=(const PClassMember&) = delete;
    virtual ~PClassMember();

    // The name for messages: m_name, or "UNNAMED".
    const char* getPrintableName() const { return m_name != nullptr ? m_name : "UNNAMED"; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PClassDescriptor* m_classDescriptor;
    const char* m_name;
    uint32_t m_flags;
};

// A type word of a call signature: a PType address whose bit 0 is set when the
// value travels by pointer or reference.
using PTypeWord = uintptr_t;

inline PTypeWord MakeTypeWord(const PType* type, bool byReference)
{
    return reinterpret_cast<PTypeWord>(type) | (byReference ? 1u : 0u);
}

// The invoker of one script-callable method or static function. The concrete
// callers (zero to four arguments) belong to the script binding.
class PCaller
{
public:
    virtual ~PCaller() = default;
    // Calls with arguments taken from the script stack; the count of results
    // pushed (0 or 1).
    virtual int call(lua_State* state) = 0;
    // Calls with packed arguments read at the cursor (which advances past
    // them). 1 when a result was stored in result, else 0.
    virtual int callWithArguments(PBase* object, PTypeWord expectedReturnType, void* result,
                                  const uint8_t*& arguments) = 0;
    virtual PTypeWord getReturnType() const = 0;
    // Zero-terminated: for a method the class by reference, then each
    // argument; for a static function the arguments only.
    virtual const PTypeWord* getSignature() const = 0;
};

// An entry of a descriptor's method or function list.
class PClassCallableMember : public PClassMember
{
public:
    PClassCallableMember(PClassDescriptor* owner, const char* name, uint32_t flags,
                         PCaller* caller = nullptr)
        : PClassMember(owner, name, flags), m_caller(caller)
    {
    }
    // Also appends the entry to the owner's methods or functions; an entry
    // the owner refuses stays in no list.
    PClassCallableMember(PClassDescriptor* owner, const char* name, uint32_t flags,
                         PMemberList list);

    PCaller* m_caller;
};

}  // namespace Plinth
