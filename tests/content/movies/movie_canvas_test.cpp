// The sample movies' canvas on Mesa's software renderer: its rectangles and
// text land on whole pixels in their exact colours, in the order asked, clipped
// to the movie's viewport, whatever GL state the renderer left behind; and
// that state is as it was once the canvas has drawn, with no GL error left
// for the renderer's next check to take as its own. Each case runs with the
// driver's GL thread off and on (`mesa_glthread`, a setting users keep),
// which answers some queries from state of its own.
#define GL_GLEXT_PROTOTYPES
#include "content/movies/movie_canvas.h"

#include <limits>

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "PlinthSystemFiles.h"
#include "support/GLTestContext.h"
#include "support/ScopedVariable.h"

namespace
{

constexpr int kWidth = 220;
constexpr int kHeight = 130;
// The movie's viewport: a tenth of the stage, 10 pixels in from the left and
// 12 down from the top of the window.
constexpr int kLeft = 10;
constexpr int kTop = 12;
constexpr int kViewWidth = 192;
constexpr int kViewHeight = 108;
constexpr uint32_t kBehind = 0x203040;

GLuint compileBlackProgram()
{
    const char* vertexSource = "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    const char* fragmentSource = "#version 130\nvoid main() { gl_FragColor = vec4(0.0); }\n";
    const GLuint program = glCreateProgram();
    for (const auto& [type, source] :
         {std::pair{GL_VERTEX_SHADER, vertexSource}, std::pair{GL_FRAGMENT_SHADER, fragmentSource}})
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

// The picture the canvas must give: each stage rectangle scaled by a tenth
// (whole pixels here) and clipped to the viewport, painted in order.
struct Expected
{
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, kBehind);
    void fill(int x, int y, int width, int height, uint32_t colour)
    {
        for (int row = std::max(0, y / 10); row < std::min(kViewHeight, (y + height) / 10); ++row)
        {
            for (int column = std::max(0, x / 10); column < std::min(kViewWidth, (x + width) / 10);
                 ++column)
            {
                pixels[size_t(kTop + row) * kWidth + size_t(kLeft + column)] = colour;
            }
        }
    }
};

// Whether the driver runs a GL thread in this process, as /proc shows its
// threads: Mesa names the one it starts for a context "gl0", after as much of
// the process's name as fits and a colon.
bool DriverGLThreadRunning()
{
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::string name = Plinth::ReadSmallSystemFile(task.path() / "comm");
        if (!name.empty() && name.back() == '\n')
        {
            name.pop_back();
        }
        if (name == "gl0" || name.ends_with(":gl0"))
        {
            return true;
        }
    }
    return false;
}

// The driver's GL thread: "false" or "true", set before the context is made.
// The row with it on is skipped where the driver starts none.
class MovieCanvasTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        if (std::string_view(GetParam()) == "true" && !DriverGLThreadRunning())
        {
            GTEST_SKIP() << "the driver started no GL thread of its own (mesa_glthread=true)";
        }
    }

    Scaleform::Render::DrawContext context() const
    {
        Scaleform::Render::Viewport viewport;
        viewport.BufferWidth = kWidth;
        viewport.BufferHeight = kHeight;
        viewport.Left = kLeft;
        viewport.Top = kTop;
        viewport.Width = kViewWidth;
        viewport.Height = kViewHeight;
        return {0, kWidth, kHeight, viewport};
    }

    // The window's pixels as 0xRRGGBB, top row first.
    std::vector<uint32_t> readBack() const
    {
        std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                const uint8_t* p = &rgba[(size_t(kHeight - 1 - y) * kWidth + size_t(x)) * 4];
                pixels[size_t(y) * kWidth + size_t(x)] =
                    uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        }
        return pixels;
    }

    // Before the context: the driver reads it as the context is made.
    PlinthTest::ScopedVariable m_driverThread{"mesa_glthread", GetParam()};
    PlinthTest::GLTestContext m_gl{kWidth, kHeight};
};

INSTANTIATE_TEST_SUITE_P(DriverThread, MovieCanvasTest, ::testing::Values("false", "true"),
                         [](const auto& info)
                         { return std::string(info.param[0] == 't' ? "On" : "Off"); });

