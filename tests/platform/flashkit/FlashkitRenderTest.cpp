// Drawing captured movies through the GL HAL into wrapped textures and the
// window, on Mesa's software renderer.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <Scaleform/Render/GL/HAL.h>
#include <Scaleform/Render/ImageFileHandlerRegistry.h>
#include <Scaleform/Render/Renderer2D.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "FlashkitTestSupport.h"
#include "support/GLTestContext.h"

namespace
{

using namespace Scaleform;

// Side of the GL context, the blue texture and the movie's stage (kSize * 20 twips).
constexpr int kSize = 64;

// Fills its whole drawing area (the renderer's scissor) with red.
class PaintProgram : public GFx::MovieProgram
{
public:
    // The returned callback runs later, at Display time, with the renderer's context; the static
    // lastContext lets a test read that context afterwards.
    Render::DrawCallback Capture(GFx::Movie&) override
    {
        return [](const Render::DrawContext& context)
        {
            lastContext = context;
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
    }
    static inline Render::DrawContext lastContext{};
};

// Rows count from the top here, but GL counts them from the bottom, so row y is read at kSize - 1
// - y (for example, 8 becomes 55). The read binding is restored so later state checks see the
// caller's binding.
std::array<std::uint8_t, 4> pixelAt(GLuint framebuffer, int x, int yFromTop)
{
    std::array<std::uint8_t, 4> pixel{};
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(x, kSize - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
    return pixel;
}

// Reads are compared against these bytes: red where the movie drew, blue where the texture was
// left alone, white where an opaque background was filled.
const std::array<std::uint8_t, 4> kRed{255, 0, 0, 255};
const std::array<std::uint8_t, 4> kBlue{0, 0, 255, 255};
const std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};

class FlashkitRenderTest : public ::testing::Test
{
protected:
    // Requires a valid current context before anything else. The program is registered before the
    // load, and the HAL is initialised before the renderer that wraps it.
    void SetUp() override
    {
        ASSERT_TRUE(gl.isValid()) << gl.error();
        GFx::RegisterMovieProgram("paint.swf", [] { return std::make_unique<PaintProgram>(); });
        FlashkitTest::SwfLayout layout;
        layout.xMax = kSize * 20;
        layout.yMax = kSize * 20;
        kit.opener->files["paint.swf"] = FlashkitTest::makeSwf(layout);
        movie = Ptr<GFx::Movie>::Adopt(kit.load("paint.swf"));
        ASSERT_TRUE(movie);

        hal = Ptr<Render::GL::HAL>::Adopt(new Render::GL::HAL());
        ASSERT_TRUE(hal->InitHAL(Render::GL::HALInitParams{}));
        renderer = Ptr<Render::Renderer2D>::Adopt(new Render::Renderer2D(hal.GetPtr()));

        // Every pixel that nothing draws over stays blue, so any blue read means nothing was drawn
        // there.
        texture = makeBlueTexture();
    }
    // The renderer is dropped before the HAL, and the HAL is shut down before it is released. hal
    // is checked because an ASSERT in SetUp can return before it is made.
    void TearDown() override
    {
        renderer.Clear();
        if (hal)
        {
            hal->ShutdownHAL();
        }
        hal.Clear();
        movie.Clear();
        GFx::UnregisterMovieProgram("paint.swf");
        glDeleteTextures(1, &texture);
    }

