// The SWF header reader. Every length and field comes from outside and is
// checked before it is used.
#include <Scaleform/GFx/SwfHeader.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace Scaleform::GFx
{

namespace
{

constexpr std::size_t kFixedHeaderSize = 8;
// The longest body header: the rectangle at 5 + 4 x 31 bits, then rate and count.
constexpr std::size_t kMaxBodyHeaderSize = (5 + 4 * 31 + 7) / 8 + 4;

std::uint32_t readU32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// Bits from the high bit of each byte on; the caller has checked the length.
class BitReader
{
public:
    explicit BitReader(const std::uint8_t* bytes) : m_bytes(bytes) {}
    std::uint32_t ReadUnsigned(unsigned count)
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++m_bit)
        {
            value = value << 1 | ((m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
        }
        return value;
    }
    std::int32_t ReadSigned(unsigned count)
    {
        if (count == 0)
        {
            return 0;
        }
        const std::uint32_t value = ReadUnsigned(count);
        const std::uint32_t sign = 1u << (count - 1);
        return std::int32_t((value ^ sign) - sign);
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_bit = 0;
};

SwfHeaderStatus fail(std::string* error, const char* text)
{
    if (error)
    {
        *error = text;
    }
    return SwfHeaderStatus::Invalid;
}

enum class InflateResult
{
    Complete,
    CutShort,
    Damaged,
};

// Inflates the start of the stream into head, and no more: a movie's body can
// inflate to gigabytes, of which the header needs a few bytes. headSize gets
// the bytes inflated, fewer than head holds when the stream ends first.
InflateResult inflateHead(const std::uint8_t* bytes, std::size_t size,
                          std::array<std::uint8_t, kMaxBodyHeaderSize>* head, std::size_t* headSize)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
    {
        return InflateResult::Damaged;
    }
    stream.next_in = const_cast<Bytef*>(bytes);
    stream.next_out = head->data();
    stream.avail_out = uInt(head->size());
    std::size_t remaining = size;
    InflateResult result = InflateResult::Complete;
    int status = Z_OK;
    while (stream.avail_out > 0 && status != Z_STREAM_END)
    {
        if (stream.avail_in == 0)
        {
            if (remaining == 0)
            {
                result = InflateResult::CutShort;
                break;
            }
            const std::size_t take = remaining < 0x40000000 ? remaining : 0x40000000;
            stream.avail_in = uInt(take);
            remaining -= take;
        }
        status = inflate(&stream, Z_NO_FLUSH);
        // Once head is full, what inflate found further on (a damaged block,
        // a wrong checksum) lies past the header, as it would were the
        // stream cut there. Z_BUF_ERROR only says that the input ran out.
        if (stream.avail_out > 0 && status != Z_OK && status != Z_STREAM_END &&
            status != Z_BUF_ERROR)
        {
            result = InflateResult::Damaged;
            break;
        }
    }
    *headSize = head->size() - stream.avail_out;
    inflateEnd(&stream);
    return result;
}

}  // namespace

SwfHeaderStatus ParseSwfHeader(const std::uint8_t* bytes, std::size_t size, bool zlibSupported,
                               SwfHeaderInfo* header, std::string* error)
{
    return ParseSwfHeader(bytes, size, size, zlibSupported, header, error);
}

SwfHeaderStatus ParseSwfHeader(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize,
                               bool zlibSupported, SwfHeaderInfo* header, std::string* error)
{
    // Bytes that end before the header does fail only when they are the
    // whole file; otherwise the caller reads more.
    const bool fileHasMore = fileSize > size;
    const auto cutShort = [&](const char* text)
    {
        if (!fileHasMore)
        {
            return fail(error, text);
        }
        if (error)
        {
            *error = "the bytes given end before the movie header does";
        }
        return SwfHeaderStatus::NeedsMoreData;
    };
    if (size < kFixedHeaderSize)
    {
        return cutShort("the file is shorter than a movie header");
    }
    const bool compressed = bytes[0] == 'C' && bytes[1] == 'W' && bytes[2] == 'S';
    if (!compressed && !(bytes[0] == 'F' && bytes[1] == 'W' && bytes[2] == 'S'))
    {
        if (bytes[0] == 'Z' && bytes[1] == 'W' && bytes[2] == 'S')
        {
            return fail(error, "LZMA-compressed movies are not supported");
        }
        return fail(error, "the file does not start with a movie signature");
    }
    if (compressed && !zlibSupported)
    {
        if (error)
        {
            *error = "the movie is compressed and no zlib support is installed";
        }
        return SwfHeaderStatus::NeedsZlib;
    }

    SwfHeaderInfo info;
    info.Compressed = compressed;
    info.Version = bytes[3];
    info.FileLength = readU32(bytes + 4);

    std::array<std::uint8_t, kMaxBodyHeaderSize> body{};
    std::size_t bodySize = 0;
    if (compressed)
    {
        switch (inflateHead(bytes + kFixedHeaderSize, size - kFixedHeaderSize, &body, &bodySize))
        {
            case InflateResult::Complete:
                break;
            case InflateResult::CutShort:
                return cutShort("the compressed movie data is cut short");
            case InflateResult::Damaged:
                return fail(error, "the compressed movie data is damaged");
        }
    }
    else
    {
        bodySize = std::min(size - kFixedHeaderSize, body.size());
        std::memcpy(body.data(), bytes + kFixedHeaderSize, bodySize);
    }
    // A compressed stream that ended cannot give more of the header.
    const auto bodyCutShort = [&](const char* text)
    { return compressed ? fail(error, text) : cutShort(text); };

    if (bodySize < 1)
    {
        return bodyCutShort("the movie header ends before its stage rectangle");
    }
    const unsigned fieldBits = body[0] >> 3;
    const std::size_t rectangleBytes = (5 + 4 * fieldBits + 7) / 8;
    const std::size_t headerSize = kFixedHeaderSize + rectangleBytes + 4;
    if (bodySize < rectangleBytes + 4)
    {
        return bodyCutShort("the movie header is cut short");
    }
    if (info.FileLength < headerSize)
    {
        return fail(error, "the movie header declares a file length shorter than the header");
    }
    // Only an uncompressed file's length is known without inflating it all.
    if (!compressed && fileSize < info.FileLength)
    {
        return fail(error, "the file is shorter than the length its header declares");
    }

    BitReader reader(body.data());
    reader.ReadUnsigned(5);
    const std::int64_t xMin = reader.ReadSigned(fieldBits);
    const std::int64_t xMax = reader.ReadSigned(fieldBits);
    const std::int64_t yMin = reader.ReadSigned(fieldBits);
    const std::int64_t yMax = reader.ReadSigned(fieldBits);
    if (xMax < xMin || yMax < yMin)
    {
        return fail(error, "the movie's stage rectangle is negative");
    }
    const std::uint8_t* tail = body.data() + rectangleBytes;
    const unsigned rate = unsigned(tail[0]) | unsigned(tail[1]) << 8;
    if (rate == 0)
    {
        return fail(error, "the movie's frame rate is 0");
    }
    info.StageWidth = float(xMax - xMin) / 20.0f;
    info.StageHeight = float(yMax - yMin) / 20.0f;
    info.FrameRate = float(rate) / 256.0f;
    info.FrameCount = unsigned(tail[2]) | unsigned(tail[3]) << 8;
    *header = info;
    return SwfHeaderStatus::Ok;
}

}  // namespace Scaleform::GFx
