// The sample title movie: a C++ program that stands for the title movie's
// script as far as the native interface goes. It defines the movie's own
// classes (the title controller, the common save data, the game pads), loads
// the common save data and lists the worlds through the title's native
// functions, then on a key or a pad button starts a new world, continues the
// newest one or asks to quit. It draws a plain picture: a bar, and one box per
// stored world. It makes no game rules.
//
// Keys: N or Enter start a new world; L continues the newest world; Escape
// quits. Pad buttons: A or Start a new world; Y the newest world; Back quits.
#pragma once

namespace movies
{

// The file name the game loads the title movie from.
constexpr const char* kTitleMovieUrl = "assets/swf/title.swf";

// Registers the program under kTitleMovieUrl (main thread).
void registerTitleMovie();

}  // namespace movies
