// The rendering module ("Rendering"): engine start-up initialises it with the
// other modules and shut-down terminates it. Its start creates the
// render-context lock's event, declares the texture, sampler-state, buffer,
// effect, material, shader and light classes, registers the built-in texture
// formats and numbers the scene render pass types; its end frees the pass
// types and context switches made on demand, destroys the event and takes
// the formats out of their registry again.
#pragma once

#include "PlinthUtility.h"

namespace Plinth::PRendering
{

class PUtilityRendering : public PUtility
{
public:
    // "Rendering", priority 255.
    PUtilityRendering();

    // The render-context lock's event, the resource classes and the texture
    // formats; the first failure.
    PResult initialize() override;
    // 0.
    PResult terminate() override;
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit. Later calls do nothing.
void RegisterRenderingModule();

// Engine start-up calls this once every module is initialised: it starts the
// GL platform layer, then declares the GL classes' members, installs the
// asset-file reader's GL loader and initialises the shader classes (with the
// default vertex profile's "MaxLocalParams=256"). 0, or the first failure.
PResult InitializePlatform();

}  // namespace Plinth::PRendering
