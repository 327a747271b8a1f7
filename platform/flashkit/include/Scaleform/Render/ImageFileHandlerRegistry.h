// The image file readers a loader knows, each recognising its format by the
// file's first bytes.
#pragma once

#include <Scaleform/Kernel.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Scaleform::Render
{

enum class ImageFileFormat
{
    None,
    JPEG,
    TGA,
    PNG,
    DDS,
};

class ImageFileReader
{
public:
    virtual ~ImageFileReader() = default;
    virtual ImageFileFormat GetFormat() const = 0;
    // Whether a file starting with these bytes is in this reader's format.
    virtual bool MatchFormat(const std::uint8_t* header, std::size_t size) const = 0;
};

// One reader object for each format, for the program's whole run.
namespace JPEG
{
const ImageFileReader& FileReader();  // leading bytes FF D8
}
namespace TGA
{
const ImageFileReader& FileReader();  // an 18-byte header of a known image type
}
namespace PNG
{
const ImageFileReader& FileReader();  // the 8-byte signature
}
namespace DDS
{
const ImageFileReader& FileReader();  // leading bytes "DDS "
}

class ImageFileHandlerRegistry : public RefCountBase
{
public:
    void AddHandler(const ImageFileReader* reader);
    // The first added reader that recognises the bytes, or null.
    const ImageFileReader* DetectFormat(const std::uint8_t* header, std::size_t size) const;

private:
    std::vector<const ImageFileReader*> m_readers;
};

}  // namespace Scaleform::Render
