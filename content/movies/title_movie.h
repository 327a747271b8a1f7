// The sample title movie: a C++ program that stands for the title movie's
// script as far as the native interface goes. It defines the movie's own
// classes (the title controller, the common save data, the game pads, the
// players' input and the control configuration), loads the common save data
// and lists the worlds through the title's native functions, lets players
// join, then on a key or a pad button starts a new world, continues the
// newest one or asks to quit. It draws the game's name, the keys, who has
// joined and the stored worlds by number in the sample font, and says when
// the worlds were not listed or a new world was not stored. It makes no game
// rules.
//
// Keys: N or Enter start a new world; L continues the newest world; Escape
// quits. Pad buttons: Start a new world; Y the newest world; Back quits. Each
// player's confirm control (player 1 Space, player 2 /, pad n's A for player
// n) joins them with the lowest free roster slot; pressing it again or their
// cancel control (Shift, ., B) leaves. The world starts with every joined
// player, or player 1 alone when nobody joined.
#pragma once

#include <memory>

namespace Scaleform::GFx
{
class MovieProgram;
}

namespace movies
{

// The file name the game loads the title movie from.
constexpr const char* kTitleMovieUrl = "assets/swf/title.swf";

// A fresh program of the title movie.
std::unique_ptr<Scaleform::GFx::MovieProgram> makeTitleMovieProgram();

// Registers the program under kTitleMovieUrl (main thread).
void registerTitleMovie();

}  // namespace movies
