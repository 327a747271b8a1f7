// The title screen's state: the title movie and its controller object, the
// title's native functions, the players' menu input, and the completions of
// the save operations the title started, which it runs on the main thread.
// Everything here is main-thread state except the completion queue, which
// save workers post to.
#pragma once

#include <Scaleform/GFx/Movie.h>
#include <Scaleform/GFx/Value.h>

#include <chrono>
#include <cstdint>

#include "PlinthResult.h"
#include "src/flash/flash_movie_callback.h"

class FlashPlayer;

namespace Plinth::PFramework
{
class PInputMapper;
}

namespace game
{
class GameState;
class GameTitle;
}  // namespace game

namespace title
{

// The main-thread half of a title save operation: what the operation's
// worker posts to the title's queue once it is done. run calls the movie's
// callback and then deletes the whole operation.
class FlashCallback : public flash::MovieCallback
{
public:
    FlashCallback(game::GameTitle* owner, const FlashValue& function)
        : MovieCallback(function), title(owner)
    {
    }

    game::GameTitle* title;
};

}  // namespace title

namespace game
{

class GameTitle
{
public:
    // Frames the title waits after asking to leave before the application acts.
    static constexpr int32_t kLeaveCountdown = 3;
    // How long shutdown waits without a completion before it tells the user
    // what it is still waiting for, and again after each such wait.
    static constexpr std::chrono::milliseconds kShutdownReportInterval{5000};

    enum Command : int32_t
    {
        kCommandQuit = 0,
        kCommandStartGame = 1,
        kCommandRunning = 2,
    };

    GameTitle() = default;
    GameTitle(const GameTitle&) = delete;
    GameTitle& operator=(const GameTitle&) = delete;
    ~GameTitle();

    // Links the title's native classes and functions into movie, starts the
    // movie's controller and binds the players' controls. 0, or the queue
    // lock's creation error.
    Plinth::PResult initialize(Scaleform::GFx::Movie* movie, GameState* state,
                               Plinth::PFramework::PInputMapper& mapper, bool playCredits,
                               bool skipWarnings);
    // Runs the completions, advances the movie and takes its commands; once
    // finished it only counts down.
    Plinth::PResult update(float timeStep, FlashPlayer& player, bool sendAchievements);
    Plinth::PResult input(Plinth::PFramework::PInputMapper& mapper, FlashPlayer& player);
    // Waits until every operation the title started has been run, then lets
    // go of the controller and the movie. Safe to repeat.
    Plinth::PResult shutdown();
    // Tests shorten shutdown's wait before it reports.
    void setShutdownReportInterval(std::chrono::milliseconds interval)
    {
        shutdownReportInterval = interval;
    }

    // The start-game function's way out: leave the title for the game.
    void requestStartGame();
    void beginPending() { ++pendingCount; }
    void endPending() { --pendingCount; }
    // Any thread: a finished operation hands itself back.
    void postCompletedCallback(title::FlashCallback* callback) { completions.post(callback); }
    // Main thread: runs every completion posted so far, in posting order.
    void runCompletedCallbacks();

    GameState* getGameState() const { return gameState; }
    Scaleform::GFx::Movie* getMovie() const { return movie.GetPtr(); }
    const FlashValue& getController() const { return controller; }
    int32_t getPendingCount() const { return pendingCount; }
    // Whether shutdown is waiting for the title's operations: the answers it
    // runs then may not start more, or a movie that asks again in every
    // answer would keep the title from ever being left.
    bool isClosing() const { return closing; }

    GameState* gameState = nullptr;
    int32_t command = kCommandQuit;
    Scaleform::Ptr<Scaleform::GFx::Movie> movie;
    FlashValue controller;
    bool achievementsSent = false;
    bool finished = false;
    int32_t countdown = 0;

private:
    // No operation posts without being counted first, and the queue links its
    // entries through themselves: a completion is never dropped, however many
    // finish between two runs.
    savesystem::win32::CompletionQueue<title::FlashCallback> completions;
    int32_t pendingCount = 0;
    std::chrono::milliseconds shutdownReportInterval = kShutdownReportInterval;
    bool closing = false;
    bool lockCreated = false;
};

}  // namespace game
