#include "platform/cgkit/CgkitCompileProtocol.h"

#include <algorithm>

namespace Cgkit
{
namespace
{

// Request: stage (u8), test fault (u8), entry (text), argument count
// (u32), each argument (text), source (text).
// Result: compiled (u8), listing (text), GLSL (text), parameter count (u32),
// then each parameter: name (text), kind (u8), value type (u8), rows (u32),
// columns (u32), array size (u32), GLSL name (text), sampler dimension (u8),
// unit (u32), semantic (text), attribute (u32), normalized (u8), referenced
// (u8); last the driver's processor time in microseconds (u32).

class Writer
{
public:
    void byte(std::uint32_t value) { m_bytes.push_back(static_cast<char>(value & 0xFFu)); }
    void word(std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            byte(value >> shift);
    }
    void text(const std::string& value)
    {
        word(static_cast<std::uint32_t>(value.size()));
        m_bytes += value;
    }
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Every read checks the bytes left; the first failure sticks.
class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::uint32_t byte()
    {
        if (m_bytes.empty())
            return fail();
        const auto value = static_cast<unsigned char>(m_bytes.front());
        m_bytes.remove_prefix(1);
        return value;
    }
    std::uint32_t word()
    {
        if (m_bytes.size() < 4)
            return fail();
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(m_bytes[std::size_t(i)]);
        m_bytes.remove_prefix(4);
        return value;
    }
    std::string text()
    {
        const std::uint32_t length = word();
        if (length > m_bytes.size())
        {
            fail();
            return {};
        }
        std::string value(m_bytes.substr(0, length));
        m_bytes.remove_prefix(length);
        return value;
    }
    // A value below count, as the enumeration it numbers.
    template <class Enumeration>
    Enumeration choice(std::uint32_t count)
    {
        const std::uint32_t value = byte();
        return static_cast<Enumeration>(value < count ? value : fail());
    }
    bool flag() { return choice<std::uint32_t>(2) != 0; }
    // A number from first to last.
    std::uint32_t within(std::uint32_t first, std::uint32_t last)
    {
        const std::uint32_t value = word();
        return value >= first && value <= last ? value : fail();
    }

    bool finished() const { return m_ok && m_bytes.empty(); }
    bool ok() const { return m_ok; }
    std::size_t left() const { return m_bytes.size(); }

private:
    std::uint32_t fail()
    {
        m_ok = false;
        m_bytes = {};
        return 0;
    }

