/*
 * Maps the engine's enumeration indices for compare functions, blend factors and equations,
 * polygon modes, stencil operations and primitive types to OpenGL enums, and defines the shared
 * PGLStateCache record. Each table is ordered by its engine enumeration and sized by that
 * enumeration's count. Every public Map function is a bounds-checked read of one table.
 */
#include "rendering/gl/PlinthGLStateCache.h"

#include <cstddef>

namespace Plinth::PRendering
{

// The single state-cache record of this namespace, defined here once for every translation unit
// that declares it.
PGLStateCacheRecord PGLStateCache;

namespace
{

// clang-format off
constexpr GLenum kCompareFunctions[COMPARE_FUNCTION_COUNT] = {
    GL_NEVER,     // COMPARE_NEVER
    GL_LESS,      // COMPARE_LESS
    GL_LEQUAL,    // COMPARE_LEQUAL
    GL_EQUAL,     // COMPARE_EQUAL
    GL_GREATER,   // COMPARE_GREATER
    GL_NOTEQUAL,  // COMPARE_NOTEQUAL
    GL_GEQUAL,    // COMPARE_GEQUAL
    GL_ALWAYS,    // COMPARE_ALWAYS
};
// Pins each table's first and last entries to the enumeration's ends, so a table whose start or
// end no longer lines up with its enumeration fails to compile.
static_assert(kCompareFunctions[COMPARE_NEVER] == GL_NEVER &&
              kCompareFunctions[COMPARE_ALWAYS] == GL_ALWAYS);

constexpr GLenum kBlendFactors[BLEND_FACTOR_COUNT] = {
    GL_ZERO,                      // BLEND_ZERO
    GL_ONE,                       // BLEND_ONE
    GL_SRC_COLOR,                 // BLEND_SRC_COLOR
    GL_ONE_MINUS_SRC_COLOR,       // BLEND_ONE_MINUS_SRC_COLOR
    GL_DST_COLOR,                 // BLEND_DST_COLOR
    GL_ONE_MINUS_DST_COLOR,       // BLEND_ONE_MINUS_DST_COLOR
    GL_SRC_ALPHA,                 // BLEND_SRC_ALPHA
    GL_ONE_MINUS_SRC_ALPHA,       // BLEND_ONE_MINUS_SRC_ALPHA
    GL_DST_ALPHA,                 // BLEND_DST_ALPHA
    GL_ONE_MINUS_DST_ALPHA,       // BLEND_ONE_MINUS_DST_ALPHA
    GL_CONSTANT_COLOR,            // BLEND_CONSTANT_COLOR
    GL_ONE_MINUS_CONSTANT_COLOR,  // BLEND_ONE_MINUS_CONSTANT_COLOR
    GL_CONSTANT_ALPHA,            // BLEND_CONSTANT_ALPHA
    GL_ONE_MINUS_CONSTANT_ALPHA,  // BLEND_ONE_MINUS_CONSTANT_ALPHA
    GL_SRC_ALPHA_SATURATE,        // BLEND_SRC_ALPHA_SATURATE
};
// Same end check for the blend factors: BLEND_ZERO must give GL_ZERO and the last index
// GL_SRC_ALPHA_SATURATE.
static_assert(kBlendFactors[BLEND_ZERO] == GL_ZERO &&
              kBlendFactors[BLEND_SRC_ALPHA_SATURATE] == GL_SRC_ALPHA_SATURATE);

constexpr GLenum kBlendEquations[BLEND_EQUATION_COUNT] = {
    GL_FUNC_ADD,               // BLEND_EQUATION_ADD
    GL_FUNC_SUBTRACT,          // BLEND_EQUATION_SUBTRACT
    GL_FUNC_REVERSE_SUBTRACT,  // BLEND_EQUATION_REVERSE_SUBTRACT
    GL_MIN,                    // BLEND_EQUATION_MIN
    GL_MAX,                    // BLEND_EQUATION_MAX
};
// End check for the blend equations.
static_assert(kBlendEquations[BLEND_EQUATION_ADD] == GL_FUNC_ADD &&
              kBlendEquations[BLEND_EQUATION_MAX] == GL_MAX);

constexpr GLenum kPolygonModes[POLYGON_MODE_COUNT] = {
    GL_POINT,  // POLYGON_MODE_POINT
    GL_LINE,   // POLYGON_MODE_LINE
    GL_FILL,   // POLYGON_MODE_FILL
};
// End check for the polygon modes.
static_assert(kPolygonModes[POLYGON_MODE_POINT] == GL_POINT &&
              kPolygonModes[POLYGON_MODE_FILL] == GL_FILL);

constexpr GLenum kStencilOperations[STENCIL_OP_COUNT] = {
    GL_KEEP,       // STENCIL_OP_KEEP
    GL_ZERO,       // STENCIL_OP_ZERO
    GL_REPLACE,    // STENCIL_OP_REPLACE
    GL_INCR,       // STENCIL_OP_INCR
    GL_DECR,       // STENCIL_OP_DECR
    GL_INCR_WRAP,  // STENCIL_OP_INCR_WRAP
    GL_DECR_WRAP,  // STENCIL_OP_DECR_WRAP
    GL_INVERT,     // STENCIL_OP_INVERT
};
// End check for the stencil operations.
static_assert(kStencilOperations[STENCIL_OP_KEEP] == GL_KEEP &&
              kStencilOperations[STENCIL_OP_INVERT] == GL_INVERT);

constexpr GLenum kPrimitiveTypes[PRIMITIVE_COUNT] = {
    GL_POINTS,          // PRIMITIVE_POINTS
    GL_LINES,           // PRIMITIVE_LINES
    GL_TRIANGLES,       // PRIMITIVE_TRIANGLES
    GL_TRIANGLE_STRIP,  // PRIMITIVE_TRIANGLE_STRIP
    GL_TRIANGLE_FAN,    // PRIMITIVE_TRIANGLE_FAN
    GL_POINTS,          // PRIMITIVE_POINT_SPRITES
    GL_POINTS,          // PRIMITIVE_POINTS_PLAIN
};
// Both point variants end in GL_POINTS, so the last entry's check is the same value as the
// first's.
static_assert(kPrimitiveTypes[PRIMITIVE_POINTS] == GL_POINTS &&
              kPrimitiveTypes[PRIMITIVE_POINTS_PLAIN] == GL_POINTS);
// clang-format on

template <std::size_t N>
GLenum Lookup(const GLenum (&table)[N], uint32_t index)
{
    // N is deduced from the array, so the bound always matches the table. For example, index 3
    // into the compare table gives GL_EQUAL, while an index of the count or more gives
    // GL_INVALID_ENUM instead of reading past the array.
    return index < N ? table[index] : GL_INVALID_ENUM;
}

}  // namespace

// Takes a COMPARE_* index; out-of-range input gives GL_INVALID_ENUM, which callers must check for.
GLenum MapCompareFunctionGL(uint32_t index)
{
    return Lookup(kCompareFunctions, index);
}

GLenum MapBlendFactorGL(uint32_t index)
{
    return Lookup(kBlendFactors, index);
}

GLenum MapBlendEquationGL(uint32_t index)
{
    return Lookup(kBlendEquations, index);
}

GLenum MapPolygonModeGL(uint32_t index)
{
    return Lookup(kPolygonModes, index);
}

GLenum MapStencilOperationGL(uint32_t index)
{
    return Lookup(kStencilOperations, index);
}

// PRIMITIVE_POINT_SPRITES and PRIMITIVE_POINTS_PLAIN both come back as GL_POINTS.
GLenum MapPrimitiveTypeGL(uint32_t index)
{
    return Lookup(kPrimitiveTypes, index);
}

}  // namespace Plinth::PRendering
