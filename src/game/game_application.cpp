/*
 * Runs the game inside the framework's application slots. prePlinthInit turns the settings file
 * into window size, multisampling, full screen and culture code. initApplication and initScene
 * build the audio, the shared quad mesh, the shaders, the loading assets, the picture-sized render
 * target and the camera. animate then drives the state machine once per frame. The title and game
 * movies take turns in the one FlashPlayer: each load sets the culture code, advances zero seconds
 * and fetches _global.appDelegate, and invokeDelegate calls that delegate on focus and music
 * events. exitScene and exitApplication tear down in roughly the reverse order, and every slot's
 * failure is latched by noteResult.
 */
#include "src/game/game_application.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstring>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "audio/PlinthAudioInterfaceFMOD.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderer.h"
#include "sprite/PlinthUtilitySprite.h"
#include "src/game/game_frame.h"
#include "src/game/game_platform_culture.h"
#include "src/game/game_render_pass.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/savesystem/savesystem_save_system.h"

namespace game
{

namespace
{

// The unit name under which fail reports its errors.
constexpr const char* kUnit = "src\\game\\game_application";
constexpr const char* kTitleMovie = "assets/swf/title.swf";
constexpr const char* kGameMovie = "assets/swf/orevault1080p_60fps.swf";
// The camera's aspect, set both in resetCamera and in the start state's render.
constexpr float kAspect = 16.0f / 9.0f;

// The picture in whole pixels: the render-to-texture target, the movie's
// viewport and stage.
constexpr int32_t kPicturePixelsWide = int32_t(kPictureWidth);
constexpr int32_t kPicturePixelsHigh = int32_t(kPictureHeight);

// The Flash system, the player and the title movie start on the third frame.
constexpr uint32_t kStartFrame = 3;

// The viewport recorded before each frame's scene; a scene begun on the bound
// target replaces it with the whole target.
constexpr int32_t kFrameViewportLeft = 1000;
constexpr int32_t kFrameViewportTop = 500;

// The culture code both movies receive as _global.cultureCode.
char s_cultureCode[32] = "en";

// A failed step: the progress log's error line (the prefix and the engine's
// last error), then the report under the operation's name.
Plinth::PResult fail(Plinth::PResult result, const char* prefix, const char* function,
                     const char* message)
{
    // Logs the line first and reports it second, then hands back the same code, so callers can
    // write return fail(...) in one step.
    LOG(ERROR) << prefix << Plinth::PError::GetLastError();
    PLINTH_REPORT_ERROR(kUnit, function, "%s", message);
    return result;
}

// Given to GameCharacters as its progress log writer in initApplication and taken back in
// exitApplication. Error lines go to the error log and all other lines to the info log.
void writeProgress(bool error, const char* line)
{
    if (error)
    {
        LOG(ERROR) << line;
    }
    else
    {
        LOG(INFO) << line;
    }
}

// The shared quad mesh is created through this singleton in initApplication and released through
// it in exitApplication.
Plinth::PSprite::PUtilitySprite& spriteModule()
{
    return *Plinth::PSprite::PUtilitySprite::GetInstance();
}

}  // namespace

GameApplication::GameApplication()
{
    // Starts focused, so time steps are not zeroed before the first focus event arrives.
    focus = true;
    setTitle("Orevault");
}

GameApplication::~GameApplication() = default;

Plinth::PResult GameApplication::prePlinthInit()
{
    // The framework's own classes are declared first: the input mapper and
    // its sources are reflected classes.
    PApplication::prePlinthInit();

    // The settings start from their default values each time before the file is read into them.
    settings = GameSettings{};
    readGameSettings(settings);
    reportImpossibleWindowSize(settings, Plinth::PFramework::kLargestWindowSide);
    Plinth::PFramework::PWindowSettings& window = getWindowSettings();
    // A size the file leaves unset (0, the default) or gives as a negative
    // number would make a window of no pixels: the framework's size stays.
    if (settings.width > 0 && settings.height > 0)
    {
        window.m_width = static_cast<uint32_t>(settings.width);
        window.m_height = static_cast<uint32_t>(settings.height);
    }
    // Only a value of 0 turns multisampling off; any other value keeps the framework's sample
    // count.
    if (settings.antialiasing == 0)
    {
        window.m_multisampleCount = 0;
    }
    // Any nonzero value means full screen.
    window.m_fullScreen = settings.fullscreen != 0;

    // Copied into a static buffer, so the pointer given to the platform utility and to
    // setCultureCode stays valid for the whole run. A longer code is cut to 31 characters.
    std::snprintf(s_cultureCode, sizeof(s_cultureCode), "%s", settings.cultureCode);
    platform::windows::registerPlatformUtility().setCultureCode(s_cultureCode);
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::initApplication(char**, int32_t)
{
    // Installed before GameCharacters::initialize at the end of this method, so that its progress
    // lines are logged.
    GameCharacters::setProgressLogWriter(&writeProgress);

    LOG(INFO) << "Intializing Plinth audio interface";
    Plinth::PAudio::PAudioInterface::getInstance().initialize(
        Plinth::PAudio::PAudioMemoryCallbacks{}, nullptr);
    LOG(INFO) << "Initializing FMOD audio.";
    flashAudio.initialize();

    {
        Plinth::PRendering::PRenderContextLock lock;
        // The mesh is created while the render context lock is held. The loading assets now and
        // the game assets later both draw with it.
        quadMesh = spriteModule().createQuadMesh();
    }

    // The shaders come first because the loading assets take shaderAssets.spriteEffect.
    Plinth::PResult result = shaderAssets.initialize();
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(result);
    }
    result = loadingAssets.initialize(quadMesh, shaderAssets.spriteEffect);
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(result);
    }
    return noteResult(static_cast<Plinth::PResult>(GameCharacters::initialize()));
}

