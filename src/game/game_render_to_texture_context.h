// The game's render-to-texture context: the 1920 x 1080 target the game draws
// into and what reads it back for the letterboxed copy. For now it holds the
// sampler preset the context gives the colour target's sampler.
#pragma once

#include "PlinthResult.h"

namespace Plinth::PRendering
{
class PSamplerState;
}

namespace game
{

// The render-target preset of a sampler state: linear filtering without
// mipmaps and clamp-to-edge on all three axes, each through its setter (a
// state already bound reports and keeps its value), then the state is bound.
// The result of the bind.
Plinth::PResult setRenderTargetDefaults(Plinth::PRendering::PSamplerState* state);

}  // namespace game
