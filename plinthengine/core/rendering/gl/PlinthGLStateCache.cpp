#include "rendering/gl/PlinthGLStateCache.h"

#include <iterator>

namespace Plinth::PRendering
{

PGLStateCacheRecord PGLStateCache;

namespace
{

// clang-format off
constexpr GLenum kCompareFunctions[] = {
    GL_NEVER,     // 0
    GL_LESS,      // 1
    GL_LEQUAL,    // 2
    GL_EQUAL,     // 3
    GL_GREATER,   // 4
    GL_NOTEQUAL,  // 5
    GL_GEQUAL,    // 6
    GL_ALWAYS,    // 7
};
static_assert(std::size(kCompareFunctions) == 8);

constexpr GLenum kBlendFactors[] = {
    GL_ZERO,                      // 0
    GL_ONE,                       // 1
    GL_SRC_COLOR,                 // 2
    GL_ONE_MINUS_SRC_COLOR,       // 3
    GL_DST_COLOR,                 // 4
    GL_ONE_MINUS_DST_COLOR,       // 5
    GL_SRC_ALPHA,                 // 6
    GL_ONE_MINUS_SRC_ALPHA,       // 7
    GL_DST_ALPHA,                 // 8
    GL_ONE_MINUS_DST_ALPHA,       // 9
    GL_CONSTANT_COLOR,            // 10
    GL_ONE_MINUS_CONSTANT_COLOR,  // 11
    GL_CONSTANT_ALPHA,            // 12
    GL_ONE_MINUS_CONSTANT_ALPHA,  // 13
    GL_SRC_ALPHA_SATURATE,        // 14
};
static_assert(std::size(kBlendFactors) == 15);

constexpr GLenum kBlendEquations[] = {
    GL_FUNC_ADD,               // 0
    GL_FUNC_SUBTRACT,          // 1
    GL_FUNC_REVERSE_SUBTRACT,  // 2
    GL_MIN,                    // 3
    GL_MAX,                    // 4
};
static_assert(std::size(kBlendEquations) == 5);

constexpr GLenum kPolygonModes[] = {
    GL_POINT,  // 0
    GL_LINE,   // 1
    GL_FILL,   // 2
};
static_assert(std::size(kPolygonModes) == 3);

constexpr GLenum kStencilOperations[] = {
    GL_KEEP,       // 0
    GL_ZERO,       // 1
    GL_REPLACE,    // 2
    GL_INCR,       // 3
    GL_DECR,       // 4
    GL_INCR_WRAP,  // 5
    GL_DECR_WRAP,  // 6
    GL_INVERT,     // 7
};
static_assert(std::size(kStencilOperations) == 8);

constexpr GLenum kPrimitiveTypes[] = {
    GL_POINTS,          // 0 PRIMITIVE_POINTS
    GL_LINES,           // 1 PRIMITIVE_LINES
    GL_TRIANGLES,       // 2 PRIMITIVE_TRIANGLES
    GL_TRIANGLE_STRIP,  // 3 PRIMITIVE_TRIANGLE_STRIP
    GL_TRIANGLE_FAN,    // 4 PRIMITIVE_TRIANGLE_FAN
    GL_POINTS,          // 5 PRIMITIVE_POINT_SPRITES
    GL_POINTS,          // 6 PRIMITIVE_POINTS_PLAIN
};
static_assert(std::size(kPrimitiveTypes) == PRIMITIVE_COUNT);
// clang-format on

template <std::size_t N>
GLenum Lookup(const GLenum (&table)[N], uint32_t index)
{
    return index < N ? table[index] : GL_INVALID_ENUM;
}

}  // namespace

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

GLenum MapPrimitiveTypeGL(uint32_t index)
{
    return Lookup(kPrimitiveTypes, index);
}

}  // namespace Plinth::PRendering
