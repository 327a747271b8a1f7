// The engine's render-state indices: what the render-state commands and
// shader pass states carry for compare functions, blend factors and
// equations, polygon modes, stencil operations and culling. The back end maps
// each to its GL enum (PlinthGLStateCache.h).
#pragma once

#include <cstdint>

namespace Plinth::PRendering
{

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

}  // namespace Plinth::PRendering
