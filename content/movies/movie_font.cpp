/*
 * Reads the font atlas and turns each cell's lit pixels into rectangles. readBitmapFont reads the
 * whole file, checks the TGA header and cell layout, then scans each cell row by row. Runs of lit
 * pixels along a row extend the rectangle from the row above that has the same columns.
 * fontPathBeside and readFontOfMovie find the atlas in the movie's folder, and readFontOfMovie
 * traces the reason when none is read.
 */
#include "content/movies/movie_font.h"

#include <Scaleform/GFx/Loader.h>
#include <Scaleform/GFx/Movie.h>

#include <fstream>
#include <iterator>

namespace movies
{

namespace
{

// TGA header fields (byte offsets): 0 id length, 1 colour-map type, 2 image
// type, 3-7 colour-map description, 8-11 origin, 12-13 width, 14-15 height,
// 16 bits a pixel, 17 descriptor (bit 5: rows from the top).
constexpr size_t kHeaderSize = 18;
constexpr uint8_t kGreyscaleImage = 3;
constexpr uint8_t kTopOrigin = 0x20;
// Far beyond any atlas of kFontMaximumCell cells.
constexpr std::streamoff kMaximumFileSize = 1 << 20;

// A little-endian 16-bit field; the callers read offsets 12 to 15, which lie inside the header
// whose size is already checked.
unsigned word(const std::vector<uint8_t>& bytes, size_t at)
{
    return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8;
}

}  // namespace

std::shared_ptr<const BitmapFont> readBitmapFont(const std::string& path, std::string* error)
{
    // Opening at the end lets tellg give the size; a failed tellg gives -1, which the size check
    // below refuses.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
    {
        *error = "cannot open " + path;
        return nullptr;
    }
    const std::streamoff size = file.tellg();
    if (size < std::streamoff(kHeaderSize) || size > kMaximumFileSize)
    {
        *error = path + " is not a font atlas: its size is " + std::to_string(size) + " bytes";
        return nullptr;
    }
    file.seekg(0);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    // A short read, where fewer bytes arrive than tellg reported, is refused too.
    if (bytes.size() != size_t(size))
    {
        *error = "cannot read " + path;
        return nullptr;
    }
    const size_t idLength = bytes[0];
    const unsigned width = word(bytes, 12);
    const unsigned height = word(bytes, 14);
    if (bytes[1] != 0 || bytes[2] != kGreyscaleImage || bytes[16] != 8)
    {
        *error = path + " is not an uncompressed 8-bit greyscale TGA";
        return nullptr;
    }
    // For example, a 128 x 96 picture gives 8 x 16 cells; 544 x 96 would give cells 34 wide and is
    // refused. The 32-pixel cap also keeps every run's x, y and width within uint8_t.
    if (width == 0 || height == 0 || width % kFontColumns != 0 || height % kFontRows != 0 ||
        width / kFontColumns > kFontMaximumCell || height / kFontRows > kFontMaximumCell)
    {
        *error = path + ": a " + std::to_string(width) + " x " + std::to_string(height) +
                 " picture is not 16 x 6 cells of at most 32 x 32 pixels";
        return nullptr;
    }
    // The image id of idLength bytes sits between the header and the pixels; bytes after the
    // pixels are allowed.
    if (bytes.size() < kHeaderSize + idLength + size_t(width) * height)
    {
        *error = path + " ends before its pixels do";
        return nullptr;
    }
    const uint8_t* pixels = bytes.data() + kHeaderSize + idLength;
    const bool fromTop = (bytes[17] & kTopOrigin) != 0;
    // Without the top-origin bit the rows are stored bottom first, so y is flipped.
    const auto lit = [&](unsigned x, unsigned y)
    { return pixels[size_t(fromTop ? y : height - 1 - y) * width + x] >= 128; };

    auto font = std::make_shared<BitmapFont>();
    font->cellWidth = width / kFontColumns;
    font->cellHeight = height / kFontRows;
    for (unsigned character = 0; character < kFontCharacterCount; ++character)
    {
        // Cells go along the rows: index 17 is column 1, row 1.
        const unsigned left = character % kFontColumns * font->cellWidth;
        const unsigned top = character / kFontColumns * font->cellHeight;
        std::vector<GlyphRectangle>& glyph = font->glyphs[character];
        // Rectangles that reach the row above, which a run of the same
        // columns extends.
        std::vector<size_t> open;
        for (unsigned y = 0; y < font->cellHeight; ++y)
        {
            std::vector<size_t> nextOpen;
            for (unsigned x = 0; x < font->cellWidth;)
            {
                if (!lit(left + x, top + y))
                {
                    ++x;
                    continue;
                }
                unsigned end = x;
                while (end < font->cellWidth && lit(left + end, top + y))
                {
                    ++end;
                }
                const auto run = GlyphRectangle{uint8_t(x), uint8_t(y), uint8_t(end - x), 1};
                size_t index = glyph.size();
                // Runs in one row never overlap, so at most one open rectangle can start at the
                // same x.
                for (size_t candidate : open)
                {
                    if (glyph[candidate].x == run.x && glyph[candidate].width == run.width)
                    {
                        index = candidate;
                    }
                }
                if (index == glyph.size())
                {
                    glyph.push_back(run);
                }
                else
                {
                    // The rectangle keeps the y where it began and grows one row: a 2-wide stroke
                    // at x 3 over five rows ends as {3, y0, 2, 5}.
                    ++glyph[index].height;
                }
                // Only rectangles continued in this row can be extended in the next, so a gap row
                // ends them.
                nextOpen.push_back(index);
                x = end;
            }
            open = std::move(nextOpen);
        }
    }
    return font;
}

std::string fontPathBeside(const std::string& movieUrl)
{
    const size_t slash = movieUrl.find_last_of('/');
    // A URL without a slash gives the bare file name, read from the working folder.
    return slash == std::string::npos ? kFontFileName
                                      : movieUrl.substr(0, slash + 1) + kFontFileName;
}

std::shared_ptr<const BitmapFont> readFontOfMovie(Scaleform::GFx::Movie& movie, const char* caption)
{
    const Scaleform::GFx::MovieDef* definition = movie.GetMovieDef();
    std::string error;
    auto font = definition != nullptr
                    ? readBitmapFont(fontPathBeside(definition->GetFileURL()), &error)
                    : nullptr;
    if (!font)
    {
        if (definition == nullptr)
        {
            error = "the movie has no file";
        }
        movie.Trace((std::string(caption) + ": no text is drawn: " + error).c_str());
    }
    return font;
}

}  // namespace movies
