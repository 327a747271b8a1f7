// What the runtime and its compile processes say to each other: requests and
// results come back as they were written, and a result that is not whole or
// holds a value the GL side would index a table with out of its range is
// refused before use.

#include "platform/cgkit/CgkitCompileProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace
{

using namespace Cgkit;

// Fills only the name and shape; every other field keeps ParameterInfo's defaults. The GLSL name
// is the Cg name with "cg0." in front, so "bones" becomes "cg0.bones".
ParameterInfo Uniform(const char* name, std::uint32_t rows, std::uint32_t columns,
                      std::uint32_t arraySize)
{
    ParameterInfo parameter;
    parameter.name = name;
    parameter.rows = rows;
    parameter.columns = columns;
    parameter.arraySize = arraySize;
    parameter.glslName = std::string("cg0.") + name;
    return parameter;
}

// The sample has two uniforms, a cube sampler and a varying input, so every parameter kind and
// every field is written at least once. Unit 15 and attribute 3 are in range; later checks raise
// them to 16 to see a refusal.
CompileResult SampleResult()
{
    CompileResult result;
    result.compiled = true;
    result.listing = "cgc: warning: ignoring option '-O3'\n";
    // Each of this value's four bytes differs, so a byte order that changed on the way would not
    // compare equal.
    result.program.driverMicroseconds = 0x89ABCDEFu;
    result.program.glsl = "#version 410\nvoid main() {}\n";
    result.program.parameters.push_back(Uniform("worldViewProjection", 4, 4, 0));
    result.program.parameters.push_back(Uniform("bones", 4, 3, 2));
    // One parameter is unread, so the referenced flag is carried both ways, false as well as true.
    result.program.parameters.back().referenced = false;
    ParameterInfo sampler;
    sampler.name = "diffuse";
    sampler.kind = ParameterKind::Sampler;
    sampler.dimension = SamplerDimension::Cube;
    sampler.unit = 15;
    result.program.parameters.push_back(sampler);
    ParameterInfo input;
    input.name = "IN.colour";
    input.kind = ParameterKind::VaryingInput;
    input.valueType = ValueType::UInt;
    input.columns = 4;
    input.semantic = "COLOR0";
    input.attribute = 3;
    input.normalized = true;
    result.program.parameters.push_back(input);
    return result;
}

// Whether the sample, changed, is refused once written.
bool RefusedAfter(const std::function<void(CompileResult&)>& change)
{
    // The change is made before encoding, so the bytes are well formed and only the decoder's
    // range checks can refuse them. The stage given to the decoder plays no part in the refusal.
    CompileResult result = SampleResult();
    change(result);
    CompileResult read;
    return !DecodeResult(EncodeResult(result), Stage::Fragment, read);
}

// Uses EXPECT rather than ASSERT, so one mismatched parameter reports every field that differs.
void ExpectSameParameters(const ParameterInfo& a, const ParameterInfo& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.valueType, b.valueType);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.columns, b.columns);
    EXPECT_EQ(a.arraySize, b.arraySize);
    EXPECT_EQ(a.glslName, b.glslName);
    EXPECT_EQ(a.dimension, b.dimension);
    EXPECT_EQ(a.unit, b.unit);
    EXPECT_EQ(a.semantic, b.semantic);
    EXPECT_EQ(a.attribute, b.attribute);
    EXPECT_EQ(a.normalized, b.normalized);
    EXPECT_EQ(a.referenced, b.referenced);
}

