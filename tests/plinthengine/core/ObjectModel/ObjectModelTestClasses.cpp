/*
 * Registers the reflection descriptors of the shared object-model classes. Each GetClassDescriptor
 * names the class, its descriptor kind and its reflected base through PRegisterClass. Each
 * DeclareMembers registers that descriptor with the type registry, declares data members bound to
 * it with their byte offsets, then adds it to the namespace. Widget names Described as its
 * reflected base, and its pointer member is typed by Described's descriptor.
 */
#include "ObjectModelTestClasses.h"

using namespace Plinth;

namespace ObjectModelTest
{

PClassDescriptor* Described::GetClassDescriptor()
{
    return PRegisterClass<Described, PClassDescriptorConcrete, PBase>("TestDescribed");
}

void Described::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Function-local statics are built on the first call only, so calling DeclareMembers again
    // adds no second copy of the member.
    static PClassDataMember s_parentValue(descriptor, PGetType<uint32_t>(), "m_parentValue",
                                          PLINTH_OFFSET_OF(Described, m_parentValue), 0);
    descriptor->addToNamespace();
}

PClassDescriptor* Widget::GetClassDescriptor()
{
    return PRegisterClass<Widget, PClassDescriptorConcrete, Described>("TestWidget");
}

void Widget::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_small(descriptor, PGetType<uint16_t>(), "m_small",
                                    PLINTH_OFFSET_OF(Widget, m_small), 0);
    // The trailing 3 matches the declared length of m_floats.
    static PClassDataMemberArrayFixedSize s_floats(descriptor, PGetType<float>(), "m_floats",
                                                   PLINTH_OFFSET_OF(Widget, m_floats), 0, 3);
    // The pointer flag marks the member as holding an address, while its type stays Described's
    // class.
    static PClassDataMember s_pointer(descriptor, Described::GetClassDescriptor(), "m_pointer",
                                      PLINTH_OFFSET_OF(Widget, m_pointer), PMEMBER_FLAG_POINTER);
    descriptor->addToNamespace();
}

PClassDescriptor* Virtual::GetClassDescriptor()
{
    return PRegisterClass<Virtual, PClassDescriptorConcrete, PBase>("TestVirtual");
}

void Virtual::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMember s_value(descriptor, PGetType<uint32_t>(), "m_value",
                                    PLINTH_OFFSET_OF(Virtual, m_value), 0);
    descriptor->addToNamespace();
}

}  // namespace ObjectModelTest