    std::string_view m_bytes;
    bool m_ok = true;
};

// The shapes and places the GL side indexes its tables with: a vector or a
// matrix of up to 4 x 4, attributes and sampler units of their fixed ranges.
constexpr std::uint32_t kAttributeCount = 16;
constexpr std::uint32_t kSamplerUnitCount = kVertexSamplerUnitBase + kSamplerUnitsPerStage;
// A parameter with empty texts takes 37 bytes: a count beyond what the bytes
// left can hold is refused before anything is reserved.
constexpr std::size_t kSmallestParameterBytes = 37;

}  // namespace

std::string ParametersPastBounds(const std::vector<ParameterInfo>& parameters)
{
    std::uint64_t elements = 0;
    std::size_t texts = 0;
    for (const ParameterInfo& parameter : parameters)
    {
        elements += std::max<std::uint32_t>(parameter.arraySize, 1);
        texts += parameter.name.size() + parameter.glslName.size() + parameter.semantic.size();
    }
    if (elements > kLargestElementCount)
        return "the program's parameters hold more than " + std::to_string(kLargestElementCount) +
               " elements";
    if (texts > kLargestParameterTexts)
        return "the program's parameter names take more than " +
               std::to_string(kLargestParameterTexts) + " bytes";
    return {};
}

std::string EncodeRequest(const CompileRequest& request)
{
    Writer writer;
    writer.byte(request.stage == Stage::Vertex ? 0 : 1);
    writer.byte(static_cast<std::uint32_t>(request.fault));
    writer.text(request.entry);
    writer.word(static_cast<std::uint32_t>(request.arguments.size()));
    for (const std::string& argument : request.arguments)
        writer.text(argument);
    writer.text(request.source);
    return writer.take();
}

bool DecodeRequest(std::string_view body, CompileRequest& request)
{
    Reader reader(body);
    request = CompileRequest{};
    request.stage = reader.choice<Stage>(2);
    request.fault = reader.choice<TestFault>(3);
    request.entry = reader.text();
    const std::uint32_t count = reader.word();
    // An argument takes 4 bytes at least.
    if (count > reader.left() / 4)
        return false;
    for (std::uint32_t i = 0; i < count && reader.ok(); ++i)
        request.arguments.push_back(reader.text());
    request.source = reader.text();
    return reader.finished();
}

std::string EncodeResult(const CompileResult& result)
{
    Writer writer;
    writer.byte(result.compiled ? 1 : 0);
    writer.text(result.listing);
    writer.text(result.program.glsl);
    writer.word(static_cast<std::uint32_t>(result.program.parameters.size()));
    for (const ParameterInfo& parameter : result.program.parameters)
    {
        writer.text(parameter.name);
        writer.byte(static_cast<std::uint32_t>(parameter.kind));
        writer.byte(static_cast<std::uint32_t>(parameter.valueType));
        writer.word(parameter.rows);
        writer.word(parameter.columns);
        writer.word(parameter.arraySize);
        writer.text(parameter.glslName);
        writer.byte(static_cast<std::uint32_t>(parameter.dimension));
        writer.word(parameter.unit);
        writer.text(parameter.semantic);
        writer.word(parameter.attribute);
        writer.byte(parameter.normalized ? 1 : 0);
        writer.byte(parameter.referenced ? 1 : 0);
    }
    writer.word(result.program.driverMicroseconds);
    return writer.take();
}

bool DecodeResult(std::string_view body, Stage stage, CompileResult& result)
{
    Reader reader(body);
    result = CompileResult{};
    result.program.stage = stage;
    result.compiled = reader.flag();
    result.listing = reader.text();
    result.program.glsl = reader.text();
    const std::uint32_t count = reader.word();
    if (count > reader.left() / kSmallestParameterBytes || count > kLargestElementCount)
        return false;
    result.program.parameters.reserve(count);
    for (std::uint32_t i = 0; i < count && reader.ok(); ++i)
    {
        ParameterInfo parameter;
        parameter.name = reader.text();
        parameter.kind = reader.choice<ParameterKind>(3);
        parameter.valueType = reader.choice<ValueType>(3);
        parameter.rows = reader.within(1, 4);
        parameter.columns = reader.within(1, 4);
        parameter.arraySize = reader.within(0, kLargestArray);
        parameter.glslName = reader.text();
        parameter.dimension = reader.choice<SamplerDimension>(4);
        parameter.unit = reader.within(0, kSamplerUnitCount - 1);
        parameter.semantic = reader.text();
        parameter.attribute = reader.within(0, kAttributeCount - 1);
        parameter.normalized = reader.flag();
        parameter.referenced = reader.flag();
        result.program.parameters.push_back(std::move(parameter));
    }
    result.program.driverMicroseconds = reader.word();
    // A failed compile carries no program.
    return reader.finished() && (result.compiled || (result.program.glsl.empty() && count == 0)) &&
           ParametersPastBounds(result.program.parameters).empty();
}

void PutFrameLength(std::uint32_t length, unsigned char (&header)[kFrameHeaderBytes])
{
    for (std::size_t i = 0; i < kFrameHeaderBytes; ++i)
        header[i] = static_cast<unsigned char>(length >> (8 * i));
}

std::uint32_t FrameLength(const unsigned char (&header)[kFrameHeaderBytes])
{
    std::uint32_t length = 0;
    for (std::size_t i = kFrameHeaderBytes; i-- > 0;)
        length = length << 8 | header[i];
    return length;
}

}  // namespace Cgkit
