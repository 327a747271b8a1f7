// Movies through the engine: shared components, loading, viewport, advance,
// and drawing into the engine's colour target on the render thread. Runs on
// Mesa's software renderer with the render thread playing.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <Scaleform/GFx/MovieProgram.h>

#include <fstream>
#include <vector>

#include "platform/flashkit/FlashkitTestSupport.h"
#include "plinthengine/core/rendering/RendererGLTestSupport.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "scaleform/PlinthScaleformMovie.h"
#include "scaleform/PlinthScaleformMovieSharedComponents.h"
#include "scaleform/PlinthUtilityScaleform.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PScaleform;
using RendererGLTest::OwnedRenderer;
using RendererGLTest::TargetTexture;

// A movie whose drawing clears its viewport to red.
class RedMovie : public Scaleform::GFx::MovieProgram
{
public:
    // frames ends up one past the last frame number played, so after frame 0 it is 1.
    void Frame(Scaleform::GFx::Movie&, unsigned frame) override { frames = frame + 1; }
    Scaleform::Render::DrawCallback Capture(Scaleform::GFx::Movie&) override
    {
        // The draw callback ignores its context and only clears the currently bound target's
        // viewport to opaque red.
        return [](const Scaleform::Render::DrawContext&)
        {
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        };
    }
    unsigned frames = 0;
};

// The kit's system through the engine's module, a movie file on disk with
// its program, and the render interface with its thread.
class ScaleformMovieTest : public RendererGLTest::RendererFixture
{
protected:
    // The module must be up before the AS2 support is made and handed to the movie base; the
    // program is registered under the movie's path, so loading that file runs RedMovie.
    void SetUp() override
    {
        RendererFixture::SetUp();
        ASSERT_EQ(m_module.initialize(), PE_NO_ERROR);
        m_as2Support = new Scaleform::GFx::AS2Support();
        PScaleformMovieBase::SetAS2Support(m_as2Support);
        m_path = m_folder.file("movie.swf");
        const std::vector<std::uint8_t> bytes = FlashkitTest::makeSwf();
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        Scaleform::GFx::RegisterMovieProgram(
            m_path, [] { return std::unique_ptr<Scaleform::GFx::MovieProgram>(new RedMovie()); });
    }
    // TearDown undoes SetUp in reverse: the movie base lets go of the AS2 support before its
    // reference is released, and the module ends before the renderer fixture.
    void TearDown() override
    {
        Scaleform::GFx::UnregisterMovieProgram(m_path);
        PScaleformMovieBase::SetAS2Support(nullptr);
        m_as2Support->Release();
        m_module.terminate();
        RendererFixture::TearDown();
    }

    // Movies from Create are ended by calling the destructor and then handing the memory to Free,
    // not by delete.
    static void Destroy(PScaleformMovie* movie)
    {
        movie->~PScaleformMovie();
        Free(movie);
    }

    PUtilityScaleform m_module;
    Scaleform::GFx::AS2Support* m_as2Support = nullptr;
    PlinthTest::TempFolder m_folder;
    std::string m_path;
};

// Users of the shared components are counted: InitShared adds one and each movie adds one, so the
// components last until the Flash system's own user is released.
TEST_F(ScaleformMovieTest, TwoMoviesShareOneComponentsObjectUntilTheLastGoes)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // The game's Flash system holds one user.
            ASSERT_EQ(PScaleformMovieBase::InitShared(), PE_NO_ERROR);
            PScaleformMovie* first = PScaleformMovie::Create(64, 32, m_path.c_str());
            ASSERT_NE(first, nullptr);
            PScaleformMovieSharedComponents* shared = PScaleformMovieBase::GetSharedComponents();
            ASSERT_NE(shared, nullptr);
            PScaleformMovie* second = PScaleformMovie::Create(64, 32, m_path.c_str());
            EXPECT_EQ(PScaleformMovieBase::GetSharedComponents(), shared);
            // One user from InitShared plus one for each of the two movies gives 3.
            EXPECT_EQ(PScaleformMovieBase::GetSharedUserCount(), 3);
            // The loader carries the handed-in ActionScript 2 support.
            EXPECT_EQ(shared->m_loader.GetState(Scaleform::GFx::State::State_AS2Support),
                      m_as2Support);
            EXPECT_NE(
                shared->m_loader.GetState(Scaleform::GFx::State::State_ImageFileHandlerRegistry),
                nullptr);

            Destroy(first);
            EXPECT_EQ(PScaleformMovieBase::GetSharedComponents(), shared);
            Destroy(second);
            // Both movies are gone, but the InitShared user still keeps the components alive.
            EXPECT_EQ(PScaleformMovieBase::GetSharedComponents(), shared);
            ASSERT_EQ(PScaleformMovieBase::ReleaseShared(), PE_NO_ERROR);
            // Releasing the last user frees the components and brings the count to 0.
            EXPECT_EQ(PScaleformMovieBase::GetSharedComponents(), nullptr);
            EXPECT_EQ(PScaleformMovieBase::GetSharedUserCount(), 0);
        });
}