    // A kSize x kSize texture filled with blue.
    static GLuint makeBlueTexture()
    {
        // RGBA bytes: offset 2 is blue and offset 3 is alpha, while red and green stay 0.
        std::vector<std::uint8_t> blue(kSize * kSize * 4);
        for (std::size_t i = 0; i < blue.size(); i += 4)
        {
            blue[i + 2] = 255;
            blue[i + 3] = 255;
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     blue.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return name;
    }

    // The movie in a 32 x 16 viewport at (16, 8) of the 64 x 64 buffer.
    void setViewport()
    {
        // Covers columns 16 to 47 and rows 8 to 23 from the top; the pixel checks probe one past
        // each edge.
        Render::Viewport viewport;
        viewport.BufferWidth = kSize;
        viewport.BufferHeight = kSize;
        viewport.Left = 16;
        viewport.Top = 8;
        viewport.Width = 32;
        viewport.Height = 16;
        movie->SetViewport(viewport);
    }
    void display()
    {
        GFx::MovieDisplayHandle handle = movie->GetDisplayHandle();
        // BeginFrame must succeed before Display. Display runs only when a new capture is waiting,
        // and EndFrame closes the frame either way.
        ASSERT_TRUE(renderer->BeginFrame());
        if (handle.NextCapture())
        {
            renderer->Display(handle);
        }
        renderer->EndFrame();
    }

    // Declared first so the GL context exists before every other member and is destroyed after
    // them.
    PlinthTest::GLTestContext gl{kSize, kSize};
    FlashkitTest::Kit kit;
    Ptr<GFx::Movie> movie;
    Ptr<Render::GL::HAL> hal;
    Ptr<Render::Renderer2D> renderer;
    GLuint texture = 0;
};

TEST_F(FlashkitRenderTest, MovieDrawsIntoAWrappedTextureWithinItsViewport)
{
    // false means the texture is not handed over, so it stays after the wrapper goes. With no size
    // given, the size is read from GL.
    Ptr<Render::Texture> wrapped = hal->GetTextureManager()->CreateTexture(texture, false);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->GetSize().Width, kSize) << "a 0 x 0 size is read from GL";
    EXPECT_EQ(wrapped->GetSize().Height, kSize);
    Ptr<Render::RenderTarget> target = hal->CreateRenderTarget(wrapped.GetPtr(), false);
    ASSERT_TRUE(target);
    hal->SetRenderTarget(target.GetPtr(), false);

    setViewport();
    movie->SetBackgroundAlpha(0.0f);
    movie->Advance(0.0f, 1, true);
    // Green is set here to check, after display, that the renderer puts the caller's clear colour
    // back.
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    display();

    const GLuint fbo = target->GetFramebuffer();
    EXPECT_EQ(pixelAt(fbo, 16, 8), kRed) << "top left of the viewport";
    EXPECT_EQ(pixelAt(fbo, 47, 23), kRed) << "bottom right of the viewport";
    EXPECT_EQ(pixelAt(fbo, 15, 8), kBlue);
    EXPECT_EQ(pixelAt(fbo, 16, 7), kBlue);
    EXPECT_EQ(pixelAt(fbo, 48, 23), kBlue);
    EXPECT_EQ(pixelAt(fbo, 16, 24), kBlue);
    // The callback saw the target's framebuffer and its full width.
    EXPECT_EQ(PaintProgram::lastContext.Framebuffer, fbo);
    EXPECT_EQ(PaintProgram::lastContext.TargetWidth, kSize);

    // The caller's GL state is as it was.
    GLint bound = -1;
    // After display, the draw binding is back to the window's 0 and scissor testing is off.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[1], 1.0f);

    hal->SetRenderTarget(nullptr, false);
    target.Clear();
    wrapped.Clear();
    EXPECT_TRUE(glIsTexture(texture)) << "a texture not handed over stays";
}

TEST_F(FlashkitRenderTest, ABoundFramebufferOverTheTextureServesAndStaysItsOwners)
{
    GLuint own = 0;
    glGenFramebuffers(1, &own);
    // With the caller's framebuffer bound over this very texture, the target borrows it instead of
    // making its own.
    glBindFramebuffer(GL_FRAMEBUFFER, own);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    Ptr<Render::Texture> wrapped = hal->GetTextureManager()->CreateTexture(texture, false);
    Ptr<Render::RenderTarget> target = hal->CreateRenderTarget(wrapped.GetPtr(), false);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->GetFramebuffer(), own);
    hal->SetRenderTarget(target.GetPtr(), false);
    setViewport();
    movie->SetBackgroundAlpha(0.0f);
    movie->Advance(0.0f, 1, true);
    display();
    EXPECT_EQ(pixelAt(own, 20, 10), kRed);
    EXPECT_EQ(pixelAt(own, 2, 2), kBlue);

    // A target that needs a stencil buffer, or a bound framebuffer over
    // another texture, gets a framebuffer of its own.
    Ptr<Render::RenderTarget> stencilled = hal->CreateRenderTarget(wrapped.GetPtr(), true);
    ASSERT_TRUE(stencilled);
    EXPECT_NE(stencilled->GetFramebuffer(), own);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Ptr<Render::RenderTarget> separate = hal->CreateRenderTarget(wrapped.GetPtr(), false);
    ASSERT_TRUE(separate);
    EXPECT_NE(separate->GetFramebuffer(), own);
    EXPECT_NE(separate->GetFramebuffer(), 0u);

