// The GL state that the render interface has set: the baseline that shader
// passes return to. Render-state commands write it after each GL call; only
// whoever holds the render-context lock touches it.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "rendering/gl/PlinthShaderPassStateGL.h"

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

// Engine enumerations to GL enums: each index names its entry of the table
// that maps it. An index past a table maps to GL_INVALID_ENUM.
enum PCompareFunctionGL : uint32_t
{
    COMPARE_NEVER = 0,
    COMPARE_LESS = 1,
    COMPARE_LEQUAL = 2,
    COMPARE_EQUAL = 3,
    COMPARE_GREATER = 4,
    COMPARE_NOTEQUAL = 5,
    COMPARE_GEQUAL = 6,
    COMPARE_ALWAYS = 7,
    COMPARE_FUNCTION_COUNT = 8,
};

enum PBlendFactorGL : uint32_t
{
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SRC_COLOR = 2,
    BLEND_ONE_MINUS_SRC_COLOR = 3,
    BLEND_DST_COLOR = 4,
    BLEND_ONE_MINUS_DST_COLOR = 5,
    BLEND_SRC_ALPHA = 6,
    BLEND_ONE_MINUS_SRC_ALPHA = 7,
    BLEND_DST_ALPHA = 8,
    BLEND_ONE_MINUS_DST_ALPHA = 9,
    BLEND_CONSTANT_COLOR = 10,
    BLEND_ONE_MINUS_CONSTANT_COLOR = 11,
    BLEND_CONSTANT_ALPHA = 12,
    BLEND_ONE_MINUS_CONSTANT_ALPHA = 13,
    BLEND_SRC_ALPHA_SATURATE = 14,
    BLEND_FACTOR_COUNT = 15,
};

enum PBlendEquationGL : uint32_t
{
    BLEND_EQUATION_ADD = 0,
    BLEND_EQUATION_SUBTRACT = 1,
    BLEND_EQUATION_REVERSE_SUBTRACT = 2,
    BLEND_EQUATION_MIN = 3,
    BLEND_EQUATION_MAX = 4,
    BLEND_EQUATION_COUNT = 5,
};

enum PPolygonModeGL : uint32_t
{
    POLYGON_MODE_POINT = 0,
    POLYGON_MODE_LINE = 1,
    POLYGON_MODE_FILL = 2,
    POLYGON_MODE_COUNT = 3,
};

enum PStencilOperationGL : uint32_t
{
    STENCIL_OP_KEEP = 0,
    STENCIL_OP_ZERO = 1,
    STENCIL_OP_REPLACE = 2,
    STENCIL_OP_INCR = 3,
    STENCIL_OP_DECR = 4,
    STENCIL_OP_INCR_WRAP = 5,
    STENCIL_OP_DECR_WRAP = 6,
    STENCIL_OP_INVERT = 7,
    STENCIL_OP_COUNT = 8,
};

// Face culling: off, or back faces culled with counter-clockwise or
// clockwise front faces.
enum PCullModeGL : uint32_t
{
    CULL_MODE_NONE = 0,
    CULL_MODE_FRONT_CCW = 1,
    CULL_MODE_FRONT_CW = 2,
};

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
