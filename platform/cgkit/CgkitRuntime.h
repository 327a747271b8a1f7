// The runtime's objects behind the Cg handles, and the error state shared by
// the core and GL calls.
#pragma once

#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompiler.h"

#include <Cg/cg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Cgkit
{
struct LoadedProgram;
}

struct CgkitParameter
{
    Cgkit::ParameterInfo info;
    CgkitProgram* program = nullptr;
    // Uniforms: every element's value in the order GL takes it (a matrix row
    // by row, which is GLSL's column order for the transposed matrix). Empty
    // for a uniform that no stage reads: its setters store nothing.
    std::vector<float> values;
    bool dirty = false;
    int location = -1;          // uniforms: GL location once loaded; -1 if GL dropped it
    std::uint32_t texture = 0;  // samplers: GL texture name
};

struct CgkitProgram
{
    CgkitContext* context = nullptr;
    CGprofile profile = CG_PROFILE_UNKNOWN;
    Cgkit::CompiledProgram compiled;
    // Parameters never move once the program is built: handles point at them.
    std::vector<CgkitParameter> parameters;
    // The separable GL program, 0 until loaded. Every program of the same
    // stage and GLSL shares one (CgkitGL.cpp), and each keeps its own values.
    std::uint32_t glProgram = 0;
    Cgkit::LoadedProgram* loaded = nullptr;
};

struct CgkitContext
{
    std::vector<std::unique_ptr<CgkitProgram>> programs;
    std::string listing;
    CGenum settingMode = CG_IMMEDIATE_PARAMETER_SETTING;
};

namespace Cgkit
{

void RaiseError(CGerror error);

// The stage a profile compiles for; false for a profile this runtime lacks.
bool StageOfProfile(CGprofile profile, Stage& stage);

// GL side, used by the core calls.
void SendParameter(CgkitParameter& parameter);
void SendDirtyParameters(CgkitProgram& program);
void ReleaseGLProgram(CgkitProgram& program);
// Whether the current GL context holds a program loaded from this GLSL for
// the stage, which a cgGLLoadProgram of it then shares at no cost. On the
// thread that has the GL context current.
bool IsLoaded(Stage stage, const std::string& glsl);
void OnContextCreated();
void OnContextDestroyed();

}  // namespace Cgkit
