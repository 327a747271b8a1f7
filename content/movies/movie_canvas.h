// Drawing for the sample movies' draw callbacks (render thread): filled
// rectangles and bitmap-font text in stage pixels (1920 x 1080, origin top
// left), scaled to the movie's viewport and clipped to it. A canvas gathers
// its rectangles in the order they are asked for and draws them all at once,
// as one array of opaque quads, when it goes out of scope; the GL state it
// sets for that draw is put back as it found it. The draw needs the
// compatibility profile (fixed-function quads from client-side arrays), which
// the game's window and the tests' contexts have.
#pragma once

#include <Scaleform/Render/Draw.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "content/movies/movie_font.h"

namespace movies
{

constexpr double kStageWidth = 1920.0;
constexpr double kStageHeight = 1080.0;

class StageCanvas
{
public:
    explicit StageCanvas(const Scaleform::Render::DrawContext& context);
    ~StageCanvas();
    StageCanvas(const StageCanvas&) = delete;
    StageCanvas& operator=(const StageCanvas&) = delete;

    // Colours are 0xRRGGBB.
    void fill(double x, double y, double width, double height, uint32_t colour);
    // Text from its top-left corner, each font pixel scale stage pixels
    // square; letters are drawn as capitals, characters the font lacks as
    // spaces. Nothing without a font.
    void text(const BitmapFont* font, double x, double y, double scale, uint32_t colour,
              std::string_view text);

    static double textWidth(const BitmapFont& font, double scale, std::string_view text)
    {
        return double(font.cellWidth) * scale * double(text.size());
    }

    // A quad's corner: whole pixels of the viewport from its top left.
    struct Vertex
    {
        int32_t x;
        int32_t y;
        uint8_t rgba[4];
    };

private:
    void draw() const;

    Scaleform::Render::Viewport m_viewport;
    double m_scaleX;
    double m_scaleY;
    // The render thread's corners, kept from one canvas to the next.
    std::vector<Vertex>& m_vertices;
};

}  // namespace movies
