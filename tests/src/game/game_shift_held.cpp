// Preloaded into the game by the end-to-end tests: SDL reports the Shift key
// held, so the game writes its full progress log to files, as a player
// holding Shift at start gets it.
#include <SDL2/SDL.h>

extern "C" SDL_Keymod SDL_GetModState(void)
{
    return KMOD_LSHIFT;
}
