// The game's one application object: it owns everything that lives for the
// whole run (the Flash system and movie player, the title, the game state and
// session, the loading screen, the asset sets, the 1920 x 1080 picture and the
// camera) and, inside animate, moves between five states: start, title,
// loading game, game and return to menu. The game's rules and interface live
// in the movies; this object loads, advances, draws and unloads them and acts
// on their commands. Main thread only.
#pragma once

#include <cstdint>
#include <new>

#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthWorldMatrixFlyController.h"
#include "PlinthMemory.h"
#include "framework/PlinthFrameworkApplication.h"
#include "scaleform/PlinthScaleformAudio.h"
#include "src/assets/assets_sets.h"
#include "src/flash/flash_player.h"
#include "src/flash/flash_system.h"
#include "src/game/game_loading.h"
#include "src/game/game_render_to_texture_context.h"
#include "src/game/game_settings.h"
#include "src/game/game_state.h"
#include "src/game/game_title.h"

namespace game
{

class GameApplication : public Plinth::PFramework::PApplication
{
public:
    enum State : int32_t
    {
        kStateStart = 0,
        kStateTitle = 1,
        kStateLoadingGame = 2,
        kStateGame = 3,
        kStateReturnToMenu = 4,
    };
    // Frames the return to the menu waits before the title loads again.
    static constexpr int32_t kReturnToMenuFrames = 60;

    // Sets the window title "Orevault".
    GameApplication();
    ~GameApplication() override;

    // The object holds the world's tile grids for the whole run: a long-lived
    // region of its own. Without memory for it, creation fails as any
    // other new does.
    static void* operator new(size_t size)
    {
        void* block = Plinth::AllocateLongLived(size, alignof(GameApplication));
        if (block == nullptr)
        {
            throw std::bad_alloc();
        }
        return block;
    }
    static void operator delete(void* block) noexcept { Plinth::Free(block); }

    Plinth::PResult prePlinthInit() override;
    Plinth::PResult initApplication(char** arguments, int32_t count) override;
    Plinth::PResult initScene() override;
    Plinth::PResult animate() override;
    Plinth::PResult exitScene() override;
    Plinth::PResult exitApplication() override;
    Plinth::PResult processInput() override;
    Plinth::PResult render() override;
    Plinth::PResult resize() override;
    void onBackgroundMusicStarted() override;
    void onBackgroundMusicStopped() override;
    void onFocusGained() override;
    void onFocusLost() override;

    State getState() const { return state; }
    bool hasFocus() const { return focus; }
    // Whether a slot ended the run with an error; the entry point's exit
    // code says so.
    bool hasFailed() const { return failed; }
    const GameSettings& getSettings() const { return settings; }

private:
    Plinth::PResult start();
    Plinth::PResult loadTitle(bool playCredits, bool skipWarnings);
    Plinth::PResult loadGame();
    Plinth::PResult updateLoadGame(float timeStep);
    Plinth::PResult updateTitle(float timeStep);
    Plinth::PResult updateGame(float timeStep);
    void requestReturnToMenu();
    // The movie's culture code and the application delegate after a load.
    void setCultureCode();
    void invokeDelegate(const char* method);
    // Half-height 540 and aspect 16:9, the projection rebuilt after each.
    void resetCamera();
    void moveCamera(float x, float y);
    // Remembers a failing slot's code for the exit code.
    Plinth::PResult noteResult(Plinth::PResult result);

    GameSettings settings;
    Plinth::PGeometry::PMesh* quadMesh = nullptr;
    RenderToTextureContext renderToTexture;
    Plinth::PCameraOrthographic camera;
    Plinth::PWorldMatrixFlyController cameraController;
    Plinth::PScaleform::PScaleformAudioFmod flashAudio;
    FlashSystem flashSystem;
    FlashPlayer flashPlayer;
    FlashValue applicationDelegate;
    assets::Loading loadingAssets;
    assets::Shaders shaderAssets;
    assets::Game gameAssets;
    GameSession session;
    GameLoading loading;
    GameState gameState;
    GameTitle title;
    State state = kStateStart;
    bool focus = true;
    bool failed = false;
    int32_t returnToMenuCounter = 0;
};

}  // namespace game
