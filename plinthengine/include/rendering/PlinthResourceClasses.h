// Declaration of the reflected texture, sampler-state and buffer classes and
// the texture formats' place in the type registry, in the order start-up
// needs them.
#pragma once

#include "PlinthResult.h"

namespace Plinth::PRendering
{

// The rendering module's part: enters the texture-format type into the type
// registry and declares the platform-independent classes (texture bases and
// final textures, sampler states, constant and structured buffers). Call it
// before PTextureFormatBase::RegisterBuiltInFormats.
void DeclareResourceClasses();

// The GL platform's part: declares the GL classes of the same families.
void DeclareResourceClassesGL();

}  // namespace Plinth::PRendering
