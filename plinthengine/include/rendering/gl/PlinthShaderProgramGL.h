// Shader programs on the GL back end: a vertex or fragment program is its Cg
// source, what it reads (stream names, uniform and texture definitions) and
// its Cg binding, which is set up the first time the program's pass is bound.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "rendering/gl/PlinthCgGL.h"

namespace Plinth::PRendering
{

// How a program is compiled: its Cg text, entry point, extra compiler
// options and profile (CG_PROFILE_UNKNOWN lets the runtime choose; a new
// source has 0, which no driver supports, so it compiles as unknown). The text
// object belongs to whoever made it (the cluster of a loaded program); the
// source only refers to it.
struct PShaderSource : PBase
{
    PShaderSource();
    ~PShaderSource();
    PShaderSource(const PShaderSource&) = default;
    PShaderSource& operator=(const PShaderSource&) = default;

    // The shared empty text a new source refers to.
    static PString* GetEmptyCode();

    PString* m_code;
    PString m_entry;
    PArray<PString> m_compileOptions;
    uint32_t m_profile = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The root of every program class.
class PShaderProgramBase : public PBase
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The parts a vertex or a fragment program shares; Binding is the kind of
// its Cg binding.
template <class Binding, uint32_t Kind>
class PShaderProgramGL : public PShaderProgramBase
{
public:
    static constexpr uint32_t kProgramKind = Kind;

    // Sets the binding up when it has no program yet; a failed set-up is
    // tried again the next time, unless the program itself failed to compile
    // or load (PCgBindingGL::initializeBinding). On the render thread.
    PResult initializeBindingIfNeeded(PRenderInterfaceGL& renderInterface)
    {
        if (m_binding.getProgram() != nullptr)
        {
            return PE_NO_ERROR;
        }
        return m_binding.initializeBinding(renderInterface, m_paramsAndStreams, m_source, Kind);
    }

    Binding m_binding;
    PShaderSource m_source;
    PShaderProgramParamsAndStreamsGL m_paramsAndStreams;
};

class PShaderVertexProgramGL : public PShaderProgramGL<PCgBindingVpGL, CGPROGRAM_VERTEX>
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PShaderFragmentProgramGL : public PShaderProgramGL<PCgBindingFpGL, CGPROGRAM_FRAGMENT>
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// The final program classes add nothing to their GL parts.
class PShaderVertexProgram : public PShaderVertexProgramGL
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PShaderFragmentProgram : public PShaderFragmentProgramGL
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Stages this back end has no programs for; passes only name them.
class PShaderGeometryProgram : public PShaderProgramBase
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PShaderComputeProgram : public PShaderProgramBase
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Declares the shader classes of the GL platform and gives the default
// vertex profile its options; part of the GL platform's start.
PResult InitializeShaderClassesGL();

}  // namespace Plinth::PRendering
