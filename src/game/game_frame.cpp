/*
 * Frame arithmetic: clamping the time step, fitting the 16:9 picture into the window, and keeping
 * the camera inside the world.
 */
#include "src/game/game_frame.h"

#include <algorithm>
#include <cmath>

namespace game
{

float clampTimeStep(double seconds)
{
    const auto step = static_cast<float>(seconds);
    return step > kMaxTimeStep ? kMaxTimeStep : step;
}

LetterboxRectangle computeLetterbox(uint32_t windowWidth, uint32_t windowHeight, float displayScale)
{
    // Single precision throughout, as the picture's size is kept.
    const float scaledWidth = std::ceil(displayScale * static_cast<float>(windowWidth));
    const float scaledHeight = std::ceil(displayScale * static_cast<float>(windowHeight));
    const float fullWidth = 16.0f * scaledHeight / 9.0f;
    float width;
    float height;
    if (fullWidth < scaledWidth)
    {
        width = fullWidth;
        height = scaledHeight;
    }
    else
    {
        width = scaledWidth;
        height = scaledWidth * 9.0f * 0.0625f;
    }
    // Example: 2560 x 1080 gives 1920 x 1080 at (320, 0), and 1920 x 1200 gives 1920 x 1080 at (0,
    // 60).
    return LetterboxRectangle{static_cast<int32_t>((scaledWidth - width) * 0.5f),
                              static_cast<int32_t>((scaledHeight - height) * 0.5f),
                              static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

CameraPosition clampCamera(CameraPosition position, float pictureWidth, float pictureHeight)
{
    const float halfWidth = 0.5f * pictureWidth;
    const float halfHeight = 0.5f * pictureHeight;
    position.x = std::min(std::max(position.x, halfWidth), kWorldWidth - halfWidth);
    // If the picture is taller than the world, min applied last puts y at -halfHeight.
    position.y = std::min(std::max(position.y, halfHeight - kWorldHeight), -halfHeight);
    position.z = 0.0f;
    return position;
}

}  // namespace game
