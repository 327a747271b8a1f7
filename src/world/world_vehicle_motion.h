// The world's side of the players' vehicle motion: the rectangle the shared
// screen shows widens to follow a vehicle, up to one picture and never past
// the world's border. Plain arithmetic on the collision world's vectors.
#pragma once

#include "src/world/world_collision_query.h"

namespace world
{

// Widens [min, max] to hold a circle at position with radius, at most to one
// picture and never past one tile inside the world's border; what does not fit
// pushes the position back. True when the position was pushed.
bool constrainToScreenBounds(Vector2& min, Vector2& max, Vector2& position, float radius);

}  // namespace world
