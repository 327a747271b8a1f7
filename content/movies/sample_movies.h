// Registers the program of every sample movie under its file name, so that
// the game plays the sample content. Main thread, before the first movie
// loads.
#pragma once

namespace movies
{

void registerSampleMovies();

}  // namespace movies