// This test calls no InitShared, so the movie is the only user of the shared components.
TEST_F(ScaleformMovieTest, AMissingFileGivesAMovieWithoutKitMovieThatRefusesQuietlyWhereAsked)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            PlinthTest::PrintCapture capture;
            const std::string missing = m_folder.file("missing.swf");
            PScaleformMovie* movie = PScaleformMovie::Create(64, 32, missing.c_str());
            ASSERT_NE(movie, nullptr);
            // A file that cannot be opened still gives a movie object, just one with no kit movie
            // inside it.
            EXPECT_EQ(movie->getMovie(), nullptr);
            EXPECT_TRUE(capture.contains(PRINT_ERROR, "Failed to open file " + missing));

            capture.clear();
            // setViewport reports the missing movie with an error line, yet still keeps all four
            // sizes, as the getters below show.
            EXPECT_EQ(movie->setViewport(1, 2, 30, 40, 50, 60), PE_INSUFFICIENT_INFORMATION);
            EXPECT_TRUE(
                capture.contains(PRINT_ERROR, "The Scaleform(R) movie object does not exist."));
            EXPECT_EQ(movie->getWidth(), 30);
            EXPECT_EQ(movie->getHeight(), 40);
            EXPECT_EQ(movie->getBufferWidth(), 50);
            EXPECT_EQ(movie->getBufferHeight(), 60);

            capture.clear();
            // advance refuses with the same result as setViewport but prints nothing at all.
            EXPECT_EQ(movie->advance(0.1f, 1, true), PE_INSUFFICIENT_INFORMATION);
            EXPECT_EQ(capture.all(), "");
            Destroy(movie);
            // The failed movie still held its user, and gave it back.
            EXPECT_EQ(PScaleformMovieBase::GetSharedUserCount(), 0);
            EXPECT_EQ(PScaleformMovieBase::GetSharedComponents(), nullptr);
        });
}

TEST_F(ScaleformMovieTest, ALoadedMovieHasItsViewportATransparentBackgroundAndAdvances)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            PScaleformMovie* movie = PScaleformMovie::Create(48, 24, m_path.c_str());
            ASSERT_NE(movie, nullptr);
            ASSERT_NE(movie->getMovie(), nullptr);
            // With no setViewport call, the viewport starts at 0,0 with the size given to Create,
            // and the buffer is the same size.
            Scaleform::Render::Viewport viewport;
            movie->getMovie()->GetViewport(&viewport);
            EXPECT_EQ(viewport.Left, 0);
            EXPECT_EQ(viewport.Top, 0);
            EXPECT_EQ(viewport.Width, 48);
            EXPECT_EQ(viewport.Height, 24);
            EXPECT_EQ(viewport.BufferWidth, 48);
            EXPECT_EQ(viewport.BufferHeight, 24);
            // Background alpha 0 leaves the target's own pixels showing wherever the movie draws
            // nothing.
            EXPECT_EQ(movie->getMovie()->GetBackgroundAlpha(), 0.0f);

            // One second, one frame: the frame counter reads 1 and a capture exists for render to
            // draw.
            EXPECT_EQ(movie->advance(1.0f, 1, true), PE_NO_ERROR);
            EXPECT_TRUE(movie->getCapture());
            EXPECT_EQ(movie->getMovie()->GetFrameCounter(), 1u);
            Destroy(movie);
        });
}

TEST_F(ScaleformMovieTest, TheRenderThreadDrawsTheMovieIntoTheBoundColourTarget)
{
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            // The fixture's helpers make the renderer and a 64 by 64 colour target texture, both
            // released when they go out of scope.
            OwnedRenderer renderer(65536, 65536);
            ASSERT_EQ(renderer.initializeResult(), PE_NO_ERROR);
            TargetTexture target(64, 64);
            PScaleformMovie* movie = PScaleformMovie::Create(32, 32, m_path.c_str());
            ASSERT_NE(movie->getMovie(), nullptr);
            // The top-left quarter of the target.
            ASSERT_EQ(movie->setViewport(0, 0, 32, 32, 64, 64), PE_NO_ERROR);
            ASSERT_EQ(movie->advance(1.0f, 1, true), PE_NO_ERROR);

            PRendering::PRenderer& r = *renderer;
            ASSERT_EQ(r.setColorTarget(&target.binding, 0), PE_NO_ERROR);
            // ARGB 0xFF0000FF is opaque blue, so every pixel outside the movie's quarter stays
            // 0x0000FF.
            ASSERT_EQ(r.setClearColorARGB(0xFF0000FF), PE_NO_ERROR);
            ASSERT_EQ(r.beginScene(Plinth::PRendering::CLEAR_COLOR), PE_NO_ERROR);
            // render queues the movie's capture on the renderer and records which renderer it
            // used, as getRenderer shows.
            ASSERT_EQ(movie->render(&r), PE_NO_ERROR);
            EXPECT_EQ(movie->getRenderer(), &r);
            ASSERT_EQ(r.endScene(), PE_NO_ERROR);
            ASSERT_EQ(r.setColorTarget(nullptr, 0), PE_NO_ERROR);
            // The draw runs on the render thread only after submit; the colour target is unbound
            // before that.
            ASSERT_EQ(r.submit(), PE_NO_ERROR);
            // The destructor waits for the draw before the movie goes.
            Destroy(movie);

            // The lock is held for the readback so the test's GL calls on this thread go to the
            // render context.
            PRendering::PRenderContextLock lock;
            std::vector<uint8_t> data(64 * 64 * 4);
            glBindTexture(GL_TEXTURE_2D, target.texture.getGLName(0));
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            // Packs a texel's red, green and blue as 0xRRGGBB, dropping alpha, so red reads
            // 0xFF0000 and blue 0x0000FF.
            auto texel = [&](int x, int glRow)
            {
                const uint8_t* p = &data[(size_t(glRow) * 64 + x) * 4];
                return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            };
            // GL counts rows from the bottom: the movie's top-left quarter is
            // rows 32 to 63.
            EXPECT_EQ(texel(0, 63), 0xFF0000u);
            // Pixel (31,32) is the inside corner of the red quarter; (32,32) is one column to its
            // right and (0,31) one row below it, both blue.
            EXPECT_EQ(texel(31, 32), 0xFF0000u);
            EXPECT_EQ(texel(32, 32), 0x0000FFu);
            EXPECT_EQ(texel(0, 31), 0x0000FFu);
            // None of the readback calls left a GL error behind.
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        });
}

}  // namespace