TEST_P(MovieCanvasTest, RectanglesAndTextCoverWholePixelsInOrderWhateverStateWasLeft)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    // State a renderer may leave behind, each piece of which would hide or
    // change a quad: a program drawing black, blending that keeps what is
    // there, depth and stencil tests that pass nothing, culling of every
    // face, outlines only, a vertex array with an attribute array on, and a
    // viewport and matrices of its own.
    const GLuint program = compileBlackProgram();
    glUseProgram(program);
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NEVER, 0, 0xFF);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glViewport(1, 2, 3, 4);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 1.0f);
    glMatrixMode(GL_TEXTURE);

    // A font of one glyph, 'A': a bar over two legs, in cells of 4 x 4.
    movies::BitmapFont font;
    font.cellWidth = 4;
    font.cellHeight = 4;
    font.glyphs['A' - movies::kFontFirstCharacter] = {{0, 0, 3, 1}, {0, 1, 1, 3}, {2, 1, 1, 3}};

    Expected expected;
    {
        movies::StageCanvas canvas(context());
        canvas.fill(0, 0, movies::kStageWidth, movies::kStageHeight, 0x0F0D1A);
        expected.fill(0, 0, 1920, 1080, 0x0F0D1A);
        canvas.fill(100, 100, 500, 300, 0xE08C1A);
        expected.fill(100, 100, 500, 300, 0xE08C1A);
        // Over the one before, and out past the viewport's right and bottom.
        canvas.fill(400, 200, 1600, 1000, 0x40B0F0);
        expected.fill(400, 200, 1600, 1000, 0x40B0F0);
        // Lower case is drawn as capitals; a character the font lacks is a
        // space; a font pixel is 10 stage pixels, one window pixel, square.
        canvas.text(&font, 100, 600, 10, 0xFFFFFF, "a?A");
        for (const int left : {100, 180})
        {
            expected.fill(left, 600, 30, 10, 0xFFFFFF);
            expected.fill(left, 610, 10, 30, 0xFFFFFF);
            expected.fill(left + 20, 610, 10, 30, 0xFFFFFF);
        }
        canvas.text(nullptr, 0, 0, 10, 0xFFFFFF, "A");
        // Nothing for an empty rectangle or one wholly outside.
        canvas.fill(700, 700, 0, 50, 0xFF0000);
        canvas.fill(-500, 0, 400, 100, 0xFF0000);
        // Nor for numbers that are not finite, which clamping would stretch
        // over the whole viewport.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        canvas.fill(nan, nan, 100, 100, 0xFF0000);
        canvas.fill(-infinity, 0, infinity, 100, 0xFF0000);
        canvas.fill(0, 0, infinity, infinity, 0xFF0000);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::vector<uint32_t> pixels = readBack();
    int wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        if (pixels[i] != expected.pixels[i] && ++wrong <= 5)
        {
            ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << ") is " << std::hex
                          << pixels[i] << ", not " << expected.pixels[i];
        }
    }
    EXPECT_EQ(wrong, 0);

    // The state is the renderer's again.
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(GLuint(value), program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(GLuint(value), vertexArray);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), buffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
    EXPECT_EQ(value, GL_TRUE);
    for (const GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE})
    {
        EXPECT_TRUE(glIsEnabled(capability)) << std::hex << capability;
    }
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_LINE);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 4);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_TEXTURE);
    GLfloat projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[0], 0.5f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &buffer);
    glUseProgram(0);
    glDeleteProgram(program);
}

// In a context where nothing has set a matrix mode yet (the game's, whose
// renderer draws with programs alone), the canvas leaves no GL error and
// the mode the context started with: a matrix call after it changes the
// model-view matrix.
TEST_P(MovieCanvasTest, AFreshContextKeepsItsMatrixModeAndNoError)
{
    {
        movies::StageCanvas canvas(context());
        canvas.fill(0, 0, movies::kStageWidth, movies::kStageHeight, 0x0F0D1A);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(readBack()[size_t(kTop) * kWidth + kLeft], 0x0F0D1Au);
    glScalef(3.0f, 3.0f, 1.0f);
    GLfloat modelView[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    EXPECT_EQ(modelView[0], 3.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
