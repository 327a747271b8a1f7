// The fixed-function GL state of a shader pass as one record: blending,
// alpha test, depth, culling, polygon mode and offset, colour mask, stencil,
// line width, point size and point sprites. Enumerations are kept as their
// offset from the first GL enum of their group where the field is a byte.
// The record is data that effect files carry, numbers the front end may read
// without GL; apply is defined in the GL back end.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "Vectormath/Vector.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

// Switches of PShaderPassStateGL::m_flags.
enum PShaderPassFlagsGL : uint32_t
{
    PASSFLAG_COLOR_WRITE_RED = 0x1,
    PASSFLAG_COLOR_WRITE_GREEN = 0x2,
    PASSFLAG_COLOR_WRITE_BLUE = 0x4,
    PASSFLAG_COLOR_WRITE_ALPHA = 0x8,
    PASSFLAG_COLOR_WRITE_ALL = 0xF,
    PASSFLAG_ALPHA_TEST = 0x10,
    PASSFLAG_ALPHA_TO_COVERAGE = 0x20,
    PASSFLAG_BLEND = 0x40,
    PASSFLAG_DEPTH_TEST = 0x80,
    PASSFLAG_DEPTH_WRITE = 0x100,
    PASSFLAG_CULL_FACE = 0x200,
    PASSFLAG_POLYGON_OFFSET_FILL = 0x400,
    PASSFLAG_NORMALIZE = 0x800,
};

// Values of PShaderPassStateGL::m_stencilMode; any other value is off.
enum PStencilModeGL : uint8_t
{
    STENCILMODE_OFF = 0,
    STENCILMODE_ONE_SIDED = 1,
    STENCILMODE_TWO_SIDED = 2,
};

struct PStencilSideStateGL
{
    uint16_t m_stencilOpFail = 0x1E00;   // GL_KEEP
    uint16_t m_stencilOpZFail = 0x1E00;  // GL_KEEP
    uint16_t m_stencilOpZPass = 0x1E00;  // GL_KEEP
    uint8_t m_stencilFunc = 7;           // GL_NEVER + 7 = GL_ALWAYS
    int8_t m_stencilFuncRef = 0;         // sign-extended for GL
    uint8_t m_stencilFuncMask = 0xFF;
    uint8_t m_stencilMask = 0xFF;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PShaderPassStateBase : PBase
{
    uint32_t m_importantState = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// Groups of state, as bits of m_importantState and of the masks given to
// apply.
enum PImportantStateGL : uint32_t
{
    STATEGROUP_BLEND = 0x1,
    STATEGROUP_ALPHA_TEST = 0x2,
    STATEGROUP_DEPTH_TEST = 0x4,
    STATEGROUP_DEPTH_WRITE = 0x8,
    STATEGROUP_CULL_FACE = 0x10,
    STATEGROUP_POLYGON_MODE = 0x20,
    STATEGROUP_POLYGON_OFFSET = 0x40,
    STATEGROUP_COLOR_MASK = 0x80,
    STATEGROUP_STENCIL = 0x100,
    STATEGROUP_POINT_SIZE = 0x200,
    STATEGROUP_POINT_SPRITE = 0x400,
    STATEGROUP_NORMALIZE = 0x800,
    STATEGROUP_LINE_WIDTH = 0x1000,
    STATEGROUP_BLEND_COLOR = 0x2000,
    STATEGROUP_ALPHA_TO_COVERAGE = 0x4000,
    STATEGROUP_BLEND_EQUATION = 0x8000,
};

struct PShaderPassStateGL : PShaderPassStateBase
{
    // Sets the GL state of the groups in mask from this record, without
    // touching the record or the state cache and without querying GL errors.
    // Under the render-context lock, after the render interface's initialise.
    void apply(uint32_t mask) const;

    Vectormath::Scalar::Aos::Vector4 m_blendColor{0.0f, 0.0f, 0.0f, 0.0f};
    uint16_t m_blendSourceColor = 1;  // GL enums: GL_ONE
    uint16_t m_blendDestinationColor = 0;
    uint16_t m_blendSourceAlpha = 1;
    uint16_t m_blendDestinationAlpha = 0;
    uint8_t m_blendEquationColor = 0;  // GL_FUNC_ADD + value
    uint8_t m_blendEquationAlpha = 0;
    uint8_t m_cullFaceMode = 1;   // GL_FRONT + value
    uint8_t m_depthTestFunc = 1;  // GL_NEVER + value
    float m_alphaFuncRefValue = 0.0f;
    uint8_t m_alphaFunc = 7;        // GL_NEVER + value
    uint8_t m_faceMode = 1;         // GL_CW + value: 1 counter-clockwise
    uint8_t m_polygonModeMode = 2;  // GL_POINT + value
    uint8_t m_stencilMode = STENCILMODE_OFF;
    PStencilSideStateGL m_stencilStateFront;
    PStencilSideStateGL m_stencilStateBack;
    float m_polygonOffsetFactor = 0.0f;
    float m_polygonOffsetUnits = 0.0f;
    float m_lineWidth = 1.0f;
    float m_pointSize = 1.0f;  // 0 or less: the vertex program writes the size
    uint32_t m_pointTexCoordMask = 0;
    uint32_t m_flags = PASSFLAG_COLOR_WRITE_ALL | PASSFLAG_DEPTH_TEST | PASSFLAG_DEPTH_WRITE;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
