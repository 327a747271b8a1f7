// The sample game movie: a C++ program that stands for the game movie's script
// as far as the native interface goes. It defines the movie's own classes and
// the external-interface object the game links, takes the tile map column by
// column, makes one vehicle per player (a collision circle placed through
// _root.CollisionSystem) once the game has started, drives each with its
// player's vehicle input and the native move, follows the vehicles with the
// camera, sends tile changes and saves through the external interface, and asks
// for the title on Escape. It draws each vehicle as a square. It makes no game
// rules: no fuel, cargo, money or damage.
//
// Controls come from the game's control binding: player 1 W A S D to move,
// Space to fly, F to open the cell below, E to save; player 2 the arrows; pads
// their sticks and buttons. Escape returns to the title.
#pragma once

#include <memory>

namespace Scaleform::GFx
{
class MovieProgram;
}

namespace movies
{

// The file name the game loads the game movie from.
constexpr const char* kGameMovieUrl = "assets/swf/orevault1080p_60fps.swf";

// A fresh program of the game movie.
std::unique_ptr<Scaleform::GFx::MovieProgram> makeGameMovieProgram();

// Registers the program under kGameMovieUrl (main thread).
void registerGameMovie();

}  // namespace movies
