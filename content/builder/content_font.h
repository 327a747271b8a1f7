// The sample movies' bitmap font, drawn as pixel grids: digits, capitals and
// the few signs the sample movies print, laid out as the glyph atlas that
// content/movies/movie_font.h describes, and written as its TGA file.
#pragma once

#include <filesystem>
#include <string>

#include "content/builder/content_image.h"

namespace content
{

// The atlas: white glyphs on transparent black.
Image FontAtlas();

// Writes the atlas at root / path, creating its folders; throws when it
// cannot.
void WriteFontAtlas(const Image& atlas, const std::filesystem::path& root, const std::string& path);

}  // namespace content
