// The script module's objects that gameplay components hold: the script
// object (a compiled Lua chunk with its entry-point names, as asset files
// carry it) and the callback record naming an entry point and the object to
// call it on. Nothing here runs a script.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthArray.h"
#include "PlinthString.h"

namespace Plinth
{

class PClassDescriptor;

namespace PScripting
{

class PScript : public PBase
{
public:
    // Empty, not persistent, run every frame.
    PScript() = default;
    PScript(const PScript&) = delete;
    // The chunk, the function names, the four texts and the two values.
    PScript& operator=(const PScript&) = default;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The compiled chunk.
    PArray<uint8_t> m_scriptChunk;
    // The chunk's entry points; schedulers name one by its index here.
    PArray<PString> m_functionNames;
    PString m_onLoadEntryPoint;
    PString m_onUnloadEntryPoint;
    PString m_defaultEntryPoint;
    // Quoted in error lines.
    PString m_sourceName;
    bool m_isPersistent = false;
    // In frames.
    uint32_t m_executionInterval = 1;
};

class PScriptCallbackHandler : public PBase
{
public:
    // No entry point; no object, typed PBase.
    PScriptCallbackHandler() = default;
    // The entry point's text is duplicated.
    PScriptCallbackHandler(const PScriptCallbackHandler&) = default;
    PScriptCallbackHandler& operator=(const PScriptCallbackHandler&) = default;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PString m_entryPoint;
    // The object to call the entry point on.
    PTypedObject m_handler;
};

}  // namespace PScripting
}  // namespace Plinth
