#include "content/movies/movie_file.h"

#include <filesystem>

#include "content/assetfile/WholeFile.h"

namespace movies
{

namespace
{

// Bits from the high bit of each byte on, as the SWF rectangle packs them.
class BitWriter
{
public:
    explicit BitWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
    void write(uint32_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
        {
            if (m_bit % 8 == 0)
            {
                m_bytes.push_back(0);
            }
            if ((value >> i) & 1u)
            {
                m_bytes.back() |= uint8_t(0x80u >> (m_bit % 8));
            }
            ++m_bit;
        }
    }

private:
    std::vector<uint8_t>& m_bytes;
    unsigned m_bit = 0;
};

void putU16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

}  // namespace

std::vector<uint8_t> makeMovieFile(const MovieFileLayout& layout)
{
    // Bytes 0-2 "FWS" (uncompressed), 3 version, 4-7 file length
    // (little-endian), then the stage rectangle in twips (5-bit field size,
    // xMin, xMax, yMin, yMax, signed), the frame rate (8.8 fixed point) and
    // the frame count, then the tags.
    std::vector<uint8_t> bytes = {'F', 'W', 'S', 8, 0, 0, 0, 0};
    constexpr unsigned kFieldBits = 24;
    BitWriter rectangle(bytes);
    rectangle.write(kFieldBits, 5);
    rectangle.write(0, kFieldBits);
    rectangle.write(layout.stageWidth * 20, kFieldBits);
    rectangle.write(0, kFieldBits);
    rectangle.write(layout.stageHeight * 20, kFieldBits);
    putU16(bytes, uint16_t(layout.framesPerSecond << 8));
    putU16(bytes, layout.frameCount);
    putU16(bytes, 0);  // End tag
    const auto length = uint32_t(bytes.size());
    for (unsigned i = 0; i < 4; ++i)
    {
        bytes[4 + i] = uint8_t(length >> (8 * i));
    }
    return bytes;
}

bool writeMovieFile(const std::string& path, const MovieFileLayout& layout, std::string* error)
{
    std::error_code code;
    const std::filesystem::path file(path);
    if (file.has_parent_path())
    {
        std::filesystem::create_directories(file.parent_path(), code);
        if (code)
        {
            *error = "cannot make the folder of " + path + ": " + code.message();
            return false;
        }
    }
    const std::vector<uint8_t> bytes = makeMovieFile(layout);
    int systemError = 0;
    if (!PlinthAssetFile::WriteWholeFile(bytes, path, &systemError))
    {
        *error = "cannot write " + PlinthAssetFile::DescribeWriteFailure(path, systemError);
        return false;
    }
    return true;
}

}  // namespace movies