    hal->SetRenderTarget(nullptr, false);
    target.Clear();
    // Releasing the target must not delete a framebuffer it only borrowed.
    EXPECT_TRUE(glIsFramebuffer(own)) << "the borrowed framebuffer stays its owner's";
    glDeleteFramebuffers(1, &own);
}

// A bound framebuffer over the texture whose draw buffers send drawing
// elsewhere as well, or not to the texture at all, is not borrowed: the movie
// gets a framebuffer of its own, draws into the texture and leaves the other
// attachment alone.
TEST_F(FlashkitRenderTest, ABoundFramebufferWithOtherDrawBuffersIsNotBorrowed)
{
    // Each case sets the bound framebuffer's draw buffers so that drawing would not go only to the
    // texture.
    const struct
    {
        const char* name;
        std::array<GLenum, 2> drawBuffers;
    } cases[] = {
        {"drawing into the texture and a second attachment",
         {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}},
        {"drawing into the second attachment only", {GL_COLOR_ATTACHMENT1, GL_NONE}},
        {"drawing nowhere", {GL_NONE, GL_NONE}},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Fresh blue textures for each case, so no case sees another case's drawing.
        const GLuint textures[2] = {makeBlueTexture(), makeBlueTexture()};
        GLuint own = 0;
        glGenFramebuffers(1, &own);
        glBindFramebuffer(GL_FRAMEBUFFER, own);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, textures[1], 0);
        glDrawBuffers(2, test.drawBuffers.data());

        Ptr<Render::Texture> wrapped = hal->GetTextureManager()->CreateTexture(textures[0], false);
        Ptr<Render::RenderTarget> target = hal->CreateRenderTarget(wrapped.GetPtr(), false);
        ASSERT_TRUE(target);
        EXPECT_NE(target->GetFramebuffer(), own);
        hal->SetRenderTarget(target.GetPtr(), false);
        setViewport();
        movie->SetBackgroundAlpha(0.0f);
        movie->Advance(0.0f, 1, true);
        display();

        // Each texture read through a framebuffer of its own.
        GLuint reader = 0;
        glGenFramebuffers(1, &reader);
        glBindFramebuffer(GL_FRAMEBUFFER, reader);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[0], 0);
        EXPECT_EQ(pixelAt(reader, 20, 10), kRed) << "the movie's texture";
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
        EXPECT_EQ(pixelAt(reader, 20, 10), kBlue) << "the other attachment";
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        hal->SetRenderTarget(nullptr, false);
        target.Clear();
        wrapped.Clear();
        glDeleteFramebuffers(1, &reader);
        glDeleteFramebuffers(1, &own);
        glDeleteTextures(2, textures);
    }
}

TEST_F(FlashkitRenderTest, AnOpaqueBackgroundFillsTheViewportFirst)
{
    // Unregistering before the reload leaves the movie with no program. The background alpha is
    // left at its default, so the viewport is filled white.
    GFx::UnregisterMovieProgram("paint.swf");  // a movie that draws nothing
    movie = Ptr<GFx::Movie>::Adopt(kit.load("paint.swf"));
    ASSERT_TRUE(movie);
    Ptr<Render::Texture> wrapped = hal->GetTextureManager()->CreateTexture(texture, false);
    Ptr<Render::RenderTarget> target = hal->CreateRenderTarget(wrapped.GetPtr(), true);
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->HasStencil());
    hal->SetRenderTarget(target.GetPtr());
    setViewport();
    movie->Advance(0.0f, 1, true);
    display();
    EXPECT_EQ(pixelAt(target->GetFramebuffer(), 20, 10), kWhite);
    EXPECT_EQ(pixelAt(target->GetFramebuffer(), 2, 2), kBlue);
    hal->SetRenderTarget(nullptr);
}

TEST_F(FlashkitRenderTest, WithoutATargetTheMovieDrawsIntoTheWindow)
{
    // Drawing into the window's own framebuffer, 0, with the area outside the viewport cleared
    // blue.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    setViewport();
    movie->SetBackgroundAlpha(0.0f);
    movie->Advance(0.0f, 1, true);
    display();
    EXPECT_EQ(pixelAt(0, 20, 10), kRed);
    EXPECT_EQ(pixelAt(0, 2, 2), kBlue);
}

