#include "content/movies/movie_canvas.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace movies
{

StageCanvas::StageCanvas(const Scaleform::Render::DrawContext& context)
    : m_viewport(context.MovieViewport),
      m_scaleX(m_viewport.Width / kStageWidth),
      m_scaleY(m_viewport.Height / kStageHeight)
{
    glEnable(GL_SCISSOR_TEST);
}

void StageCanvas::fill(double x, double y, double width, double height, uint32_t colour) const
{
    // Edges are rounded one by one, so that touching rectangles stay touching.
    const double left = std::max(0.0, std::round(x * m_scaleX));
    const double top = std::max(0.0, std::round(y * m_scaleY));
    const double right = std::min(double(m_viewport.Width), std::round((x + width) * m_scaleX));
    const double bottom = std::min(double(m_viewport.Height), std::round((y + height) * m_scaleY));
    if (right <= left || bottom <= top)
    {
        return;
    }
    // GL counts rows from the bottom of the buffer.
    glScissor(GLint(m_viewport.Left + left),
              GLint(m_viewport.BufferHeight - (m_viewport.Top + bottom)), GLsizei(right - left),
              GLsizei(bottom - top));
    glClearColor(float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                 float(colour & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void StageCanvas::text(const BitmapFont* font, double x, double y, double scale, uint32_t colour,
                       std::string_view text) const
{
    if (font == nullptr)
    {
        return;
    }
    for (const char letter : text)
    {
        const unsigned code = unsigned(std::toupper(static_cast<unsigned char>(letter)));
        if (code >= kFontFirstCharacter && code < kFontFirstCharacter + kFontCharacterCount)
        {
            for (const GlyphRectangle& part : font->glyphs[code - kFontFirstCharacter])
            {
                fill(x + part.x * scale, y + part.y * scale, part.width * scale,
                     part.height * scale, colour);
            }
        }
        x += font->cellWidth * scale;
    }
}

}  // namespace movies
