// The GL state that the render interface has set: the baseline that shader
// passes return to. Render-state commands write it after each GL call; only
// whoever holds the render-context lock touches it.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "rendering/PlinthRenderStateIndices.h"
#include "rendering/PlinthShaderPassState.h"

namespace Plinth::PRendering
{

struct PGLStateCacheRecord : PShaderPassStateGL
{
    uint8_t m_depthBoundsEnable = 1;
    float m_depthBoundsMin = 0.0f;
    float m_depthBoundsMax = 1.0f;
};

// Starts with a new pass's state and depth bounds on over [0, 1].
extern PGLStateCacheRecord PGLStateCache;

// Engine enumerations to GL enums: each index of PlinthRenderStateIndices.h
// and PPrimitiveTypeGL names its entry of the table that maps it. An index
// past a table maps to GL_INVALID_ENUM.
enum PPrimitiveTypeGL : uint32_t
{
    PRIMITIVE_POINTS = 0,
    PRIMITIVE_LINES = 1,
    PRIMITIVE_TRIANGLES = 2,
    PRIMITIVE_TRIANGLE_STRIP = 3,
    PRIMITIVE_TRIANGLE_FAN = 4,
    PRIMITIVE_POINT_SPRITES = 5,  // GL_POINTS with GL_POINT_SPRITE on
    PRIMITIVE_POINTS_PLAIN = 6,
    PRIMITIVE_COUNT = 7,
};

GLenum MapCompareFunctionGL(uint32_t index);
GLenum MapBlendFactorGL(uint32_t index);
GLenum MapBlendEquationGL(uint32_t index);
GLenum MapPolygonModeGL(uint32_t index);
GLenum MapStencilOperationGL(uint32_t index);
GLenum MapPrimitiveTypeGL(uint32_t index);

}  // namespace Plinth::PRendering
