// Cg source to GLSL: glslang's HLSL front end (DX9 rules) preprocesses and
// compiles it to SPIR-V, and SPIRV-Cross reflects its parameters and writes a
// separable GLSL 4.10 stage with fixed attribute and varying locations,
// sampler units and uniform names. Needs no GL. The types here are also the
// runtime's record of a compiled program.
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
    std::string glslName;         // uniforms and samplers: the name GL knows it by
    SamplerDimension dimension = SamplerDimension::Texture2D;
    std::uint32_t unit = 0;       // samplers: texture unit
    std::string semantic;         // varying inputs: "POSITION", "TEXCOORD3", ...
    std::uint32_t attribute = 0;  // varying inputs: generic attribute number
    bool normalized = false;      // varying inputs: integer data reads as 0..1
    // False when no stage reads the parameter: the driver's link dropped the
    // uniform or sampler, or left the vertex input's attribute inactive. Set
    // by the compile process's driver check; the compiler alone leaves it.
    bool referenced = true;

    bool isMatrix() const { return rows > 1; }
    std::uint32_t elementSize() const { return rows * columns; }
};

struct CompiledProgram
{
    Stage stage = Stage::Vertex;
    std::string glsl;
    std::vector<ParameterInfo> parameters;
    // The processor time the compile process's GL driver took to compile and
    // link the GLSL: about what loading the program takes the caller's driver
    // (less when its shader cache holds the program), whatever else the
    // machine is doing.
    std::uint32_t driverMicroseconds = 0;
};

// Compiles one program to GLSL on the calling thread, whose stack must hold
// the program's nesting (the compile program gives it 64 MiB). On failure
// returns false and `listing` holds the compiler's messages; on success
// `listing` holds its warnings, if any. Programs come from asset files: the
// runtime compiles them only in a compile process (CgkitCompileProcess.h),
// whose limits bound what this takes.
bool CompileToGlsl(Stage stage, const char* source, const char* entry, const char* const* arguments,
                   CompiledProgram& program, std::string& listing);

// Vertex-stage samplers take units from here up, so that a pass's two programs
// never share a unit.
constexpr std::uint32_t kVertexSamplerUnitBase = 8;
constexpr std::uint32_t kSamplerUnitsPerStage = 8;

}  // namespace Cgkit