Plinth::PResult GameApplication::initScene()
{
    constexpr const char* kFunction = "GameApplication::initScene";
    Plinth::PResult result;
    {
        Plinth::PRendering::PRenderContextLock lock;
        // The target is built with the viewport effect from the shaders, so exitScene releases it
        // before exitApplication frees the shaders.
        result = renderToTexture.initializeMaterialParams(kPicturePixelsWide, kPicturePixelsHigh,
                                                          shaderAssets.viewportEffect);
    }
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(
            fail(result, "An error occurred initializing render to texture context: ", kFunction,
                 "An error occurred initializing render to texture context"));
    }

    // The camera gets its half-height and aspect before the controller is bound to it.
    resetCamera();

    LOG(INFO) << "Initializing camera controller.";
    result = cameraController.bind(&camera);
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(fail(result, "An error occurred initializing camera controller: ",
                               kFunction, "An error occurred initializing camera controller"));
    }

    {
        Plinth::PRendering::PRenderContextLock lock;
        result = loading.initialize(loadingAssets);
    }
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(fail(result, "An error occurred initializing game loading state: ",
                               kFunction, "An error occurred initializing game loading state"));
    }
    // From here on, animate waits in the start state until the third frame, and render draws the
    // loading screen in the meantime.
    state = kStateStart;
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::animate()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // A long frame is cut down: a 0.5 s step reaches the states as about 0.0333 s.
    const float timeStep = clampTimeStep(getTimeStep());
    Plinth::PResult result = Plinth::PE_NO_ERROR;
    switch (state)
    {
        case kStateStart:
            result = start();
            break;
        case kStateTitle:
            result = updateTitle(timeStep);
            break;
        case kStateLoadingGame:
            result = updateLoadGame(timeStep);
            break;
        case kStateGame:
            result = updateGame(timeStep);
            break;
        case kStateReturnToMenu:
        {
            const int32_t counter = returnToMenuCounter;
            // Counts down from kReturnToMenuFrames. With 60, the frames read 60, 59, ... 0, so the
            // title loads on the 61st frame spent in this state.
            returnToMenuCounter = counter - 1;
            if (counter == 0)
            {
                // The flags come from the shared state, which the game movie filled in before
                // asking for the main menu.
                result = loadTitle(gameState.sharedState.playCredits,
                                   gameState.sharedState.skipWarnings);
            }
            break;
        }
    }
    if (result != Plinth::PE_NO_ERROR)
    {
        // The state handlers leave latching the failure to this point.
        return noteResult(result);
    }
    // A game movie's save that ends after the game was left (a save and a
    // return to the title in one frame) is finished here: its callback's
    // movie is gone, and the save system must not stay busy, which would
    // hold up quitting for good.
    if (!gameState.sharedState.isLinked())
    {
        FlashSharedState::RunCompletions();
    }
    const savesystem::win32::SaveSystem* saveSystem = savesystem::win32::getSaveSystem();
    // Re-evaluated every frame: quitting is allowed only while there is no save system or while it
    // is idle.
    setExitAllowed(saveSystem == nullptr || saveSystem->isIdle());
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::start()
{
    // Frames 0 to 2 only show the loading screen.
    if (getFrameCount() < kStartFrame)
    {
        return Plinth::PE_NO_ERROR;
    }
    constexpr const char* kFunction = "GameApplication::start";
    LOG(INFO) << "Initializing flash system.";
    // The order matters: the player is built from the system, and its viewport and stage are set
    // before any movie loads.
    Plinth::PResult result = flashSystem.initialize();
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to initialize flash system with error: ", kFunction,
                    "Failed to initialize flash system");
    }
    LOG(INFO) << "Initializing flash player.";
    result = flashPlayer.initialize(flashSystem);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to initialize flash player with error: ", kFunction,
                    "Failed to initialize flash player");
    }
    LOG(INFO) << "Setting flash player viewport.";
    result = flashPlayer.setViewport(0, 0, kPicturePixelsWide, kPicturePixelsHigh,
                                     kPicturePixelsWide, kPicturePixelsHigh);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to set flash viewport with error: ", kFunction,
                    "Failed to set flash viewport");
    }
    LOG(INFO) << "Loading title.";
    result = loadTitle(false, false);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to load title with error: ", kFunction, "Failed to load title");
    }
    return Plinth::PE_NO_ERROR;
}

