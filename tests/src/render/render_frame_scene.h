// A whole game frame on the software renderer, for the world's drawing tests
// and benchmarks: the engine started on an offscreen window of a given size,
// the render thread and a renderer with the application's rings, the sample
// content's effect and sprite clusters, the world's layers and the radar over
// a tile map, and the 1920 x 1080 render-to-texture context. A frame is drawn as
// the game draws one in play, less the game movie's own drawing: the layers
// and the radar updated for the camera, drawn into the picture, and the
// picture copied letterboxed into the window, whose pixels can be read back.
// Main thread only; one scene at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthWorldMatrixFlyController.h"
#include "PlinthResult.h"
#include "assets/assets_test_support.h"
#include "rendering/PlinthRenderer.h"
#include "src/assets/assets_sets.h"
#include "src/game/game_frame.h"
#include "src/game/game_render_to_texture_context.h"
#include "src/render/render_backgrounds.h"
#include "src/render/render_radar.h"
#include "src/world/world_tile_map.h"

namespace OrevaultTest
{

// A window's pixels: bottom row first, RGBA bytes read as a little-endian
// word.
struct WindowPixels
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    // y counts from the window's top.
    uint32_t at(int x, int y) const
    {
        return pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)];
    }
};

class WorldFrameScene
{
public:
    // The picture the game draws.
    static constexpr uint32_t kPictureWidth = 1920;
    static constexpr uint32_t kPictureHeight = 1080;

    // Starts everything on a window of width x height pixels; error() says
    // what failed. The tile map starts empty (all sky).
    WorldFrameScene(int windowWidth, int windowHeight);
    ~WorldFrameScene();
    WorldFrameScene(const WorldFrameScene&) = delete;
    WorldFrameScene& operator=(const WorldFrameScene&) = delete;

    const std::string& error() const { return m_error; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    world::TileMap& tileMap() { return *m_tileMap; }
    // What the radar shows; the mini-map starts hidden.
    render::RadarPlayers& radarPlayers() { return m_players; }
    render::BackgroundAssetsManager& backgrounds() { return m_backgrounds; }
    Plinth::PRendering::PRenderer& renderer() { return m_renderer; }
    game::RenderToTextureContext& context() { return *m_context; }
    // Where the picture lies in the window.
    game::LetterboxRectangle letterbox() const;

    // Moves the camera (the picture's centre in world pixels, y up, clamped
    // to the world as the game clamps it) and updates the layers and the
    // radar by dt seconds. The first failure.
    Plinth::PResult update(float cameraX, float cameraY, float dt);
    // Records the picture: the world's layers, then the radar, over the
    // game's clear colour. The first failure.
    Plinth::PResult recordPicture();
    // Records the letterboxed copy into the window, then a read of the
    // window into pixels (when not null, filled once played) or a glFinish,
    // flips and submits. The first failure.
    Plinth::PResult recordCopy(WindowPixels* pixels);
    // Returns once the render thread has played everything recorded.
    Plinth::PResult sync();

    // update, recordPicture, recordCopy and sync; the window's pixels, or
    // none when a step failed (error() then says which).
    WindowPixels drawFrame(float cameraX, float cameraY, float dt);
    // Frames at the world's start until the programs of the game's effects
    // that they draw with are made: on a loaded machine they may still be
    // compiling when a first frame is played. The frames a test looks at
    // come after.
    testing::AssertionResult drawUntilProgramsMade();

private:
    void start();

    int m_width;
    int m_height;
    std::string m_error;
    // The game's own scene render pass types, registered before the engine
    // starts as the game's entry point registers them.
    bool m_passTypesRegistered;
    EngineOnGL m_engine;
    std::unique_ptr<ContentFolder> m_folder;
    std::vector<uint8_t> m_ringMemory;
    Plinth::PRendering::PRenderer m_renderer;
    bool m_renderThread = false;
    bool m_rendererStarted = false;
    assets::Shaders m_shaders;
    bool m_shadersLoaded = false;
    Plinth::PGeometry::PMesh* m_quad = nullptr;
    assets::Game m_assets;
    bool m_assetsLoaded = false;
    std::unique_ptr<world::TileMap> m_tileMap = std::make_unique<world::TileMap>();
    render::BackgroundAssetsManager m_backgrounds;
    render::RadarRenderer m_radar;
    render::RadarPlayers m_players;
    std::unique_ptr<game::RenderToTextureContext> m_context;
    Plinth::PCameraOrthographic m_camera;
    Plinth::PWorldMatrixFlyController m_cameraController;
};

}  // namespace OrevaultTest
