// PWindowDescriptionGL: the window and GL context that the framework creates
// and hands to the render interface's initialize. It holds handles only, so
// the framework's headers can keep one without GL's or SDL's headers.
#pragma once

#include "rendering/platform/GL/PlinthPlatformGL.h"

namespace Plinth::PRendering
{

// The window and context that initialize attaches.
struct PWindowDescriptionGL
{
    PPlatform::PWindowHandleGL m_window = nullptr;
    PPlatform::PContextHandleGL m_context = nullptr;
};

}  // namespace Plinth::PRendering