TEST(CgkitCompileProtocol, RequestsAndResultsComeBackAsWritten)
{
    CompileRequest request;
    request.stage = Stage::Fragment;
    // The explicit length of 40 keeps the embedded '\0' and "tail". This round trip therefore only
    // passes if the encoding carries lengths instead of stopping at the first null.
    request.source = std::string("float4 main() : COLOR { return 1; }\0tail", 40);
    request.entry = "main";
    // The empty argument must come back as its own element, not be dropped.
    request.arguments = {"-DA=1", "", "-profileopts"};
    request.fault = TestFault::Hang;
    CompileRequest read;
    ASSERT_TRUE(DecodeRequest(EncodeRequest(request), read));
    EXPECT_EQ(read.stage, request.stage);
    EXPECT_EQ(read.source, request.source);
    EXPECT_EQ(read.entry, request.entry);
    EXPECT_EQ(read.arguments, request.arguments);
    EXPECT_EQ(read.fault, TestFault::Hang);

    const CompileResult result = SampleResult();
    CompileResult back;
    // The stage is not read from the bytes; the decoder takes it from its caller. Decoding with
    // Vertex therefore gives a Vertex program.
    ASSERT_TRUE(DecodeResult(EncodeResult(result), Stage::Vertex, back));
    EXPECT_TRUE(back.compiled);
    EXPECT_EQ(back.listing, result.listing);
    EXPECT_EQ(back.program.glsl, result.program.glsl);
    EXPECT_EQ(back.program.stage, Stage::Vertex);
    EXPECT_EQ(back.program.driverMicroseconds, result.program.driverMicroseconds);
    ASSERT_EQ(back.program.parameters.size(), result.program.parameters.size());
    for (std::size_t i = 0; i < back.program.parameters.size(); ++i)
        ExpectSameParameters(back.program.parameters[i], result.program.parameters[i]);

    // A default result, not compiled and with no program, is still a valid message carrying only
    // its listing.
    CompileResult failed;
    failed.listing = "ERROR: 0:1: 'x' : undeclared identifier\n";
    ASSERT_TRUE(DecodeResult(EncodeResult(failed), Stage::Fragment, back));
    EXPECT_FALSE(back.compiled);
    EXPECT_EQ(back.listing, failed.listing);

    unsigned char header[kFrameHeaderBytes];
    // The frame length is stored low byte first: 0x12345678 puts 0x78 in header[0].
    PutFrameLength(0x12345678u, header);
    EXPECT_EQ(header[0], 0x78u);
    EXPECT_EQ(FrameLength(header), 0x12345678u);
}

TEST(CgkitCompileProtocol, MalformedResultsAreRefused)
{
    const CompileResult sample = SampleResult();
    // Every offset below is counted in this unchanged encoding, so each case alters exactly one
    // field and keeps the total length.
    const std::string good = EncodeResult(sample);
    // Byte offsets of the sample's first parameter's fields: after the
    // compiled flag, the listing, the GLSL and the count, its name.
    const std::size_t firstParameter =
        1 + 4 + sample.listing.size() + 4 + sample.program.glsl.size() + 4;
    // The first name is "worldViewProjection", 19 bytes. With its 4-byte size in front, kind lands
    // at firstParameter + 23. The value type follows at kind + 1, and rows at kind + 2.
    const std::size_t kind = firstParameter + 4 + sample.program.parameters[0].name.size();
    // Rows, columns and array size are 4 bytes each, at rows, rows + 4 and rows + 8.
    const std::size_t rows = kind + 2;
    const ParameterInfo& first = sample.program.parameters[0];
    // Skips the 12 shape bytes, the GLSL name with its size, and the fields between it and the
    // referenced flag, including the semantic with its size.
    const std::size_t referenced =
        rows + 12 + 4 + first.glslName.size() + 1 + 4 + 4 + first.semantic.size() + 4 + 1;
    // Overwrites bytes in place and never inserts them, so the frame length stays that of the good
    // encoding.
    const auto with = [&](std::size_t at, std::string bytes)
    {
        std::string changed = good;
        changed.replace(at, bytes.size(), bytes);
        return changed;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"empty",                     ""},
        {"cut short",                 good.substr(0, good.size() - 1)},
        {"a byte left over",          good + '\0'},
        {"compiled flag 2",           with(0, "\x02")},
        {"listing past the end",      with(1, std::string("\xFF\xFF\xFF\x7F", 4))},
        {"parameter count past the bytes", with(firstParameter - 4, std::string("\xFF\xFF\xFF\x0F", 4))},
        {"kind 3",                    with(kind, "\x03")},
        {"value type 3",              with(kind + 1, "\x03")},
        {"no rows",                   with(rows, std::string("\0\0\0\0", 4))},
        {"five rows",                 with(rows, std::string("\x05\0\0\0", 4))},
        {"five columns",              with(rows + 4, std::string("\x05\0\0\0", 4))},
        {"an array of 65537",         with(rows + 8, std::string("\x01\x00\x01\x00", 4))},
        {"referenced flag 2",         with(referenced, "\x02")},
    };
    // clang-format on
    for (const Case& bad : cases)
    {
        // The trace names the case when its expectation fails.
        SCOPED_TRACE(bad.what);
        CompileResult result;
        EXPECT_FALSE(DecodeResult(bad.bytes, Stage::Vertex, result));
    }

    // A unit, attribute or sampler dimension past its range, and a failed
    // compile that carries a program.
    EXPECT_TRUE(RefusedAfter([](CompileResult& r) { r.program.parameters[2].unit = 16; }));
    EXPECT_TRUE(RefusedAfter([](CompileResult& r) { r.program.parameters[3].attribute = 16; }));
    EXPECT_TRUE(RefusedAfter([](CompileResult& r)
                             { r.program.parameters[2].dimension = SamplerDimension(4); }));
    // A result marked not compiled but still holding the sample's program is refused.
    EXPECT_TRUE(RefusedAfter([](CompileResult& r) { r.compiled = false; }));

    CompileRequest request;
    EXPECT_FALSE(DecodeRequest(std::string("\x02\0", 2), request));
    EXPECT_FALSE(DecodeRequest(std::string("\0\0\0\0\0\0\xFF\xFF\xFF\x7F", 10), request));
}

