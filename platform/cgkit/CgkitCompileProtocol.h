// What the runtime and its compile process (CgkitCompileProcess.h) say over
// their socket: first the process's ready frame, once its GL context and the
// compiler's tables are made; then for each compile one request and one
// result. Each is a frame of a 4-byte length and that many bytes. Numbers
// are little-endian; a text is its 4-byte length and its bytes. Both ends are
// built from this tree, yet the runtime checks every result before use: the
// process that wrote it has just compiled a program from an asset file.
#pragma once

#include "platform/cgkit/CgkitCompiler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Cgkit
{

// What a test asks of the process that reads a request, in place of its
// compile.
enum class TestFault : std::uint8_t
{
    None,
    Abort,  // it aborts, as a process that a program broke ends
    Hang,   // it sleeps, taking no processor time, as a driver's deadlock holds it
};

struct CompileRequest
{
    Stage stage = Stage::Vertex;
    std::string source;
    std::string entry;
    std::vector<std::string> arguments;
    TestFault fault = TestFault::None;
};

struct CompileResult
{
    bool compiled = false;
    CompiledProgram program;
    std::string listing;
};

// A program's text and arguments together, the most a request carries.
constexpr std::size_t kLargestProgramText = std::size_t{1} << 20;
// The most a result's frame may hold: the GLSL and listing of the largest
// program, with room to spare.
constexpr std::size_t kLargestResultFrame = std::size_t{64} << 20;
// The most a request's frame may hold: the program's text and arguments and
// the few fields around them.
constexpr std::size_t kLargestRequestFrame = kLargestProgramText + 4096;
constexpr std::size_t kFrameHeaderBytes = 4;
// The ready frame's body: this text, and nothing else.
constexpr std::string_view kReadyWord = "cgkit_compiler ready";

// What one program's parameters may hold, checked by the compile process and
// again where the runtime reads a result, so that what the runtime keeps for
// a program's parameters is bounded whatever the program declares. A program
// for the Cg profiles here has a few hundred constant registers, and a GL
// driver takes a few thousand vectors; these are far past both. The runtime
// keeps values only for the elements the driver kept, at most 16 floats each.
// An array's elements all count, so a GL program's largest array fits.
constexpr std::uint32_t kLargestArray = 1u << 16;
// Elements declared, read or not: an array's elements, one for any other
// parameter.
constexpr std::uint64_t kLargestElementCount = 1u << 16;
// Bytes of the parameters' names, GLSL names and semantics together.
constexpr std::size_t kLargestParameterTexts = std::size_t{1} << 20;

// Why the parameters are past those bounds, as a compile error's words ("the
// program's parameters hold more than 65536 elements"); empty when they are
// within them.
std::string ParametersPastBounds(const std::vector<ParameterInfo>& parameters);

// Frame bodies; the sender puts the body's length in front.
std::string EncodeRequest(const CompileRequest& request);
std::string EncodeResult(const CompileResult& result);

// False when the bytes are not one whole request or result: a length past
// the bytes left or past its bound, a value outside its kind's range,
// parameters past their bounds, bytes left over. A result's program takes
// the stage given, the request's.
bool DecodeRequest(std::string_view body, CompileRequest& request);
bool DecodeResult(std::string_view body, Stage stage, CompileResult& result);

// The frame's header: the body's length, little-endian.
void PutFrameLength(std::uint32_t length, unsigned char (&header)[kFrameHeaderBytes]);
std::uint32_t FrameLength(const unsigned char (&header)[kFrameHeaderBytes]);

}  // namespace Cgkit
