#include "src/game/game_title.h"

#include <glog/logging.h>

#include <chrono>

#include "PlinthPrint.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_mechanics.h"
#include "src/flash/flash_native_class.h"
#include "src/flash/flash_player_input.h"
#include "src/game/game_title_functions.h"

namespace game
{

GameTitle::~GameTitle()
{
    // Operations still out hold this title; the application shuts it down
    // before it goes, so this only lets go of what a run without shutdown
    // kept.
    controller.SetUndefined();
    movie.Clear();
}

Plinth::PResult GameTitle::initialize(Scaleform::GFx::Movie* titleMovie, GameState* state,
                                      Plinth::PFramework::PInputMapper& mapper, bool playCredits,
                                      bool skipWarnings)
{
    achievementsSent = false;
    finished = false;

    if (titleMovie != nullptr)
    {
        LOG(INFO) << "Title: linking input extensions";
        flash::extensions::linkInputExtensions(*titleMovie);
        LOG(INFO) << "Title: linking render target extension";
        flash::extensions::linkRenderTarget(*titleMovie);
        LOG(INFO) << "Title: linking controller extensions";
        title::linkTitleController(*titleMovie);
    }

    const Plinth::PResult result = completions.initialize();
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    lockCreated = true;

    gameState = state;
    command = kCommandRunning;
    movie = Scaleform::Ptr<Scaleform::GFx::Movie>(titleMovie);

    LOG(INFO) << "Title: linking controller";
    controller.SetUndefined();
    if (titleMovie != nullptr)
    {
        titleMovie->GetVariable(&controller, "controller");
    }
    // A controller that already carries native data keeps it: replacing it
    // would strand the old data.
    if (controller.IsObject() && controller.GetUserData() == nullptr)
    {
        controller.SetUserData(new title::TitleControllerUserData(this));
    }

    LOG(INFO) << "Title: starting";
    const FlashValue startArguments[2] = {FlashValue(playCredits), FlashValue(skipWarnings)};
    controller.Invoke("start", nullptr, startArguments, 2);

    LOG(INFO) << "Title: binding input actions";
    if (titleMovie != nullptr)
    {
        PlayerInputState::instance().bindControls(mapper, *titleMovie);
    }
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameTitle::shutdown()
{
    LOG(INFO) << "Title: waiting for pending callbacks to complete";
    // Asleep until the next completion, never spinning: an operation takes as
    // long as its user takes to answer its message box. After a while
    // without one the user is told what is still awaited, through the print
    // that the default log level does not hide.
    closing = true;
    while (pendingCount != 0)
    {
        runCompletedCallbacks();
        if (pendingCount != 0 && !completions.waitForEntry(shutdownReportInterval))
        {
            Plinth::Print(Plinth::PRINT_WARNING,
                          "Title: still waiting for %d save operation(s) to complete\n",
                          static_cast<int>(pendingCount));
        }
    }
    closing = false;
    LOG(INFO) << "Title: releasing controller";
    controller.SetUndefined();
    LOG(INFO) << "Title: unloading movie";
    movie.Clear();
    command = kCommandQuit;
    if (lockCreated)
    {
        completions.terminate();
        lockCreated = false;
    }
    return Plinth::PE_NO_ERROR;
}

void GameTitle::requestStartGame()
{
    command = kCommandStartGame;
    finished = true;
    countdown = kLeaveCountdown;
}

void GameTitle::runCompletedCallbacks()
{
    completions.runAll([](title::FlashCallback* callback) { callback->run(); });
}

}  // namespace game