void GameApplication::setCultureCode()
{
    // Does nothing when no movie is loaded.
    if (Scaleform::GFx::Movie* movie = flashPlayer.getMovie())
    {
        movie->SetVariable("_global.cultureCode", FlashValue(s_cultureCode),
                           Scaleform::GFx::Movie::SV_Normal);
    }
}

Plinth::PResult GameApplication::loadTitle(bool playCredits, bool skipWarnings)
{
    constexpr const char* kFunction = "GameApplication::loadTitle";
    // The title is drawn with the camera at the origin.
    moveCamera(0.0f, 0.0f);

    LOG(INFO) << "Loading title.";
    Plinth::PResult result = flashPlayer.loadMovie(kTitleMovie);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to load title with error: ", kFunction, "Failed to load title");
    }
    setCultureCode();

    LOG(INFO) << "Pre-initializing title";
    // The movie is advanced by zero seconds before its delegate is read and before the title is
    // handed the movie.
    result = flashPlayer.advance(0.0f);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed pre-initialize title with error: ", kFunction,
                    "Failed pre-initialize title");
    }
    // The previous movie's delegate is dropped before the new one is read.
    applicationDelegate.SetUndefined();
    flashPlayer.getMovie()->GetVariable(&applicationDelegate, "_global.appDelegate");

    LOG(INFO) << "Initializing title";
    result = title.initialize(flashPlayer.getMovie(), &gameState, *getInputMapper(), playCredits,
                              skipWarnings);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to initialize title with error: ", kFunction,
                    "Failed to initialize title");
    }
    state = kStateTitle;
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::updateTitle(float timeStep)
{
    // An unfocused window freezes the title by feeding it zero time.
    if (!focus)
    {
        timeStep = 0.0f;
    }
    Plinth::PResult result = title.update(timeStep, flashPlayer, true);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    // Waits until the title reports it has finished and its countdown has run out.
    if (!title.finished || title.countdown != 0)
    {
        return Plinth::PE_NO_ERROR;
    }

    LOG(INFO) << "Releasing flash application delegate.";
    applicationDelegate.SetUndefined();
    // The command is read before the title shuts down and its movie is freed.
    const int32_t command = title.command;
    {
        Plinth::PRendering::PRenderContextLock lock;
        LOG(INFO) << "Shutting down title.";
        title.shutdown();
    }
    LOG(INFO) << "Unloading title.";
    flashPlayer.freeMovie();

    if (command == GameTitle::kCommandQuit)
    {
        LOG(INFO) << "Requesting quit.";
        setExitRequested(true);
    }
    else if (command == GameTitle::kCommandStartGame)
    {
        return loadGame();
    }
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::loadGame()
{
    constexpr const char* kFunction = "GameApplication::loadGame";
    LOG(INFO) << "Loading game.";
    Plinth::PResult result = flashPlayer.loadMovie(kGameMovie);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to load game with error: ", kFunction, "Failed to load game");
    }
    // Set before the zero-second advance, so the movie's first frame can see it.
    flashPlayer.getMovie()->SetVariable("gameWrapperPresent", FlashValue(true),
                                        Scaleform::GFx::Movie::SV_Normal);
    setCultureCode();

    LOG(INFO) << "Pre-initializing game.";
    result = flashPlayer.advance(0.0f);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to pre-initializing game with error: ", kFunction,
                    "Failed to pre-initialize game");
    }
    applicationDelegate.SetUndefined();
    flashPlayer.getMovie()->GetVariable(&applicationDelegate, "_global.appDelegate");
    // The next animate builds the game assets in updateLoadGame.
    state = kStateLoadingGame;
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::updateLoadGame(float timeStep)
{
    constexpr const char* kFunction = "GameApplication::updateLoadGame";
    Plinth::PResult result;
    {
        Plinth::PRendering::PRenderContextLock lock;
        // All of the loading happens in a single frame: first the assets, then the game state
        // sized to the picture around the loaded movie, then the session bound to that state.
        result = gameAssets.initialize(quadMesh, shaderAssets.spriteEffect);
    }
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }

    LOG(INFO) << "Intializing game state";
    {
        Plinth::PRendering::PRenderContextLock lock;
        result =
            gameState.initialize(gameAssets, kPictureWidth, kPictureHeight, flashPlayer.getMovie());
    }
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to initialize game state with error: ", kFunction,
                    "Failed to initialize game state");
    }

    LOG(INFO) << "Intializing game";
    result = session.initialize(&gameState);
    if (result != Plinth::PE_NO_ERROR)
    {
        return fail(result, "Failed to initialize game with error: ", kFunction,
                    "Failed to initialize game");
    }
    state = kStateGame;
    // The first game update runs in the same frame the loading finishes. Its result is not
    // returned.
    updateGame(timeStep);
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::updateGame(float timeStep)
{
    if (!focus)
    {
        timeStep = 0.0f;
    }
    // The session advances the game movie itself through the player it is given.
    Plinth::PResult result = session.update(timeStep, flashPlayer);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    for (uint32_t player = 0; player < FlashSharedState::kPlayerCount; ++player)
    {
        // Each player's queue is drained until kNoAchievement. Unlocks are only printed.
        for (uint32_t achievement = session.popAchievement(player);
             achievement != GameSession::kNoAchievement;
             achievement = session.popAchievement(player))
        {
            Plinth::Print(Plinth::PRINT_INFORMATION, "Unlocking achievement %u for player %u\n.",
                          achievement, player);
        }
    }
    // Frames after a quit from the game (the session let go of its state)
    // wait for the saves; there is nothing left to finish.
    if (!session.finished || session.countdown != 0 || !session.isBound())
    {
        return Plinth::PE_NO_ERROR;
    }

    LOG(INFO) << "Releasing flash application delegate.";
    applicationDelegate.SetUndefined();
    // The game movie's command is copied before the shared state shuts down.
    const int32_t command = gameState.sharedState.command;
    {
        Plinth::PRendering::PRenderContextLock lock;
        LOG(INFO) << "Shutting down game";
        // The session shuts down before the game state it is bound to, and the assets shut down
        // last.
        session.shutdown();
        LOG(INFO) << "Shutting down game state";
        gameState.shutdown();
        gameAssets.shutdown();
    }
    LOG(INFO) << "Unloading game.";
    flashPlayer.freeMovie();

    // Main menu gives kReturnToMenuFrames black frames and then the title.
    if (command == FlashSharedState::kCommandQuit)
    {
        LOG(INFO) << "Requesting quit.";
        setExitRequested(true);
    }
    else if (command == FlashSharedState::kCommandMainMenu)
    {
        // Any other command leaves the state as it is.
        requestReturnToMenu();
    }
    return Plinth::PE_NO_ERROR;
}

