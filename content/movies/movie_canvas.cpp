#include "content/movies/movie_canvas.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace movies
{

namespace
{

std::vector<StageCanvas::Vertex>& renderThreadVertices()
{
    thread_local std::vector<StageCanvas::Vertex> vertices;
    return vertices;
}

}  // namespace

StageCanvas::StageCanvas(const Scaleform::Render::DrawContext& context)
    : m_viewport(context.MovieViewport),
      m_scaleX(m_viewport.Width / kStageWidth),
      m_scaleY(m_viewport.Height / kStageHeight),
      m_vertices(renderThreadVertices())
{
    m_vertices.clear();
}

StageCanvas::~StageCanvas()
{
    if (!m_vertices.empty())
    {
        draw();
    }
    m_vertices.clear();
}

void StageCanvas::fill(double x, double y, double width, double height, uint32_t colour)
{
    // The movie's numbers: one that is not finite places nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
    {
        return;
    }
    // Edges are rounded one by one, so that touching rectangles stay touching.
    const double left = std::max(0.0, std::round(x * m_scaleX));
    const double top = std::max(0.0, std::round(y * m_scaleY));
    const double right = std::min(double(m_viewport.Width), std::round((x + width) * m_scaleX));
    const double bottom = std::min(double(m_viewport.Height), std::round((y + height) * m_scaleY));
    if (right <= left || bottom <= top)
    {
        return;
    }
    const Vertex corner{0, 0, {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 0xFF}};
    const auto at = [&](double cornerX, double cornerY)
    {
        Vertex vertex = corner;
        vertex.x = int32_t(cornerX);
        vertex.y = int32_t(cornerY);
        return vertex;
    };
    m_vertices.push_back(at(left, top));
    m_vertices.push_back(at(left, bottom));
    m_vertices.push_back(at(right, bottom));
    m_vertices.push_back(at(right, top));
}

void StageCanvas::text(const BitmapFont* font, double x, double y, double scale, uint32_t colour,
                       std::string_view text)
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

// The quads go through the fixed-function pipeline with client-side arrays,
// which needs no GL object that would outlive the context. Every state that
// could change what an opaque quad writes is saved and set, so the pixels
// are those a clear of each rectangle would give: whole pixels, exact
// colours, nothing but colour written. The matrix mode is saved with the
// transform attributes, never read back and set: a driver that answers
// queries from a thread of its own (Mesa's GL thread) may answer 0 before
// anything set a mode, and 0 is no mode.
void StageCanvas::draw() const
{
    GLint program = 0;
    GLint pipeline = 0;
    GLint vertexArray = 0;
    GLint arrayBuffer = 0;
    GLint attributeCount = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributeCount);

    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_VIEWPORT_BIT | GL_LIGHTING_BIT |
                 GL_TRANSFORM_BIT);
    glUseProgram(0);
    glBindProgramPipeline(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);

    for (const GLenum capability :
         {GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE,
          GL_POLYGON_OFFSET_FILL, GL_POLYGON_SMOOTH, GL_COLOR_LOGIC_OP, GL_SAMPLE_ALPHA_TO_COVERAGE,
          GL_LIGHTING, GL_FOG, GL_TEXTURE_2D})
    {
        glDisable(capability);
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glShadeModel(GL_FLAT);
    // The viewport the kit set for the movie, counted from the buffer's
    // bottom as GL counts.
    glViewport(m_viewport.Left, m_viewport.BufferHeight - m_viewport.Top - m_viewport.Height,
               m_viewport.Width, m_viewport.Height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, double(m_viewport.Width), double(m_viewport.Height), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    for (GLint attribute = 0; attribute < attributeCount; ++attribute)
    {
        glDisableVertexAttribArray(GLuint(attribute));
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    glDisableClientState(GL_FOG_COORD_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_INT, sizeof(Vertex), &m_vertices.front().x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), m_vertices.front().rgba);
    glDrawArrays(GL_QUADS, 0, GLsizei(m_vertices.size()));

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopClientAttrib();
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
    glBindVertexArray(GLuint(vertexArray));
    glBindProgramPipeline(GLuint(pipeline));
    glUseProgram(GLuint(program));
    glPopAttrib();
}

}  // namespace movies
