// The shader runtime's core calls: contexts, programs compiled from Cg source,
// parameters looked up by name, and the runtime's error state.
// Cg source is compiled through glslang's HLSL front end (DX9 rules) to SPIR-V
// and from there by SPIRV-Cross to GLSL; the GL side is in Cg/cgGL.h.
#pragma once

struct CgkitContext;
struct CgkitProgram;
struct CgkitParameter;

using CGcontext = CgkitContext*;
using CGprogram = CgkitProgram*;
using CGparameter = CgkitParameter*;
using CGbool = int;

constexpr CGbool CG_FALSE = 0;
constexpr CGbool CG_TRUE = 1;

// Profiles: the numbers are fixed because compiled shader assets store them.
enum CGprofile : int
{
    CG_PROFILE_UNKNOWN = 6145,
    CG_PROFILE_VP20 = 6146,
    CG_PROFILE_FP20 = 6147,
    CG_PROFILE_VP30 = 6148,
    CG_PROFILE_FP30 = 6149,
    CG_PROFILE_ARBVP1 = 6150,
    CG_PROFILE_ARBFP1 = 7000,
};

enum CGenum : int
{
    CG_UNKNOWN = 4096,
    CG_SOURCE = 4112,
    CG_OBJECT = 4113,
    CG_IMMEDIATE_PARAMETER_SETTING = 4132,
    CG_DEFERRED_PARAMETER_SETTING = 4133,
};

// Where a parameter's value lives. Every varying input of a vertex program is
// a generic vertex attribute here, CG_ATTR0 + its attribute number; uniforms
// are program constants and samplers texture units. CG_COLOR1 and CG_NORMAL0
// name the fixed-function arrays that callers may special-case; this runtime
// never gives them out.
enum CGresource : int
{
    CG_UNDEFINED = 3256,
    CG_ATTR0 = 2113,
    CG_ATTR15 = 2128,
    CG_C = 2178,
    CG_TEXUNIT0 = 2048,
    CG_COLOR1 = 2758,
    CG_NORMAL0 = 3092,
};

enum CGerror : int
{
    CG_NO_ERROR = 0,
    CG_COMPILER_ERROR,
    CG_INVALID_PARAMETER_ERROR,
    CG_INVALID_PROFILE_ERROR,
    CG_PROGRAM_LOAD_ERROR,
    CG_INVALID_VALUE_TYPE_ERROR,
    CG_NOT_MATRIX_PARAM_ERROR,
    CG_INVALID_ENUMERANT_ERROR,
    CG_INVALID_CONTEXT_HANDLE_ERROR,
    CG_INVALID_PROGRAM_HANDLE_ERROR,
    CG_INVALID_PARAM_HANDLE_ERROR,
    CG_PROGRAM_NOT_LOADED_ERROR,
    CG_ARRAY_PARAM_ERROR,
    CG_NOT_ARRAY_PARAM_ERROR,
    CG_OUT_OF_ARRAY_BOUNDS_ERROR,
    CG_INVALID_PARAMETER_TYPE_ERROR,
    CG_ERROR_COUNT
};

CGcontext cgCreateContext();
// Destroys the context and every program still in it. Programs loaded into GL
// need the GL context current.
void cgDestroyContext(CGcontext context);
// CG_IMMEDIATE_PARAMETER_SETTING (the default) sends each value to GL as it is
// set; CG_DEFERRED_PARAMETER_SETTING keeps it until cgUpdateProgramParameters
// or the program's next bind.
void cgSetParameterSettingMode(CGcontext context, CGenum mode);

// Compiles `source` (program type CG_SOURCE) for `profile` with entry point
// `entry` (null: "main"). `arguments` is a null-terminated list or null:
// "-DNAME" and "-DNAME=VALUE" (or "-D" followed by "NAME=VALUE") define macros,
// "-profileopts" takes the next argument; other options are listed as ignored.
// On a compile error returns null and raises CG_COMPILER_ERROR; the compiler's
// messages are in cgGetLastListing.
CGprogram cgCreateProgram(CGcontext context, CGenum programType, const char* source,
                          CGprofile profile, const char* entry, const char** arguments);
// Effects cannot be created through this runtime, so every effect handle is
// invalid: raises CG_INVALID_PARAMETER_ERROR and returns null.
CGprogram cgCreateProgramFromEffect(void* effect, CGprofile profile, const char* entry,
                                    const char** arguments);
void cgDestroyProgram(CGprogram program);
// The listing of the context's last compilation or load ("" when there is none).
const char* cgGetLastListing(CGcontext context);

// Null when the program has no parameter of that name (no error is raised).
// Struct members of varying inputs are named as in the source: "IN.position".
CGparameter cgGetNamedParameter(CGprogram program, const char* name);
CGresource cgGetParameterResource(CGparameter parameter);
// Attribute number of a varying input, texture unit of a sampler, 0 for a uniform.
unsigned long cgGetParameterResourceIndex(CGparameter parameter);
// Sends the values set since the last update (deferred setting) to GL.
void cgUpdateProgramParameters(CGprogram program);

// Returns the last error raised since the previous call and clears it; the
// error is kept for the whole process, not per thread.
CGerror cgGetError();
const char* cgGetErrorString(CGerror error);
