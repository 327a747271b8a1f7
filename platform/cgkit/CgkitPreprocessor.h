// Cg source's preprocessor, run before glslang's: macros, conditional
// sections and #undef are done here, within bounds of size and work, so that
// what glslang is given has no macros left to expand. glslang's own
// preprocessor has no such bounds: a few kilobytes of macros can make it
// take gigabytes and minutes, or overflow its stack.
// The directives that the compiler itself takes pass through on their own
// lines: #pragma, #error, #include, #version, #extension and unknown ones as
// written, #line with its macros expanded. Every token of the output stands
// on the line it came from (a macro's expansion on the line of its name), so
// that the compiler's messages give the source's line numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Cgkit
{

struct PreprocessLimits
{
    std::size_t textBytes;    // the preamble and the source together
    std::size_t outputBytes;  // the text handed to the compiler
    // Tokens that macro expansion writes, counted wherever they go (the
    // output, an argument expanded before its use, a macro's body put in
    // place); this bounds the work and memory of the expansion.
    std::size_t expansionTokens;
    // Macro calls written inside the arguments of macro calls, each level
    // of which expands its arguments before the call.
    std::uint32_t argumentDepth;
};

// A program's text is a few kilobytes; these leave room for programs a
// hundred times that size and keep the compile of the largest text they let
// through to a few seconds and a few hundred megabytes.
inline constexpr PreprocessLimits kPreprocessLimits = {
    1u << 20,  // textBytes
    1u << 18,  // outputBytes
    1u << 20,  // expansionTokens
    256,       // argumentDepth
};

// Preprocesses the preamble's definitions, then the source, into output.
// On an error (a bad directive, a bad #if expression, a bound passed)
// returns false with a message in listing that gives the line; output is
// then incomplete.
bool Preprocess(std::string_view preamble, std::string_view source, std::string& output,
                std::string& listing, const PreprocessLimits& limits = kPreprocessLimits);

}  // namespace Cgkit