void GameApplication::requestReturnToMenu()
{
    LOG(INFO) << "Requesting return to main menu.";
    returnToMenuCounter = kReturnToMenuFrames;
    state = kStateReturnToMenu;
}

Plinth::PResult GameApplication::processInput()
{
    PLINTH_ASSERT_MAIN_THREAD();
    Plinth::PResult result = Plinth::PE_NO_ERROR;
    // Input is routed only in the title and in a bound game. In the start, loading and
    // return-to-menu states it is dropped.
    if (state == kStateTitle)
    {
        result = title.input(*getInputMapper(), flashPlayer);
    }
    else if (state == kStateGame && session.isBound())
    {
        result = session.processInput(*getInputMapper());
        if (result == Plinth::PE_NO_ERROR)
        {
            // The movie gets input only after the session has accepted it without error.
            result = flashPlayer.processInput(*getInputMapper());
        }
    }
    return noteResult(result);
}

Plinth::PResult GameApplication::render()
{
    PLINTH_ASSERT_MAIN_THREAD();
    Plinth::PRendering::PRenderer& renderer = getRenderer();
    // Everything is drawn into the texture first and copied to the back buffer only at the end.
    Plinth::PResult result = renderToTexture.beginRenderToTexture(renderer);
    if (result == Plinth::PE_NO_ERROR)
    {
        result = renderer.setViewport(kFrameViewportLeft, kFrameViewportTop, kPicturePixelsWide,
                                      kPicturePixelsHigh);
    }
    // Runs beginScene (clearing colour and depth), the opaque pass, and draw. The first failing
    // step is returned, and endScene is then skipped.
    const auto scene = [&](auto&& draw) -> Plinth::PResult
    {
        Plinth::PResult step = renderer.beginScene(Plinth::PRendering::CLEAR_COLOR_AND_DEPTH);
        if (step == Plinth::PE_NO_ERROR)
        {
            step = selectScenePass(renderer, kOpaquePass);
        }
        if (step == Plinth::PE_NO_ERROR)
        {
            step = draw();
        }
        return step != Plinth::PE_NO_ERROR ? step : renderer.endScene();
    };
    if (result == Plinth::PE_NO_ERROR)
    {
        switch (state)
        {
            case kStateStart:
                // With half-height 540 and 16:9, a camera centred at (960, -540) sees x from 0 to
                // 1920 and y from 0 to -1080: the whole picture, with the top at 0.
                moveCamera(960.0f, -540.0f);
                camera.m_height = 540.0f;
                camera.m_aspect = kAspect;
                camera.updateProjectionMatrix();
                camera.updateViewMatrices();
                renderer.setCamera(&camera);
                result = renderer.setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                if (result == Plinth::PE_NO_ERROR)
                {
                    result = scene([&] { return loading.render(renderer); });
                }
                break;
            case kStateTitle:
            case kStateLoadingGame:
                // Both states draw the current movie, with the camera where loadTitle left it.
                renderer.setCamera(&camera);
                result = renderer.setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                if (result == Plinth::PE_NO_ERROR)
                {
                    result = scene([&] { return flashPlayer.render(&renderer); });
                }
                break;
            case kStateGame:
                // The camera follows the position the session reports.
                moveCamera(session.cameraX, session.cameraY);
                renderer.setCamera(&camera);
                // After a quit from the game the session has let go of its
                // state; the picture stays black until the window closes.
                if (session.isBound())
                {
                    // A bound session draws its own scenes.
                    result = session.render(renderer, flashPlayer);
                }
                else
                {
                    result = renderer.setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
                    if (result == Plinth::PE_NO_ERROR)
                    {
                        result = scene([] { return Plinth::PE_NO_ERROR; });
                    }
                }
                break;
            case kStateReturnToMenu:
                moveCamera(session.cameraX, session.cameraY);
                renderer.setCamera(&camera);
                // Opaque black, with the camera left at the game's last position.
                result = renderer.setClearColorARGB(0xFF000000);
                if (result == Plinth::PE_NO_ERROR)
                {
                    result = scene([] { return Plinth::PE_NO_ERROR; });
                }
                break;
        }
    }
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(result);
    }
    const Plinth::PFramework::PWindowSettings& window = getWindowSettings();
    // The window is given at scale 1.0. For example, a 2560 x 1080 window shows the picture at x
    // 320 in 1920 x 1080.
    const LetterboxRectangle box = computeLetterbox(window.m_width, window.m_height, 1.0f);
    return noteResult(
        renderToTexture.renderToBackBuffer(box.x, box.y, box.width, box.height, renderer));
}

