// The title movie's native functions on its class com.orevault.TitleController:
// checking, listing, reading and erasing worlds, the common save data, the
// message box and startGame, which generates a new world or continues a saved
// one. All but startGame, postToActivityFeed and writePreferencesSaveData
// start a save operation and answer through the movie's callback at a later
// title update, on the main thread.
#pragma once

#include <Scaleform/GFx/Movie.h>
#include <Scaleform/GFx/Value.h>

#include <cstdint>

namespace game
{
class GameTitle;
}

namespace title
{

// Native data on the title's controller object: the title its functions work
// for. The kit's destroy notice gives back its one reference.
class TitleControllerUserData final : public Scaleform::GFx::ASUserData
{
public:
    explicit TitleControllerUserData(game::GameTitle* owner) : title(owner) {}
    void OnDestroy(Scaleform::GFx::Movie*, void*) override { Release(); }

    game::GameTitle* title;
};

// Links the four save-data classes, then sets the twelve functions on the
// prototype of the movie's own class "com.orevault.TitleController".
void linkTitleController(Scaleform::GFx::Movie& movie);

}  // namespace title
