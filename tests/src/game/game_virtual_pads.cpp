// Preloaded into the game by the end-to-end tests: as soon as the game starts
// SDL's joystick subsystem, four virtual game controllers are plugged in, so
// that the game finds four pads the way it finds real ones. The script's pad
// button commands then press their buttons.
#include <SDL2/SDL.h>
#include <dlfcn.h>

namespace
{

constexpr int kPadCount = 4;
// An SDL game controller's axes (sticks and triggers) and buttons.
constexpr int kAxisCount = 6;
constexpr int kButtonCount = 15;

bool s_plugged = false;

}  // namespace

extern "C" int SDL_InitSubSystem(Uint32 flags)
{
    using InitSubSystem = int (*)(Uint32);
    static const auto s_next =
        reinterpret_cast<InitSubSystem>(dlsym(RTLD_NEXT, "SDL_InitSubSystem"));
    if (s_next == nullptr)
    {
        return -1;
    }
    const int result = s_next(flags);
    if (result == 0 && !s_plugged && SDL_WasInit(SDL_INIT_JOYSTICK) != 0)
    {
        s_plugged = true;
        for (int pad = 0; pad < kPadCount; ++pad)
        {
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, kAxisCount, kButtonCount,
                                      0);
        }
    }
    return result;
}