Plinth::PResult GameApplication::resize()
{
    if (state == kStateGame)
    {
        // The game state is told the size only while it is in use. The picture size is fixed, so
        // only the window's letterbox changes.
        gameState.setScreenSize(kPictureWidth, kPictureHeight);
    }
    resetCamera();
    Plinth::PResult result = flashPlayer.setViewport(0, 0, kPicturePixelsWide, kPicturePixelsHigh,
                                                     kPicturePixelsWide, kPicturePixelsHigh);
    if (result != Plinth::PE_NO_ERROR)
    {
        return noteResult(result);
    }
    // The framework's own resize runs after the camera and the movie viewport are restored.
    return noteResult(PApplication::resize());
}

Plinth::PResult GameApplication::exitScene()
{
    // The delegate is released before the movies' owners shut down.
    applicationDelegate.SetUndefined();
    title.shutdown();
    session.shutdown();
    gameState.shutdown();
    {
        Plinth::PRendering::PRenderContextLock lock;
        gameAssets.shutdown();
        loading.shutdown();
        // Its material refers to the viewport effect, freed with the shaders.
        renderToTexture.release();
    }
    // The player is released before the system it was initialised from.
    flashPlayer.release();
    flashSystem.terminate();
    LOG(INFO) << "Unbinding camera controller.";
    cameraController.unbind();
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameApplication::exitApplication()
{
    // Runs in reverse order of initApplication. The progress writer is cleared last, after the
    // characters have shut down.
    GameCharacters::shutdown();
    {
        Plinth::PRendering::PRenderContextLock lock;
        loadingAssets.shutdown();
        shaderAssets.shutdown();
        // The mesh is released only if it was created, and is then nulled so a second call does
        // nothing.
        if (quadMesh != nullptr)
        {
            spriteModule().releaseQuadMesh();
            quadMesh = nullptr;
        }
    }
    LOG(INFO) << "Terminating FMOD audio.";
    flashAudio.terminate();
    LOG(INFO) << "Terminating Plinth Engine audio interface.";
    Plinth::PAudio::PAudioInterface::getInstance().terminate();
    GameCharacters::setProgressLogWriter(nullptr);
    return Plinth::PE_NO_ERROR;
}

void GameApplication::invokeDelegate(const char* method)
{
    // With no movie, or a movie without a delegate, the call is skipped. Methods are invoked with
    // no arguments.
    if (applicationDelegate.IsObject())
    {
        applicationDelegate.Invoke(method, nullptr, nullptr, 0);
    }
}

void GameApplication::onBackgroundMusicStarted()
{
    invokeDelegate("bgmDidStart");
}

void GameApplication::onBackgroundMusicStopped()
{
    invokeDelegate("bgmDidStop");
}

void GameApplication::onFocusGained()
{
    // The focus flag decides whether updateTitle and updateGame get real time or zero.
    focus = true;
    invokeDelegate("didGainFocus");
}

void GameApplication::onFocusLost()
{
    focus = false;
    invokeDelegate("didLoseFocus");
}

void GameApplication::resetCamera()
{
    camera.m_height = 540.0f;
    camera.updateProjectionMatrix();
    camera.m_aspect = kAspect;
    camera.updateProjectionMatrix();
}

void GameApplication::moveCamera(float x, float y)
{
    // The controller bound in initScene moves the camera. The view matrices are then rebuilt, so
    // render sees the new position at once.
    cameraController.setPosition(Vectormath::Scalar::Aos::Vector3(x, y, 0.0f));
    camera.updateViewMatrices();
}

Plinth::PResult GameApplication::noteResult(Plinth::PResult result)
{
    if (result != Plinth::PE_NO_ERROR)
    {
        // Once set, the flag stays set for the rest of the run.
        failed = true;
    }
    return result;
}

}  // namespace game
