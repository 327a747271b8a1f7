/*
 * Registers the title program, then the game program, with the movie library.
 */
#include "content/movies/sample_movies.h"

#include "content/movies/game_movie.h"
#include "content/movies/title_movie.h"

namespace movies
{

void registerSampleMovies()
{
    registerTitleMovie();
    registerGameMovie();
}

}  // namespace movies