// What one result's parameters may hold: elements declared, read or not (an
// array's elements, one for any other parameter), and the bytes of their
// texts. Past either the result is refused, whatever its frame's length.
TEST(CgkitCompileProtocol, ResultsPastTheParameterBoundsAreRefused)
{
    // The largest array and the longest name the sample's first parameter
    // may take beside the other three.
    std::uint64_t elements = 0;
    // The sample's elements are 1 + 2 + 1 + 1 = 5. Setting the first array to kLargestElementCount
    // - 4 brings the total exactly to the bound.
    std::size_t textBytes = 0;
    for (const ParameterInfo& parameter : SampleResult().program.parameters)
    {
        // An array size of 0 means a single value, which counts as one element.
        elements += std::max<std::uint32_t>(parameter.arraySize, 1);
        textBytes += parameter.name.size() + parameter.glslName.size() + parameter.semantic.size();
    }
    const auto largestArray = static_cast<std::uint32_t>(kLargestElementCount - (elements - 1));
    // The other parameters' texts stay fixed. The first name takes whatever is left, so the total
    // text equals kLargestParameterTexts.
    const std::size_t longestName =
        kLargestParameterTexts - (textBytes - SampleResult().program.parameters[0].name.size());
    // Replaces every parameter with scalars named "s". At 65,536 of them the texts total 65,536 ×
    // 5 = 327,680 bytes, well under the text bound, so only the element count decides.
    const auto manyScalars = [](std::size_t count)
    {
        return [count](CompileResult& r)
        { r.program.parameters.assign(count, Uniform("s", 1, 1, 0)); };
    };
    struct Case
    {
        const char* what;
        std::function<void(CompileResult&)> change;
        bool refused;
    };
    // clang-format off
    const Case cases[] = {
        {"elements at the bound",         [&](CompileResult& r) { r.program.parameters[0].arraySize = largestArray; },     false},
        {"one element past",              [&](CompileResult& r) { r.program.parameters[0].arraySize = largestArray + 1; }, true},
        {"unread elements count",         [&](CompileResult& r) { r.program.parameters[0].arraySize = largestArray + 1;
                                                                  // Unread parameters still count toward the element
                                                                  // bound.
                                                                  r.program.parameters[0].referenced = false; },           true},
        {"65,536 single parameters",      manyScalars(65536), false},
        {"65,537 single parameters",      manyScalars(65537), true},
        {"texts at the bound",            [&](CompileResult& r) { r.program.parameters[0].name.assign(longestName, 'n'); },     false},
        {"texts one byte past",           [&](CompileResult& r) { r.program.parameters[0].name.assign(longestName + 1, 'n'); }, true},
        {"semantics count",               [&](CompileResult& r) { r.program.parameters[0].name.assign(longestName, 'n');
                                                                  // One extra semantic byte on another parameter
                                                                  // pushes the total one past the bound. Semantics
                                                                  // therefore count as text.
                                                                  r.program.parameters[3].semantic += 'S'; },              true},
    };
    // clang-format on
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        // Cases at the bound must decode, and cases one past it must be refused.
        EXPECT_EQ(RefusedAfter(row.change), row.refused);
    }

    // The compile process names the same bounds in its compile errors.
    CompileResult result = SampleResult();
    // An empty string means the parameters are within both bounds.
    EXPECT_EQ(ParametersPastBounds(result.program.parameters), "");
    result.program.parameters[0].arraySize = largestArray + 1;
    EXPECT_EQ(ParametersPastBounds(result.program.parameters),
              "the program's parameters hold more than 65536 elements");
    result = SampleResult();
    // This GLSL name alone equals the text bound, and the other texts push the total over it.
    result.program.parameters[1].glslName.assign(kLargestParameterTexts, 'g');
    EXPECT_EQ(ParametersPastBounds(result.program.parameters),
              "the program's parameter names take more than 1048576 bytes");
}

}  // namespace
