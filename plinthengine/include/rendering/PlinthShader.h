// What a material draws with in one scene render pass: the pass type a
// renderer draws in, the effect variant's scene render passes, and the shader
// chosen for a draw with its passes, the captures it asks for and the
// vertex streams it reads.
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthString.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthShaderStreamDefinition.h"

namespace Plinth::PRendering
{

class PShaderPass;

// Bits of PShader::m_captureFlags: the capture buffers a draw builds.
constexpr uint8_t SHADER_CAPTURE_SCENE_WIDE = 0x1;
constexpr uint8_t SHADER_CAPTURE_MATERIAL = 0x2;
constexpr uint8_t SHADER_CAPTURE_NODE = 0x4;
// Lights, shadows, vertex streams and dynamic streams.
constexpr uint8_t SHADER_CAPTURE_PER_DRAW = 0x8;

// A kind of scene render pass ("Opaque", ...); the index picks the effect
// variant's lookup entry, -1: unset.
struct PSceneRenderPassType
{
    PString m_name;
    int32_t m_index = -1;
};

struct PShader
{
    uint8_t m_captureFlags = 0;
    // Drawn in order, one draw command each. Not owned.
    PArray<PShaderPass*> m_passes;
    PArray<PShaderParameterDefinition> m_perDrawParameterDefinitions;
    // Bytes of the per-draw capture buffer, its size word included.
    uint32_t m_perDrawCaptureSize = 0;
    // The vertex streams the passes read: each binding goes at its
    // m_bufferLoc offset in the per-draw capture buffer.
    PArray<PShaderStreamDefinition> m_streamRequirements;
    // Texture parameters among the per-draw definitions.
    uint32_t m_textureParameterCount = 0;
};

struct PSceneRenderPass
{
    PSceneRenderPassType* m_type = nullptr;
    // One per context-switch variant; an empty entry draws nothing. Not owned.
    PArray<PShader*> m_shaders;
};

}  // namespace Plinth::PRendering
