/*
 * Describes PScript and PScriptCallbackHandler to the object model. Each DeclareMembers fetches
 * its class descriptor, registers it with the type registry, and builds one member record per
 * field against it. It then calls addToNamespace, so every member record exists before that step.
 * PScript's fields all carry PMEMBER_FLAG_MARK_8. The handler pairs an entry-point name with a
 * typed handler object.
 */
#include "Gameplay/PlinthScriptObjects.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PScripting
{

PClassDescriptor* PScript::GetClassDescriptor()
{
    return PRegisterClass<PScript, PClassDescriptorConcrete, PBase>("PScript");
}

void PScript::DeclareMembers()
{
    // The member records below are function-local statics, built only on the first call, so
    // running DeclareMembers again adds no duplicates and the records live until the program ends.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // One flag set shared by every PScript field, the two arrays included.
    constexpr uint32_t kFlags = PMEMBER_FLAG_MARK_8;
    // Array members name their element type in the template and spell the whole container as type
    // text, here "PArray<PUInt8>".
    static PClassDataMemberPlinthArray<uint8_t, 4> s_scriptChunk(
        descriptor, "m_scriptChunk", PLINTH_OFFSET_OF(PScript, m_scriptChunk), kFlags,
        "PArray<PUInt8>");
    static PClassDataMemberPlinthArray<PString, 4> s_functionNames(
        descriptor, "m_functionNames", PLINTH_OFFSET_OF(PScript, m_functionNames), kFlags,
        "PArray<PString>");
    static PClassDataMember s_onLoadEntryPoint(
        descriptor, PGetType<PString>(), "m_onLoadEntryPoint",
        PLINTH_OFFSET_OF(PScript, m_onLoadEntryPoint), kFlags);
    static PClassDataMember s_onUnloadEntryPoint(
        descriptor, PGetType<PString>(), "m_onUnloadEntryPoint",
        PLINTH_OFFSET_OF(PScript, m_onUnloadEntryPoint), kFlags);
    static PClassDataMember s_defaultEntryPoint(
        descriptor, PGetType<PString>(), "m_defaultEntryPoint",
        PLINTH_OFFSET_OF(PScript, m_defaultEntryPoint), kFlags);
    static PClassDataMember s_sourceName(descriptor, PGetType<PString>(), "m_sourceName",
                                         PLINTH_OFFSET_OF(PScript, m_sourceName), kFlags);
    static PClassDataMember s_isPersistent(descriptor, PGetType<bool>(), "m_isPersistent",
                                           PLINTH_OFFSET_OF(PScript, m_isPersistent), kFlags);
    static PClassDataMember s_executionInterval(
        descriptor, PGetType<uint32_t>(), "m_executionInterval",
        PLINTH_OFFSET_OF(PScript, m_executionInterval), kFlags);
    descriptor->addToNamespace();
}

PClassDescriptor* PScriptCallbackHandler::GetClassDescriptor()
{
    return PRegisterClass<PScriptCallbackHandler, PClassDescriptorConcrete, PBase>(
        "PScriptCallbackHandler");
}

void PScriptCallbackHandler::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PScriptCallbackHandler, PString, m_entryPoint);
    // m_handler is described with the generic PTypedObject descriptor and no flags, unlike the
    // pointer members in the other gameplay classes.
    static PClassDataMember s_handler(descriptor, PTypedObject::GetClassDescriptor(), "m_handler",
                                      PLINTH_OFFSET_OF(PScriptCallbackHandler, m_handler), 0);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PScripting
