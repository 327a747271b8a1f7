// The sample content's Cg programs compile, load and link on the Cg stand-in
// and draw what the world's drawing relies on (llvmpipe, offscreen): a
// sprite shows its texture rectangle upright at its place and size, and the
// viewport copy puts the off-screen picture's first row at the bottom, as GL
// lays out a render target.
#define GL_GLEXT_PROTOTYPES

#include <Cg/cgGL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/builder/content_effect_sources.h"
#include "platform/cgkit/CgkitRuntime.h"
#include "support/GLTestContext.h"

namespace
{

constexpr int kSize = 64;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class ContentEffectsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        glViewport(0, 0, kSize, kSize);
        // 2 x 2, first row red, green; second row blue, white.
        const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override
    {
        glDeleteTextures(1, &m_texture);
        if (m_context != nullptr)
        {
            cgDestroyContext(m_context);
        }
        EXPECT_EQ(cgGetError(), CG_NO_ERROR);
    }

    // Compiles, loads and binds a program pair.
    void bindPair(const char* vertexFile, const char* fragmentFile)
    {
        m_vertex =
            cgCreateProgram(m_context, CG_SOURCE, content::ReadEffectSource(vertexFile).c_str(),
                            cgGLGetLatestProfile(CG_GL_VERTEX), "main", nullptr);
        ASSERT_NE(m_vertex, nullptr) << vertexFile << ": " << cgGetLastListing(m_context);
        m_fragment =
            cgCreateProgram(m_context, CG_SOURCE, content::ReadEffectSource(fragmentFile).c_str(),
                            cgGLGetLatestProfile(CG_GL_FRAGMENT), "main", nullptr);
        ASSERT_NE(m_fragment, nullptr) << fragmentFile << ": " << cgGetLastListing(m_context);
        cgGLLoadProgram(m_vertex);
        cgGLLoadProgram(m_fragment);
        cgGLEnableProfile(cgGLGetLatestProfile(CG_GL_VERTEX));
        cgGLBindProgram(m_vertex);
        cgGLEnableProfile(cgGLGetLatestProfile(CG_GL_FRAGMENT));
        cgGLBindProgram(m_fragment);
        ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);
        // The samples declare only what they read, and the runtime keeps
        // values only for parameters a stage reads.
        for (const CGprogram program : {m_vertex, m_fragment})
        {
            for (const CgkitParameter& parameter : program->parameters)
                EXPECT_TRUE(parameter.info.referenced) << parameter.info.name;
        }
    }

    CGparameter vertexParameter(const char* name)
    {
        const CGparameter parameter = cgGetNamedParameter(m_vertex, name);
        EXPECT_NE(parameter, nullptr) << name;
        return parameter;
    }

    // RGBA bytes as a little-endian word; y counts from the bottom.
    static uint32_t Pixel(int x, int y)
    {
        uint32_t pixel = 0;
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        return pixel;
    }

    PlinthTest::GLTestContext m_gl{kSize, kSize};
    CGcontext m_context = cgCreateContext();
    CGprogram m_vertex = nullptr;
    CGprogram m_fragment = nullptr;
    GLuint m_texture = 0;
};

TEST_F(ContentEffectsTest, ASpriteShowsItsTextureRectangleUpright)
{
    ASSERT_NO_FATAL_FAILURE(bindPair("sprite_vertex.cg", "sprite_fragment.cg"));
    // Half the clip space per world unit; the sprite is 1 x 1 at (0.5, 0),
    // so it covers the right half of the window from y -0.5 to 0.5.
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    cgGLSetMatrixParameterfc(vertexParameter("WorldViewProjection"), scale);
    const float placement[4] = {0.25f, 0.0f, 0.0f, 1.0f};
    const float textureRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float sizeDepth[4] = {0.5f, 0.5f, -10.0f, 0.0f};
    cgGLSetParameter4fv(vertexParameter("placement"), placement);
    cgGLSetParameter4fv(vertexParameter("textureRect"), textureRect);
    cgGLSetParameter4fv(vertexParameter("sizeDepth"), sizeDepth);
    const float corners[8] = {-0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f};
    const CGparameter corner = vertexParameter("corner");
    cgGLSetParameterPointer(corner, 2, GL_FLOAT, 0, corners);
    cgGLEnableClientState(corner);
    const CGparameter sampler = cgGetNamedParameter(m_fragment, "TextureSampler");
    ASSERT_NE(sampler, nullptr);
    cgGLSetTextureParameter(sampler, m_texture);
    cgGLEnableTextureParameter(sampler);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    cgGLDisableClientState(corner);
    cgGLDisableTextureParameter(sampler);

    // The sprite spans x 32..63 and y 16..47 of the window.
    EXPECT_EQ(Pixel(40, 40), kRed);    // top left of the picture
    EXPECT_EQ(Pixel(56, 40), kGreen);  // top right
    EXPECT_EQ(Pixel(40, 24), kBlue);   // bottom left
    EXPECT_EQ(Pixel(56, 24), kWhite);  // bottom right
    EXPECT_EQ(Pixel(16, 32), 0u);
    EXPECT_EQ(Pixel(40, 8), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ContentEffectsTest, TheViewportCopyFillsTheViewportWithThePicture)
{
    ASSERT_NO_FATAL_FAILURE(bindPair("viewport_vertex.cg", "viewport_fragment.cg"));
    const float vertices[9] = {-1, -1, 1, 3, -1, 1, -1, 3, 1};
    const float st[6] = {0, 0, 2, 0, 0, 2};
    const CGparameter vertex = vertexParameter("vertex");
    const CGparameter coordinates = vertexParameter("st");
    cgGLSetParameterPointer(vertex, 3, GL_FLOAT, 0, vertices);
    cgGLSetParameterPointer(coordinates, 2, GL_FLOAT, 0, st);
    cgGLEnableClientState(vertex);
    cgGLEnableClientState(coordinates);
    const CGparameter colourBuffer = cgGetNamedParameter(m_fragment, "ColorBuffer");
    ASSERT_NE(colourBuffer, nullptr);
    cgGLSetTextureParameter(colourBuffer, m_texture);
    cgGLEnableTextureParameter(colourBuffer);
    ASSERT_EQ(cgGetError(), CG_NO_ERROR) << cgGetLastListing(m_context);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    cgGLDisableClientState(vertex);
    cgGLDisableClientState(coordinates);
    cgGLDisableTextureParameter(colourBuffer);

    EXPECT_EQ(Pixel(16, 16), kRed);
    EXPECT_EQ(Pixel(48, 16), kGreen);
    EXPECT_EQ(Pixel(16, 48), kBlue);
    EXPECT_EQ(Pixel(48, 48), kWhite);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
