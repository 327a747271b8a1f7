// Preloaded into the game by the end-to-end tests: the calendar clock stands
// still, so that a new world's seed (the time in seconds) is the same in every
// run and the test can generate the same world to compare with the saved one.
#include <ctime>

#include "tests/src/game/game_end_to_end_fixed_clock.h"

extern "C" time_t time(time_t* out)
{
    const time_t now = static_cast<time_t>(kEndToEndFixedTime);
    if (out != nullptr)
    {
        *out = now;
    }
    return now;
}
