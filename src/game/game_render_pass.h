// The scene render passes the game draws in: "Opaque" for every picture and
// "ApplyPostEffect" for the letterboxed copy into the window.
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

// The pass type of that name, made on first use and kept for the run.
Plinth::PRendering::PSceneRenderPassType* findScenePassType(const char* name);

// Makes the pass of that name the renderer's current one. 0.
Plinth::PResult selectScenePass(Plinth::PRendering::PRenderer& renderer, const char* name);

}  // namespace game
