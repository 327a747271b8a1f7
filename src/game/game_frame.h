// The arithmetic of the game's frame that does not depend on its objects: the
// time step the movies get, the letterbox rectangle the 1920 x 1080 picture
// is shown in, and the camera's clamp to the world.
#pragma once

#include <cstdint>

#include "src/world/world_dimensions.h"

namespace game
{

// The longest time step the states and movies receive: 1/30 s as a float.
constexpr float kMaxTimeStep = 0.033333335f;

// The framework's time step as a float, clamped to kMaxTimeStep; a step equal
// to the bound passes unchanged.
float clampTimeStep(double seconds);

struct LetterboxRectangle
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The largest 16:9 rectangle centred in a window of width x height pixels
// at the display scale: bars left and right when the window is wider than
// 16:9, else top and bottom.
LetterboxRectangle computeLetterbox(uint32_t windowWidth, uint32_t windowHeight,
                                    float displayScale);

using world::kWorldHeight;
using world::kWorldWidth;

// A camera position (y up, the world's top at 0) clamped so that a picture
// of pictureWidth x pictureHeight centred on it stays inside the world.
struct CameraPosition
{
    float x;
    float y;
    float z;
};
CameraPosition clampCamera(CameraPosition position, float pictureWidth, float pictureHeight);

}  // namespace game
