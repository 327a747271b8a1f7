/*
 * Draws the sample movies' font into an RGBA atlas from glyph pictures given as strings, then
 * writes that atlas as an uncompressed greyscale TGA. FontAtlas finds each glyph's cell from its
 * character's offset past movies::kFontFirstCharacter, with kFontColumns cells to a row, and
 * lights its '#' pixels with kLit. Every other pixel keeps the constructor's transparent black,
 * including the cells of characters that have no glyph. WriteFontAtlas builds the 18-byte header
 * by hand and follows it with one byte per pixel. WriteWholeFile then puts the file in place whole
 * or not at all.
 */
#include "content/builder/content_font.h"

#include <stdexcept>
#include <vector>

#include "content/assetfile/WholeFile.h"
#include "content/movies/movie_font.h"

namespace content
{

namespace
{

// Each glyph is 5 pixels wide and 7 tall in a 6 x 8 cell; '#' is lit.
constexpr unsigned kCellWidth = 6;
// The cell is one pixel wider and taller than the glyph, and glyphs start at their cell's top-left
// corner. So the last column and the last row of each cell stay unlit, and neighbouring glyphs
// never touch.
constexpr unsigned kCellHeight = 8;
constexpr unsigned kGlyphWidth = 5;
constexpr unsigned kGlyphHeight = 7;

// Each row string must hold at least kGlyphWidth characters, because FontAtlas reads rows[y][x]
// for x up to 4 without checking. Any character other than '#' stays dark.
struct Glyph
{
    char character;
    const char* rows[kGlyphHeight];
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"###  ", "#  # ", "#   #", "#   #", "#   #", "#  # ", "###  "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'[', {" ### ", " #   ", " #   ", " #   ", " #   ", " #   ", " ### "}},
    {']', {" ### ", "   # ", "   # ", "   # ", "   # ", "   # ", " ### "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'<', {"   # ", "  #  ", " #   ", "#    ", " #   ", "  #  ", "   # "}},
    {'>', {" #   ", "  #  ", "   # ", "    #", "   # ", "  #  ", " #   "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
};
// clang-format on

constexpr uint32_t kLit = 0xFFFFFFFFu;

}  // namespace

Image FontAtlas()
{
    Image atlas(movies::kFontColumns * kCellWidth, movies::kFontRows * kCellHeight);
    for (const Glyph& glyph : kGlyphs)
    {
        // A character's cell is its code's distance from kFontFirstCharacter. The two lines below
        // apply % or / first and multiply by the cell size after. For example, a character three
        // past the first, with more than three columns, gets cell 3, which lands at left 18 and
        // top 0.
        const unsigned cell = unsigned(glyph.character) - movies::kFontFirstCharacter;
        const int32_t left = int32_t(cell % movies::kFontColumns * kCellWidth);
        const int32_t top = int32_t(cell / movies::kFontColumns * kCellHeight);
        for (unsigned y = 0; y < kGlyphHeight; ++y)
        {
            for (unsigned x = 0; x < kGlyphWidth; ++x)
            {
                if (glyph.rows[y][x] == '#')
                {
                    atlas.setPixel(left + int32_t(x), top + int32_t(y), kLit);
                }
            }
        }
    }
    return atlas;
}

void WriteFontAtlas(const Image& atlas, const std::filesystem::path& root, const std::string& path)
{
    const std::filesystem::path file = root / path;
    std::filesystem::create_directories(file.parent_path());
    // The header as movie_font.h gives it: greyscale, 8 bits, rows from the
    // top.
    std::vector<uint8_t> bytes(18, 0);
    // In TGA terms, byte 2 is image type 3, uncompressed greyscale. Bytes 12 to 15 hold the width
    // and height as little-endian 16-bit values, so a size above 65535 would lose its high bits.
    // Byte 16 gives 8 bits per pixel, and 0x20 in byte 17 puts the first row at the top. The zero
    // bytes leave out the ID field and the colour map.
    bytes[2] = 3;
    bytes[12] = uint8_t(atlas.width());
    bytes[13] = uint8_t(atlas.width() >> 8);
    bytes[14] = uint8_t(atlas.height());
    bytes[15] = uint8_t(atlas.height() >> 8);
    bytes[16] = 8;
    bytes[17] = 0x20;
    // Rows are written top first, matching that flag. Each pixel keeps bits 24 to 31 of pixel(),
    // which is its red channel; in this atlas that is 0xFF where lit and 0 elsewhere.
    for (uint32_t y = 0; y < atlas.height(); ++y)
    {
        for (uint32_t x = 0; x < atlas.width(); ++x)
        {
            bytes.push_back(uint8_t(atlas.pixel(x, y) >> 24));
        }
    }
    int error = 0;
    // The system error is kept so the message can say why the write failed. The runtime_error
    // reaches the builder's main, which prints it and exits with 1.
    if (!PlinthAssetFile::WriteWholeFile(bytes, file.string(), &error))
    {
        throw std::runtime_error("cannot write " +
                                 PlinthAssetFile::DescribeWriteFailure(file.string(), error));
    }
}

}  // namespace content
