// The sample movies' bitmap font: a glyph atlas that the content builder draws
// into the sample content beside the movie files, read once by a movie's
// program and drawn by its draw callback (movie_canvas.h).
//
// The atlas file is an uncompressed greyscale TGA (image type 3, 8 bits a
// pixel, little-endian header of 18 bytes): 16 columns by 6 rows of equal
// cells, the character with code c (32 to 127) in cell c - 32 counted along
// the rows from the top left. A pixel of 128 or more is lit. The glyph sits in
// the cell's top-left corner; the cell's width is the advance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Scaleform::GFx
{
class Movie;
}

namespace movies
{

constexpr unsigned kFontColumns = 16;
constexpr unsigned kFontRows = 6;
constexpr unsigned kFontFirstCharacter = 32;
constexpr unsigned kFontCharacterCount = kFontColumns * kFontRows;
// Cells larger than this are refused.
constexpr unsigned kFontMaximumCell = 32;
// The atlas's file name, in the folder of the movie that reads it.
constexpr const char* kFontFileName = "font.tga";

// One lit rectangle of a glyph, in font pixels from the cell's top left.
struct GlyphRectangle
{
    uint8_t x;
    uint8_t y;
    uint8_t width;
    uint8_t height;
};

struct BitmapFont
{
    unsigned cellWidth = 0;
    unsigned cellHeight = 0;
    // Per character from kFontFirstCharacter on: its lit pixels as few
    // rectangles (runs along a row, joined down the rows they repeat in).
    std::array<std::vector<GlyphRectangle>, kFontCharacterCount> glyphs;
};

// Reads an atlas; null with the reason in error when the file cannot be read
// or is not an atlas as above.
std::shared_ptr<const BitmapFont> readBitmapFont(const std::string& path, std::string* error);

// The atlas path beside a movie's file (its URL as loaded).
std::string fontPathBeside(const std::string& movieUrl);

// The atlas beside the movie's file; on failure null, after tracing
// "<caption>: no text is drawn: <reason>". Main thread.
std::shared_ptr<const BitmapFont> readFontOfMovie(Scaleform::GFx::Movie& movie,
                                                  const char* caption);

}  // namespace movies
