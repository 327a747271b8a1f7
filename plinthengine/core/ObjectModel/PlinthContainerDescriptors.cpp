/*
 * Helpers used when declaring container classes, plus the descriptor that exposes PString's text
 * to the object model. A container's count member gets its mask annotation attached once, the
 * class is registered and added to its namespace, and a name is only given to an unnamed
 * descriptor. FindDeclaredContainer returns another class of the same name and layout in the same
 * namespace. PString describes its characters as a dynamic char array driven by four callbacks:
 * count, characters, switch to external text, and whether the text is owned.
 */
#include "ObjectModel/PlinthContainerDescriptors.h"

#include "ObjectModel/PlinthNamespace.h"

#include <cstring>

namespace Plinth
{

namespace PInternal
{

void DeclareContainerCount(PClassDescriptor* descriptor, PClassDataMember& count,
                           PAnnotationWithValue<uint32_t>& mask)
{
    // The linked check keeps repeated declarations from adding the same annotation twice.
    if (!mask.isLinked())
    {
        count.addAnnotation(&mask);
    }
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

void NameContainerDescriptor(PClassDescriptor* descriptor, const char* name)
{
    // The first name given wins. Later names and null names leave it as it is.
    if (descriptor->m_name == nullptr && name != nullptr)
    {
        descriptor->m_name = name;
    }
}

PClassDescriptor* FindDeclaredContainer(const PClassDescriptor* descriptor)
{
    if (descriptor->m_name == nullptr || descriptor->m_namespace == nullptr)
    {
        return nullptr;
    }
    PClassDescriptor* existing = descriptor->m_namespace->findClass(descriptor->m_name);
    // A same-named class with a different size or alignment is not accepted, and neither is the
    // descriptor itself. Both cases give null.
    if (existing == nullptr || existing == descriptor || existing->m_size != descriptor->m_size ||
        existing->m_alignment != descriptor->m_alignment)
    {
        return nullptr;
    }
    return existing;
}

}  // namespace PInternal

namespace
{

const PString* AsString(const void* object)
{
    return static_cast<const PString*>(object);
}

// The characters with the terminator; an external marker without text counts
// as one.
uint32_t GetStringCount(const void* object)
{
    const PString* string = AsString(object);
    if (string->c_str() != nullptr)
    {
        return uint32_t(std::strlen(string->c_str())) + 1;
    }
    return string->isExternal() ? 1 : 0;
}

void* GetStringCharacters(const void* object)
{
    // Null when the string has no text.
    return const_cast<char*>(AsString(object)->c_str());
}

// The third argument is ignored. The storage is adopted as external text.
PResult SetStringToExternal(void* object, void* storage, int32_t)
{
    return static_cast<PString*>(object)->setToExternalBuffer(static_cast<const char*>(storage));
}

bool StringOwnsText(const void* object)
{
    // Null text and external text both count as not owned.
    return AsString(object)->c_str() != nullptr && !AsString(object)->isExternal();
}

class PStringClassDescriptor final : public PClassDescriptorConcrete<PString>
{
public:
    using PClassDescriptorConcrete<PString>::PClassDescriptorConcrete;

    void DeclareMembers() override
    {
        PTypeRegistry::getInstance().registerType(this);
        // The function-local statics are built on the first call only, so later calls do not
        // declare the members again.
        static PClassDataMemberArrayDynamic s_buffer(
            this, PGetType<char>(), "m_buffer", 0, PMEMBER_FLAG_MARK_10, 2,
            {GetStringCount, GetStringCharacters, SetStringToExternal, StringOwnsText});
        // External text is the address with bit 0 set.
        s_buffer.m_borrowedForm.m_plain = true;
        s_buffer.m_borrowedForm.m_storageTag = 1;
        static PClassCallableMember s_cString(this, "c_str", 0, PMEMBER_LIST_METHODS);
        addToNamespace();
    }
};

}  // namespace

PClassDescriptor* GetStringClassDescriptor()
{
    // Built on the first call. Every call returns the same descriptor.
    static PClassRegistration<PString, PStringClassDescriptor> s_registration(
        "PString", PBase::GetClassDescriptor(), static_cast<PBase*>(nullptr));
    return &s_registration.m_descriptor;
}

}  // namespace Plinth
