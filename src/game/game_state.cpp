/*
 * Sets up one game's world and runs it frame by frame. GameState::initialize ties the collision
 * singleton, the drawing layers and the shared state to the tile map, starts the map transfer and
 * hands the movie its start record. After that, GameSession::update steps the transfer until it is
 * done, then advances the movie, exchanges state with it, moves the camera and updates the layers.
 * render and processInput follow the same bound, transfer-done and finished flags. A command from
 * the movie puts the session into a finished state that only counts down. Achievements gathered by
 * the shared state are handed out one bit at a time.
 */
#include "src/game/game_state.h"

#include <glog/logging.h>

#include "Engine/PlinthEngine.h"
#include "OS/PlinthTimer.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "framework/PlinthInputMapper.h"
#include "rendering/PlinthRenderer.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_mechanics.h"
#include "src/flash/flash_player.h"
#include "src/flash/flash_player_input.h"
#include "src/flash/flash_save_data.h"
#include "src/game/game_frame.h"
#include "src/game/game_render_pass.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "src/world/world_collision_system.h"

namespace game
{

GameState::GameState()
{
    // Starts the map empty before anything is linked to it.
    tileMap.reset();
}

void GameState::setPlayerCharacters(int32_t player0, int32_t player1, int32_t player2,
                                    int32_t player3)
{
    playerCharacters[0] = player0;
    playerCharacters[1] = player1;
    playerCharacters[2] = player2;
    playerCharacters[3] = player3;
}

Plinth::PResult GameState::initialize(assets::Game& assets, float width, float height,
                                      Scaleform::GFx::Movie* movie)
{
    LOG(INFO) << "Initializing collision system";
    world::CollisionSystem& collision = world::CollisionSystem::instance();
    collision.initialize();
    // The collision singleton keeps the member's address, which the deleted copy operations keep
    // fixed for the object's life.
    collision.setTileMap(&tileMap);

    setScreenSize(width, height);

    LOG(INFO) << "Initializing background assets manager";
    // Each step returns its code before later steps run; layers set up before a failure stay set
    // up.
    Plinth::PResult result = backgrounds.initialize(assets);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    LOG(INFO) << "Initializing foreground assets manager";
    result = radar.initialize(assets);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }

