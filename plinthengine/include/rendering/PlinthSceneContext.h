// The scene context: the record the application gives the renderer at its
// construction, which the scene-wide parameters read: the global ambient
// colour in its first three words, then the resources the scene shares. In
// this game the three resources are empty.
#pragma once

#include <cstdint>

#include "PlinthArray.h"

namespace Plinth::PRendering
{

class PLight;
class PTexture2D;
class PSamplerState;
class PStructuredBuffer;

struct PSceneContext
{
    float m_globalAmbientColor[3] = {0.0f, 0.0f, 0.0f};
    const PTexture2D* m_ditherNoiseTexture = nullptr;
    // The word after the dither texture: the sampler its reference carries.
    const PSamplerState* m_ditherNoiseSampler = nullptr;
    // Counts only while bit 3 of its flags is set.
    const PStructuredBuffer* m_deferredLightBuffer = nullptr;
    // The scene's lights, which the lights context switch chooses from; not
    // owned.
    PArray<PLight*> m_lights;
    // The view being drawn: the index of the LOD levels' per-view states.
    uint32_t m_currentViewIndex = 0;
};

}  // namespace Plinth::PRendering
