/*
 * Registers PTypedObject, a pair of an object pointer and a class descriptor, as a script-visible
 * class whose two pointer members are declared by offset. When the pair is pushed to a script, it
 * becomes the object it names, or nil when the object pointer is null.
 */
#include "ObjectModel/PlinthTypedObject.h"

#include <new>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth
{

namespace
{

// Registered without a default constructor, yet built as {null, PBase}; on a
// script stack the value is the object it names.
template <class T>
class PTypedObjectClassDescriptor final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    bool construct(void* block) override
    {
        new (block) T();
        return true;
    }
    void putValueToScriptContext(lua_State* state, const void* source) const override
    {
        const T* typed = static_cast<const T*>(source);
        PScripting::PushObjectOrNil(state, typed->m_object, typed->m_classDescriptor);
    }
};

}  // namespace

// A default pair names no object, and its class is PBase.
PTypedObject::PTypedObject() : m_object(nullptr), m_classDescriptor(PBase::GetClassDescriptor()) {}

PClassDescriptor* PTypedObject::GetClassDescriptor()
{
    return PRegisterClass<PTypedObject, PTypedObjectClassDescriptor, PBase>("PTypedObject");
}

void PTypedObject::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // These are static members, so later calls declare nothing again.
    static PClassDataMember s_object(descriptor, PBase::GetClassDescriptor(), "m_object",
                                     PLINTH_OFFSET_OF(PTypedObject, m_object),
                                     PMEMBER_FLAG_POINTER);
    static PClassDataMember s_classDescriptor(
        descriptor, PClassDescriptor::GetClassDescriptor(), "m_classDescriptor",
        PLINTH_OFFSET_OF(PTypedObject, m_classDescriptor), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

}  // namespace Plinth