TEST_F(FlashkitRenderTest, NothingIsDrawnOutsideAFrameOrWithoutAnInitialisedHal)
{
    Ptr<Render::Texture> wrapped = hal->GetTextureManager()->CreateTexture(texture, false);
    Ptr<Render::RenderTarget> target = hal->CreateRenderTarget(wrapped.GetPtr(), false);
    hal->SetRenderTarget(target.GetPtr());
    setViewport();
    movie->Advance(0.0f, 1, true);
    GFx::MovieDisplayHandle handle = movie->GetDisplayHandle();
    ASSERT_TRUE(handle.NextCapture());
    // Without BeginFrame, Display must leave the target untouched.
    renderer->Display(handle);  // no frame begun
    EXPECT_EQ(pixelAt(target->GetFramebuffer(), 20, 10), kBlue);

    // Once the HAL is shut down, BeginFrame fails and the following Display and EndFrame draw
    // nothing.
    hal->ShutdownHAL();
    EXPECT_FALSE(renderer->BeginFrame());
    renderer->Display(handle);
    renderer->EndFrame();
    EXPECT_EQ(pixelAt(target->GetFramebuffer(), 20, 10), kBlue);

    // Not a texture: nothing to wrap.
    EXPECT_FALSE(hal->GetTextureManager()->CreateTexture(texture + 1000, false));
    EXPECT_FALSE(hal->CreateRenderTarget(nullptr, false));
}

TEST_F(FlashkitRenderTest, TheHalNeedsACurrentContextAndOffersItsGlCalls)
{
    // After release no context is current, so a new HAL cannot initialise. makeCurrent restores
    // the context for TearDown.
    EXPECT_NE(hal->GetFunctions().glDisableVertexAttribArray, nullptr);
    gl.release();
    Ptr<Render::GL::HAL> other = Ptr<Render::GL::HAL>::Adopt(new Render::GL::HAL());
    EXPECT_FALSE(other->InitHAL(Render::GL::HALInitParams{}));
    ASSERT_TRUE(gl.makeCurrent());
}

TEST_F(FlashkitRenderTest, HandedOverTexturesAreDeletedWithTheirLastReference)
{
    GLuint own = 0;
    glGenTextures(1, &own);
    glBindTexture(GL_TEXTURE_2D, own);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Handed over (true) with an explicit 4 x 4 size, so dropping the last reference deletes the
    // GL texture.
    Ptr<Render::Texture> wrapped =
        hal->GetTextureManager()->CreateTexture(own, true, Render::ImageSize{4, 4});
    ASSERT_TRUE(wrapped);
    wrapped.Clear();
    EXPECT_FALSE(glIsTexture(own));
}

TEST(FlashkitImageReaders, EachFormatIsKnownByItsFirstBytes)
{
    FlashkitTest::CountingAllocator allocator;
    System system(MemoryHeap::HeapDesc{}, &allocator);
    Ptr<Render::ImageFileHandlerRegistry> registry =
        Ptr<Render::ImageFileHandlerRegistry>::Adopt(new Render::ImageFileHandlerRegistry());
    registry->AddHandler(&Render::JPEG::FileReader());
    registry->AddHandler(&Render::TGA::FileReader());
    registry->AddHandler(&Render::PNG::FileReader());
    registry->AddHandler(&Render::DDS::FileReader());

    struct Case
    {
        std::vector<std::uint8_t> bytes;
        Render::ImageFileFormat format;
    };
    // An 18-byte TGA header with image type 2, uncompressed true-colour, is expected to be
    // detected. Type 4 is expected to be refused.
    std::vector<std::uint8_t> tga(18, 0);
    tga[2] = 2;
    std::vector<std::uint8_t> badTga = tga;
    badTga[2] = 4;
    // A PNG signature cut to 4 bytes and an empty buffer must match nothing. The DDS case follows
    // the magic with its header size, 124.
    const Case cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, Render::ImageFileFormat::JPEG},
        {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Render::ImageFileFormat::PNG},
        {{'D', 'D', 'S', ' ', 124}, Render::ImageFileFormat::DDS},
        {tga, Render::ImageFileFormat::TGA},
        {badTga, Render::ImageFileFormat::None},
        {{0x89, 'P', 'N', 'G'}, Render::ImageFileFormat::None},
        {{}, Render::ImageFileFormat::None},
    };
    for (const Case& test : cases)
    {
        const Render::ImageFileReader* reader =
            registry->DetectFormat(test.bytes.data(), test.bytes.size());
        EXPECT_EQ(reader ? reader->GetFormat() : Render::ImageFileFormat::None, test.format);
    }
}

}  // namespace
