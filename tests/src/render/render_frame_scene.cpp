/*
 * Implements WorldFrameScene. The constructor registers the game's scene pass types before the
 * engine member is built. start() then brings up the render thread, the renderer on aligned ring
 * memory, the shaders, the quad, the assets, the layers, the render-to-texture context and the
 * camera, stopping at the first failure with a message in m_error. A frame runs update,
 * recordPicture, recordCopy and sync in that order. The middle steps only record commands, so a
 * WindowPixels is filled only once sync has returned. Flags set as steps succeed let the
 * destructor skip shutting down what never started.
 */
#include "render/render_frame_scene.h"

#include <GL/gl.h>

#include <cstring>

#include "PlinthError.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThread.h"
#include "sprite/PlinthUtilitySprite.h"
#include "src/game/game_render_pass.h"
#include "support/ProgramsReady.h"

namespace OrevaultTest
{

using Plinth::PE_NO_ERROR;
using Plinth::PRendering::PRenderCallArguments;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderThread;

namespace
{

// The game's clear colour of the picture while the world is drawn.
constexpr uint32_t kWorldClearColor = 0xFF727A6E;

// Written into the extra bytes that recordFunctionCall hands back. ReadWindow gets it again
// through the call's m_user when the render thread plays the call, so the WindowPixels it points
// at must outlive that moment.
struct WindowRead
{
    WindowPixels* pixels;
};

// Runs on the render thread. It sizes the vector to width times height zeroed words (1280 x 720
// gives 921600), then reads the framebuffer into it. glReadPixels puts the bottom row first, which
// is why WindowPixels::at flips y. The size_t casts keep the product from overflowing int.
void ReadWindow(PRenderCallArguments* arguments)
{
    const auto* read = reinterpret_cast<const WindowRead*>(arguments->m_user);
    WindowPixels& window = *read->pixels;
    window.pixels.assign(size_t(window.width) * size_t(window.height), 0);
    glReadPixels(0, 0, window.width, window.height, GL_RGBA, GL_UNSIGNED_BYTE,
                 window.pixels.data());
}

// Recorded instead of a read when no pixels are wanted, so the render thread still blocks until GL
// has finished the frame's drawing before the flip.
void FinishGL(PRenderCallArguments*)
{
    glFinish();
}

}  // namespace

// Members initialise in declaration order, and m_passTypesRegistered comes before m_engine. The
// comma expression therefore runs registerScenePassTypes before the engine starts.
WorldFrameScene::WorldFrameScene(int windowWidth, int windowHeight)
    : m_width(windowWidth),
      m_height(windowHeight),
      m_passTypesRegistered((game::registerScenePassTypes(), true)),
      m_engine(windowWidth, windowHeight)
{
    // TileMap's own reset, reached through the pointer, not unique_ptr::reset; it leaves the map
    // empty before anything draws.
    m_tileMap->reset();
    start();
}

// Each step returns on failure with m_error set, so later objects stay unstarted and their flags
// stay false.
void WorldFrameScene::start()
{
    if (!m_engine.error().empty())
    {
        m_error = "the engine did not start: " + m_engine.error();
        return;
    }
    m_folder = std::make_unique<ContentFolder>();
    if (PRenderThread::getInstance().initialize() != PE_NO_ERROR)
    {
        m_error = "the render thread did not start";
        return;
    }
    m_renderThread = true;
    using Plinth::PRendering::kApplicationCaptureBytes;
    using Plinth::PRendering::kApplicationCommandBytes;
    // Sixteen spare bytes so that rounding the start up to a 16-byte boundary still leaves the
    // full ring size.
    m_ringMemory.resize(Plinth::PRendering::PRendererBase::GetRingMemorySize(
                            kApplicationCaptureBytes, kApplicationCommandBytes) +
                        16);
    // Rounds up to 16: an address ending 0x1003 plus 15 is 0x1012, masked to 0x1010, using 13 of
    // the spare bytes.
    void* aligned = reinterpret_cast<void*>(
        (reinterpret_cast<uintptr_t>(m_ringMemory.data()) + 15) & ~uintptr_t(15));
    if (m_renderer.initialize(aligned, kApplicationCaptureBytes, kApplicationCommandBytes) !=
        PE_NO_ERROR)
    {
        m_error = "the renderer did not start: " + std::string(Plinth::PError::GetLastError());
        return;
    }
    // From here on the destructor must flush and terminate the renderer.
    m_rendererStarted = true;

    if (m_shaders.initialize() != PE_NO_ERROR)
    {
        m_error = "the shader assets did not load: " + std::string(Plinth::PError::GetLastError());
        return;
    }
    m_shadersLoaded = true;
    m_quad = Plinth::PSprite::PUtilitySprite::GetInstance()->createQuadMesh();
    if (m_quad == nullptr)
    {
        m_error = "the sprite module built no quad";
        return;
    }
    if (m_assets.initialize(m_quad, m_shaders.spriteEffect) != PE_NO_ERROR)
    {
        m_error = "the game assets did not load: " + std::string(Plinth::PError::GetLastError());
        return;
    }
    m_assetsLoaded = true;
    if (m_backgrounds.initialize(m_assets) != PE_NO_ERROR ||
        m_radar.initialize(m_assets) != PE_NO_ERROR)
    {
        m_error = "the layers did not start: " + std::string(Plinth::PError::GetLastError());
        return;
    }
    // Created only here; the destructor's reset is harmless when start stopped earlier and left it
    // null.
    m_context = std::make_unique<game::RenderToTextureContext>();
    if (m_context->initializeMaterialParams(kPictureWidth, kPictureHeight,
                                            m_shaders.viewportEffect) != PE_NO_ERROR)
    {
        m_error = "the render-to-texture context did not start: " +
                  std::string(Plinth::PError::GetLastError());
        return;
    }
    // The application's camera: the picture's 1920 x 1080 pixels around the
    // controller's position.
    m_camera.m_height = 0.5f * float(kPictureHeight);
    // 1920 / 1080 is about 1.778, and the line above makes the view 540 units high, half the
    // picture's height.
    m_camera.m_aspect = float(kPictureWidth) / float(kPictureHeight);
    m_camera.updateProjectionMatrix();
    // The last step, so a failed bind only records the message.
    if (m_cameraController.bind(&m_camera) != PE_NO_ERROR)
    {
        m_error = "the camera controller did not bind";
    }
}

// Flushes first so the render thread has played every recorded command before the objects those
// commands use are released.
WorldFrameScene::~WorldFrameScene()
{
    if (m_rendererStarted)
    {
        m_renderer.flushAndSyncRenderThread();
    }
    m_cameraController.unbind();
    {
        // Releases the GPU-side objects while a PRenderContextLock is held, roughly in the reverse
        // of the order start created them.
        PRenderContextLock lock;
        m_context.reset();
        m_backgrounds.shutdown();
        m_radar.shutdown();
        if (m_assetsLoaded)
        {
            m_assets.shutdown();
        }
        if (m_shadersLoaded)
        {
            m_shaders.shutdown();
        }
    }
    // Renderer before render thread, and the content folder last, mirroring start.
    if (m_rendererStarted)
    {
        m_renderer.terminate();
    }
    if (m_renderThread)
    {
        PRenderThread::getInstance().terminate();
    }
    m_folder.reset();
}

game::LetterboxRectangle WorldFrameScene::letterbox() const
{
    return game::computeLetterbox(uint32_t(m_width), uint32_t(m_height), 1.0f);
}

// The world is y up but the layers take a y-down top-left corner. A camera at (960, -540), if
// clamping keeps it, gives left 0 and top 540 - 540 = 0. The radar updates only when the
// backgrounds succeeded.
Plinth::PResult WorldFrameScene::update(float cameraX, float cameraY, float dt)
{
    const game::CameraPosition camera =
        game::clampCamera({cameraX, cameraY, 0.0f}, float(kPictureWidth), float(kPictureHeight));
    m_cameraController.setPosition(Vectormath::Scalar::Aos::Vector3(camera.x, camera.y, 0.0f));
    m_camera.updateViewMatrices();
    // The picture's top-left corner in world pixels, y down.
    const float left = camera.x - 0.5f * float(kPictureWidth);
    const float top = -camera.y - 0.5f * float(kPictureHeight);
    Plinth::PResult result = m_backgrounds.update(dt, *m_tileMap, left, top);
    if (result == PE_NO_ERROR)
    {
        result = m_radar.update(dt, *m_tileMap, m_players, left, top);
    }
    return result;
}

Plinth::PResult WorldFrameScene::recordPicture()
{
    Plinth::PResult result = m_context->beginRenderToTexture(m_renderer);
    if (result == PE_NO_ERROR)
    {
        // As the application records it; the scene's begin on the bound
        // target makes the viewport the whole target.
        result = m_renderer.setViewport(1000, 500, int32_t(kPictureWidth), int32_t(kPictureHeight));
    }
    // Called even after a failure above, but beginScene and the draws after it are skipped then.
    m_renderer.setCamera(&m_camera);
    if (result == PE_NO_ERROR)
    {
        result = m_renderer.setClearColorARGBIndexed(kWorldClearColor, 0);
    }
    if (result == PE_NO_ERROR)
    {
        result = m_renderer.beginScene(Plinth::PRendering::CLEAR_COLOR_AND_DEPTH);
    }
    if (result == PE_NO_ERROR)
    {
        result = game::selectScenePass(m_renderer, game::kOpaquePass);
    }
    // The world's layers under where the movie draws, the radar over it.
    if (result == PE_NO_ERROR)
    {
        result = m_backgrounds.render(m_renderer);
    }
    if (result == PE_NO_ERROR)
    {
        result = m_radar.draw(m_renderer);
    }
    if (result == PE_NO_ERROR)
    {
        result = m_renderer.endScene();
    }
    return result;
}

// Records the letterboxed copy of the picture into the back buffer, then either the read or a
// glFinish, then the flip and the submit, stopping at the first failure.
Plinth::PResult WorldFrameScene::recordCopy(WindowPixels* pixels)
{
    const game::LetterboxRectangle box = letterbox();
    Plinth::PResult result =
        m_context->renderToBackBuffer(box.x, box.y, box.width, box.height, m_renderer);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    if (pixels != nullptr)
    {
        // Set now because ReadWindow sizes the vector from these when it plays later.
        pixels->width = m_width;
        pixels->height = m_height;
        void* extra = nullptr;
        // Reserves room for a WindowRead beside the recorded call and returns its address in
        // extra.
        result = m_renderer.recordFunctionCall(&ReadWindow, sizeof(WindowRead), &extra);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        const WindowRead read{pixels};
        std::memcpy(extra, &read, sizeof(read));
    }
    else
    {
        result = m_renderer.recordFunctionCall(&FinishGL, 0, nullptr);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    result = m_renderer.flip();
    // Submits only when the flip succeeded.
    return result == PE_NO_ERROR ? m_renderer.submit() : result;
}

Plinth::PResult WorldFrameScene::sync()
{
    return m_renderer.flushAndSyncRenderThread();
}

// window is local, yet recordCopy stores its address in the recorded read. The sync before
// returning is what guarantees ReadWindow has filled it. On any failure the pixels come back
// empty.
WindowPixels WorldFrameScene::drawFrame(float cameraX, float cameraY, float dt)
{
    WindowPixels window;
    Plinth::PResult result = update(cameraX, cameraY, dt);
    if (result == PE_NO_ERROR)
    {
        result = recordPicture();
    }
    if (result == PE_NO_ERROR)
    {
        result = recordCopy(&window);
    }
    if (result == PE_NO_ERROR)
    {
        result = sync();
    }
    if (result != PE_NO_ERROR)
    {
        m_error = "the frame failed: " + std::string(Plinth::PError::GetLastError());
        return WindowPixels{};
    }
    return window;
}

testing::AssertionResult WorldFrameScene::drawUntilProgramsMade()
{
    // Each attempt draws at the origin with no time passing, and counts as drawn when the pixels
    // are not empty.
    return PlinthTest::DrawUntilProgramsMade(
        [this] { return !drawFrame(0.0f, 0.0f, 0.0f).pixels.empty(); },
        PlinthTest::VariantBindings({m_shaders.spriteEffect, m_shaders.viewportEffect}),
        PlinthTest::ProgramsDrawn::Picked);
}

}  // namespace OrevaultTest
