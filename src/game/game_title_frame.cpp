// The title's per-frame work: the movie's input, advance and commands.
#include <glog/logging.h>

#include "framework/PlinthInputMapper.h"
#include "src/flash/flash_input_classes.h"
#include "src/flash/flash_native_class.h"
#include "src/flash/flash_player.h"
#include "src/flash/flash_player_input.h"
#include "src/game/game_title.h"

namespace game
{

Plinth::PResult GameTitle::update(float timeStep, FlashPlayer& player, bool sendAchievements)
{
    // Once finished, the movie is no longer advanced or read; only the countdown set at quit falls
    // toward zero, one step per update, and stops at zero.
    if (finished)
    {
        if (countdown != 0)
        {
            --countdown;
        }
        return Plinth::PE_NO_ERROR;
    }
    // Answers posted by save operations run here, on the main thread, before the movie advances.
    runCompletedCallbacks();

    if (sendAchievements && !achievementsSent)
    {
        achievementsSent = true;
        controller.Invoke("didInitializeAchievements");
    }

    player.advance(timeStep);

    FlashValue movieCommand;
    controller.GetMember("m_command", &movieCommand);
    // Cleared right after reading so each command the movie sets acts on one update only.
    controller.SetMember("m_command", FlashValue::Null());
    if (movieCommand.IsArray())
    {
        FlashValue first;
        movieCommand.GetElement(0, &first);
        // Only an array whose first element is 1 ends the title: for example [1] sets the quit
        // command and starts the leave countdown, and any other array is dropped.
        if (flash::numberToInt32(first.ToNumber()) == 1)
        {
            command = kCommandQuit;
            finished = true;
            countdown = kLeaveCountdown;
        }
    }

    FlashValue input;
    controller.GetMember("m_input", &input);
    if (input.IsObject() && flash::extensions::consumeDidCommit(input))
    {
        PlayerInputState::instance().commit();
    }
    return Plinth::PE_NO_ERROR;
}

Plinth::PResult GameTitle::input(Plinth::PFramework::PInputMapper& mapper, FlashPlayer& player)
{
    if (finished)
    {
        return Plinth::PE_NO_ERROR;
    }
    PlayerInputState& state = PlayerInputState::instance();
    FlashValue bind;
    controller.GetMember("m_bindControls", &bind);
    // The movie asks for a rebind by setting m_bindControls true; it is cleared at once so each
    // request binds once, and without a movie the bind is skipped.
    if (bind.IsBool() && bind.GetBool())
    {
        controller.SetMember("m_bindControls", FlashValue(false));
        if (movie)
        {
            state.bindControls(mapper, *movie);
        }
    }
    state.update(mapper);

    FlashValue menuInput;
    controller.GetMember("m_input", &menuInput);
    flash::extensions::invokeInputUpdate(menuInput, state);

    player.processInput(mapper);
    return Plinth::PE_NO_ERROR;
}

}  // namespace game
