// The scene render passes the game draws in: "Opaque" for every picture and
// "ApplyPostEffect" (the game's own type) for the letterboxed copy into the
// window.
#pragma once

#include "PlinthResult.h"

namespace Plinth::PRendering
{
class PRenderer;
}  // namespace Plinth::PRendering

namespace game
{

constexpr const char* kOpaquePass = "Opaque";

// Registers the game's own pass types; before the engine starts, so that its
// start-up numbers them with the built-in ones.
void registerScenePassTypes();

// Makes the registered pass of that name the renderer's current one. 0, or
// 19 (reported) when no type has that name.
Plinth::PResult selectScenePass(Plinth::PRendering::PRenderer& renderer, const char* name);

}  // namespace game