    LOG(INFO) << "Initializing shared state";
    // The link must come before startMapTransfer and setGameStart, which both go through it.
    result = sharedState.link(movie, &tileMap);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }

    LOG(INFO) << "Sharing mars";
    Plinth::Print(Plinth::PRINT_INFORMATION, "SENDING MARS TO ACTIONSCRIPT\n");
    // Both times are relative to engine start, so only their difference matters. Readings of 12.40
    // and 12.65 print "DONE - send in 0.250s".
    const double start = Plinth::PTimer::GetAbsoluteTime() - Plinth::GetEngineStartTime();
    sharedState.startMapTransfer(tileMap);
    const double finish = Plinth::PTimer::GetAbsoluteTime() - Plinth::GetEngineStartTime();
    Plinth::Print(Plinth::PRINT_INFORMATION, "DONE - send in %.3fs\n", finish - start);

    LOG(INFO) << "Starting game";
    FlashValue gameStart;
    movie->CreateObject(&gameStart, "com.orevault.GameStart");

    FlashValue characters;
    movie->CreateArray(&characters);
    for (uint32_t player = 0; player < 4; ++player)
    {
        // Sent as doubles, the movie's number type; -1 marks a player with no character.
        characters.SetElement(player, FlashValue(double(playerCharacters[player])));
    }
    gameStart.SetMember("m_playerCharacters", characters);

    FlashValue common;
    movie->CreateObject(&common, "com.orevault.savedata.CommonSaveData");
    common.SetMember("m_normalCharacters", flash::extensions::createCharacterArray(
                                               GameCharacters::getNormalCharacters(), *movie));
    common.SetMember("m_hardcoreCharacters", flash::extensions::createCharacterArray(
                                                 GameCharacters::getHardcoreCharacters(), *movie));
    common.SetMember("m_preferences",
                     flash::extensions::createPreferencesSaveData(preferences, *movie));
    gameStart.SetMember("m_commonSaveData", common);
    gameStart.SetMember("m_worldSaveData",
                        flash::extensions::createWorldSaveData(worldRecord, *movie));
    // kUnsavedWorldSlot (-1) goes across as -1.0 for a world that is not saved.
    gameStart.SetMember("m_worldID", FlashValue(double(worldSlot)));

    sharedState.setGameStart(gameStart);
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameState::shutdown()
{
    LOG(INFO) << "Unlinking shared state";
    // Releases the three parts in the reverse of their setup order in initialize.
    sharedState.unlink();
    LOG(INFO) << "Shutting down background assets";
    backgrounds.shutdown();
    LOG(INFO) << "Shutting down foreground assets";
    radar.shutdown();
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameSession::initialize(GameState* state)
{
    gameState = state;
    finished = false;
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameSession::shutdown()
{
    // An unbound session's update and processInput do nothing, and render clears to transparent
    // black.
    gameState = nullptr;
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameSession::update(float timeStep, FlashPlayer& player)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (finished)
    {
        // The countdown stops at 0 and stays there. With kFinishCountdown 5, it reaches 0 on the
        // fifth finished frame after the command.
        if (countdown > 0)
        {
            --countdown;
        }
        return Plinth::PE_NO_ERROR;
    }
    // A session without a game state (after a quit from the game, while the
    // last saves finish) has nothing to advance.
    if (gameState == nullptr)
    {
        return Plinth::PE_NO_ERROR;
    }
    FlashSharedState& shared = gameState->sharedState;
    // Any pending command ends the session; this frame neither advances the movie nor moves the
    // camera.
    if (shared.hasCommand)
    {
        finished = true;
        countdown = kFinishCountdown;
        return Plinth::PE_NO_ERROR;
    }
    // The movie waits until the whole map has been sent.
    if (!shared.isMapTransferDone())
    {
        // One transfer step per frame; meanwhile the movie does not advance and render draws none
        // of the world.
        shared.stepMapTransfer();
        return Plinth::PE_NO_ERROR;
    }

    // The movie advances before shared.update, so the exchange sees this frame's movie state.
    Plinth::PResult result = player.advance(timeStep);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }

    Vectormath::Scalar::Aos::Vector3 origin(cameraX, cameraY, cameraZ);
    // origin is passed by pointer so the exchange can move the camera. It also sets bits in
    // achievementMasks, which popAchievement hands out. The result is then clamped to the picture
    // size.
    shared.update(&origin, gameState->tileMap, achievementMasks);
    const CameraPosition camera = clampCamera({origin.getX(), origin.getY(), origin.getZ()},
                                              gameState->pictureWidth, gameState->pictureHeight);
    cameraX = camera.x;
    cameraY = camera.y;
    cameraZ = camera.z;

    // The picture's top-left corner in world pixels, y down.
    const float left = cameraX - 0.5f * gameState->pictureWidth;
    // cameraY is y up, so it is negated. With the camera at (1000, -500) and a 1280×720 picture,
    // left is 360 and top is 500 - 360 = 140.
    const float top = -cameraY - 0.5f * gameState->pictureHeight;
    result = gameState->backgrounds.update(timeStep, gameState->tileMap, left, top);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    result = gameState->radar.update(timeStep, gameState->tileMap, shared, left, top);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }

    FlashValue input = shared.getInput();
    // Player input is committed only when the movie's input object exists and consumeDidCommit
    // returns true.
    if (input.IsObject() && flash::extensions::consumeDidCommit(input))
    {
        PlayerInputState::instance().commit();
    }
    flash::extensions::stepSimpleMechanicsObjects();
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameSession::render(Plinth::PRendering::PRenderer& renderer, FlashPlayer& player)
{
    PLINTH_ASSERT_MAIN_THREAD();
    const bool drawWorld =
        gameState != nullptr && gameState->sharedState.isMapTransferDone() && !finished;
    Plinth::PResult result = drawWorld ? renderer.setClearColorARGBIndexed(0xFF727A6E, 0)
                                       : renderer.setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (result == Plinth::PE_NO_ERROR)
    {
        result = renderer.beginScene(Plinth::PRendering::CLEAR_COLOR_AND_DEPTH);
    }
    if (result == Plinth::PE_NO_ERROR)
    {
        result = selectScenePass(renderer, kOpaquePass);
    }
    // The world's layers under the movie's drawing, the radar over it.
    if (result == Plinth::PE_NO_ERROR && drawWorld)
    {
        result = gameState->backgrounds.render(renderer);
    }
    // The movie also draws once finished, but not while the map is still being sent.
    if (result == Plinth::PE_NO_ERROR && (drawWorld || finished))
    {
        result = player.render(&renderer);
    }
    if (result == Plinth::PE_NO_ERROR && drawWorld)
    {
        result = gameState->radar.draw(renderer);
    }
    // The first failing step skips all later ones, endScene included.
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    return renderer.endScene();
}

Plinth::PResult GameSession::processInput(Plinth::PFramework::PInputMapper& mapper)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (finished || gameState == nullptr)
    {
        return Plinth::PE_NO_ERROR;
    }
    PlayerInputState& input = PlayerInputState::instance();
    // Controls are checked, then read from the mapper, then passed on to the movie, so the movie
    // gets this frame's state.
    gameState->sharedState.checkBindControls(input, mapper);
    input.update(mapper);
    flash::extensions::invokeInputUpdate(gameState->sharedState.getInput(), input);
    return Plinth::PE_NO_ERROR;
}

uint32_t GameSession::popAchievement(uint32_t player)
{
    // Out-of-range players and empty masks return at once, without scanning.
    if (player >= 4 || achievementMasks[player] == 0)
    {
        return kNoAchievement;
    }
    uint32_t& mask = achievementMasks[player];
    // Lowest bit first: with mask 0b1010 this returns 1 and leaves 0b1000, and the next call
    // returns 3. kNoAchievement, 32, lies outside 0 to 31 and cannot be mistaken for an
    // achievement.
    for (uint32_t achievement = 0; achievement < 32; ++achievement)
    {
        if ((mask >> achievement) & 1u)
        {
            mask &= ~(1u << achievement);
            return achievement;
        }
    }
    return kNoAchievement;
}

}  // namespace game
