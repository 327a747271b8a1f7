// Drawing for the sample movies' draw callbacks (render thread): filled
// rectangles and bitmap-font text in stage pixels (1920 x 1080, origin top
// left), scaled to the movie's viewport and clipped to it. Everything is drawn
// by scissored clears, so a callback changes no GL state beyond the scissor
// box and test and the clear colour, which the kit restores after it.
#pragma once

#include <Scaleform/Render/Draw.h>

#include <cstdint>
#include <string_view>

#include "content/movies/movie_font.h"

namespace movies
{

constexpr double kStageWidth = 1920.0;
constexpr double kStageHeight = 1080.0;

class StageCanvas
{
public:
    explicit StageCanvas(const Scaleform::Render::DrawContext& context);

    // Colours are 0xRRGGBB.
    void fill(double x, double y, double width, double height, uint32_t colour) const;
    // Text from its top-left corner, each font pixel scale stage pixels
    // square; letters are drawn as capitals, characters the font lacks as
    // spaces. Nothing without a font.
    void text(const BitmapFont* font, double x, double y, double scale, uint32_t colour,
              std::string_view text) const;

    static double textWidth(const BitmapFont& font, double scale, std::string_view text)
    {
        return double(font.cellWidth) * scale * double(text.size());
    }

private:
    Scaleform::Render::Viewport m_viewport;
    double m_scaleX;
    double m_scaleY;
};

}  // namespace movies
