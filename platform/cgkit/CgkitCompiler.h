// Cg source to GLSL: our preprocessor (CgkitPreprocessor.h) expands its
// macros, glslang's HLSL front end (DX9 rules) makes SPIR-V, and SPIRV-Cross
// reflects its parameters and writes a separable GLSL 4.10 stage with fixed
// attribute and varying locations, sampler units and uniform names.
// Needs no GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Cgkit
{

enum class Stage
{
    Vertex,
    Fragment,
};

enum class ParameterKind
{
    Uniform,
    Sampler,
    VaryingInput,
};

enum class ValueType
{
    Float,
    Int,
    UInt,  // bool arrives as a 32-bit unsigned value
};

enum class SamplerDimension
{
    Texture1D,
    Texture2D,
    Texture3D,
    Cube,
};

struct ParameterInfo
{
    std::string name;  // as the source names it: "worldViewProjection", "IN.position"
    ParameterKind kind = ParameterKind::Uniform;
    ValueType valueType = ValueType::Float;
    // Shape as the source writes it: float4 is 1 x 4, float4x3 is 4 x 3.
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
    std::uint32_t arraySize = 0;  // 0: not an array
    std::string glslName;         // uniforms: the name GL knows the value by
    SamplerDimension dimension = SamplerDimension::Texture2D;
    std::uint32_t unit = 0;       // samplers: texture unit
    std::string semantic;         // varying inputs: "POSITION", "TEXCOORD3", ...
    std::uint32_t attribute = 0;  // varying inputs: generic attribute number
    bool normalized = false;      // varying inputs: integer data reads as 0..1

    bool isMatrix() const { return rows > 1; }
    std::uint32_t elementSize() const { return rows * columns; }
};

struct CompiledProgram
{
    Stage stage = Stage::Vertex;
    std::string glsl;
    std::vector<ParameterInfo> parameters;
};

// Compiles one program. On failure returns false and `listing` holds the
// compiler's messages; on success `listing` holds its warnings, if any.
// Programs come from asset files: one whose text, macro expansion
// (CgkitPreprocessor.h), nesting or breadth passes the compiler's bounds
// fails like any other. The compile runs on a thread of its own with a stack of
// kCompileStackBytes while the caller waits.
bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompiledProgram& program, std::string& listing);

// Room for the deepest program the nesting bound lets through (some 15 MB),
// four times over; the pages cost nothing until a deep program reaches them.
constexpr std::size_t kCompileStackBytes = std::size_t{64} << 20;

// Compiling ahead (CgkitCompileAhead.cpp): one worker thread compiles programs
// that are about to be created, so that the creating thread takes the result
// instead of compiling. A program is the same when its stage, text, entry point
// and arguments are. The worker starts with the first request and is joined
// at exit. Beyond kAheadLimit untaken programs, a request takes the place
// of the oldest result nobody took, or is dropped while all still compile.
constexpr std::size_t kAheadLimit = 64;

// Queues one program for the worker; the text and arguments are copied.
void CompileAhead(Stage stage, const char* source, const char* entry, const char* const* arguments);
// Queues a small vertex program, whose compile builds the compiler's shared
// tables of built-in functions that every later compile only copies.
void WarmUpCompiler();
// Compile, taking the worker's result for a program queued ahead: it waits
// while the worker compiles it, and compiles here when the worker has not
// started it yet. Each queued result is taken once.
bool CompileOrTakeAhead(Stage stage, const char* source, const char* entry,
                        const char* const* arguments, CompiledProgram& program,
                        std::string& listing);
// Programs queued ahead and not yet taken (for tests).
std::size_t AheadCount();
// Compiles started so far, ahead or not (for tests).
std::size_t CompileCount();

// Vertex-stage samplers take units from here up, so that a pass's two programs
// never share a unit.
constexpr std::uint32_t kVertexSamplerUnitBase = 8;
constexpr std::uint32_t kSamplerUnitsPerStage = 8;

}  // namespace Cgkit
