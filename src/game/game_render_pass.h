// The scene render passes the game draws in: "Opaque" for every picture and
// "ApplyPostEffect" (the game's own type) for the letterboxed copy into the
// window.
#pragma once

#include "PlinthResult.h"

namespace Plinth::PRendering
{
class PRenderer;
class PSceneRenderPassType;
}  // namespace Plinth::PRendering

namespace game
{

constexpr const char* kOpaquePass = "Opaque";
constexpr const char* kApplyPostEffectPass = "ApplyPostEffect";

// Registers the game's own pass types; before the engine starts, so that its
// start-up numbers them with the built-in ones.
void registerScenePassTypes();

// The registered pass type of that name; null when there is none.
Plinth::PRendering::PSceneRenderPassType* findScenePassType(const char* name);

// Makes the registered pass of that name the renderer's current one. 0, or
// PE_NOT_FOUND (reported) when no type has that name.
Plinth::PResult selectScenePass(Plinth::PRendering::PRenderer& renderer, const char* name);

}  // namespace game
