// The pixel formats a GL window is made with. SDL fixes a window's format when
// it creates the window, so the format is chosen by asking for a window with
// it: CHOSEN is what the extended chooser asks for (full acceleration and the
// settings' multisampling), BASIC the plain descriptor of the settings, which
// falls back to the closest format the driver has when it lacks that one.
#pragma once

#include <SDL2/SDL.h>

#include "framework/PlinthFrameworkApplication.h"

namespace Plinth::PFramework
{

enum class PPixelFormat
{
    CHOSEN,
    BASIC,
};

// A GL window in that format; null when the driver has none.
SDL_Window* CreateWindowWithPixelFormat(const char* title, int x, int y, uint32_t width,
                                        uint32_t height, uint32_t flags,
                                        const PWindowSettings& settings, PPixelFormat format);

// Colour bits (red, green and blue) of the current context's format.
int32_t GetCurrentColorBits();

}  // namespace Plinth::PFramework
