// The two-sided stencil paths. Each applies a state record's stencil mode:
// mode 1 gives both faces the front side's state, mode 2 each face its own,
// any other mode turns the test off and leaves the front write mask.
#include "rendering/PlinthShaderPassState.h"
#include "rendering/gl/PlinthExtensionsGL.h"

namespace Plinth::PRendering
{

namespace
{

GLenum StencilFunction(const PStencilSideStateGL& side)
{
    // The side stores its function as an index from GL_NEVER, so 7 gives GL_ALWAYS.
    return GL_NEVER + side.m_stencilFunc;
}

bool IsStencilOn(const PShaderPassStateGL& state)
{
    // Only modes 1 and 2 turn the test on. Every other value counts as off.
    return state.m_stencilMode == STENCILMODE_ONE_SIDED ||
           state.m_stencilMode == STENCILMODE_TWO_SIDED;
}

// The back face's state: its own in mode 2, the front's in mode 1.
const PStencilSideStateGL& BackSide(const PShaderPassStateGL& state)
{
    return state.m_stencilMode == STENCILMODE_TWO_SIDED ? state.m_stencilStateBack
                                                        : state.m_stencilStateFront;
}

void TurnStencilOff(const PShaderPassStateGL& state)
{
    glDisable(GL_STENCIL_TEST);
    // The write mask is still set while the test is off, because GL applies it to stencil clears
    // as well.
    glStencilMask(state.m_stencilStateFront.m_stencilMask);
}

void ApplySeparateSide(GLenum face, const PStencilSideStateGL& side)
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Order per face: operations, then write mask, then function with its reference and compare
    // mask.
    gl.glStencilOpSeparate(face, side.m_stencilOpFail, side.m_stencilOpZFail,
                           side.m_stencilOpZPass);
    gl.glStencilMaskSeparate(face, side.m_stencilMask);
    gl.glStencilFuncSeparate(face, StencilFunction(side), side.m_stencilFuncRef,
                             side.m_stencilFuncMask);
}

void SeparateFunctionsStencil(const PShaderPassStateGL& state)
{
    if (state.m_stencilMode == STENCILMODE_ONE_SIDED)
    {
        glEnable(GL_STENCIL_TEST);
        // In mode 1, GL_FRONT_AND_BACK gives both faces the front state with one set of calls.
        ApplySeparateSide(GL_FRONT_AND_BACK, state.m_stencilStateFront);
    }
    else if (state.m_stencilMode == STENCILMODE_TWO_SIDED)
    {
        glEnable(GL_STENCIL_TEST);
        // In mode 2 the back face is set first and the front face last.
        ApplySeparateSide(GL_BACK, state.m_stencilStateBack);
        ApplySeparateSide(GL_FRONT, state.m_stencilStateFront);
    }
    else
    {
        TurnStencilOff(state);
    }
}

void ApplyActiveFace(const PStencilSideStateGL& side)
{
    glStencilOp(side.m_stencilOpFail, side.m_stencilOpZFail, side.m_stencilOpZPass);
    glStencilMask(side.m_stencilMask);
    glStencilFunc(StencilFunction(side), side.m_stencilFuncRef, side.m_stencilFuncMask);
}

void ActiveStencilFaceStencil(const PShaderPassStateGL& state)
{
    if (!IsStencilOn(state))
    {
        // Two-sided mode is turned off as well. Otherwise a later state with stencil on would
        // still be tested against back-face values that are no longer current.
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
        TurnStencilOff(state);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    // glActiveStencilFaceEXT chooses which face the plain glStencil* calls change.
    g_coreGLFunctions.glActiveStencilFaceEXT(GL_BACK);
    ApplyActiveFace(BackSide(state));
    // The front face is set last, so it stays the active face after this path returns.
    g_coreGLFunctions.glActiveStencilFaceEXT(GL_FRONT);
    ApplyActiveFace(state.m_stencilStateFront);
}

// The ATI functions set no write masks.
void SeparateStencilATI(const PShaderPassStateGL& state)
{
    if (!IsStencilOn(state))
    {
        TurnStencilOff(state);
        return;
    }
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    const PStencilSideStateGL& front = state.m_stencilStateFront;
    const PStencilSideStateGL& back = BackSide(state);
    glEnable(GL_STENCIL_TEST);
    // The ATI operations are set for each face separately.
    gl.glStencilOpSeparateATI(GL_BACK, back.m_stencilOpFail, back.m_stencilOpZFail,
                              back.m_stencilOpZPass);
    gl.glStencilOpSeparateATI(GL_FRONT, front.m_stencilOpFail, front.m_stencilOpZFail,
                              front.m_stencilOpZPass);
    // One call sets both comparison functions, but only one reference and compare mask. These are
    // the front's, so in mode 2 the back side's reference and compare mask are ignored.
    gl.glStencilFuncSeparateATI(StencilFunction(front), StencilFunction(back),
                                front.m_stencilFuncRef, front.m_stencilFuncMask);
}

// Fallback when no two-sided entry points are loaded. Every stencil group is ignored.
void NoTwoSidedStencil(const PShaderPassStateGL&) {}

}  // namespace

// Starts as the no-op, so stencil state does nothing until SelectTwoSidedStencil runs.
PTwoSidedStencilFunction g_twoSidedStencil = &NoTwoSidedStencil;

void SelectTwoSidedStencil()
{
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Order of preference: the core separate functions, used only when all three are loaded, then
    // the EXT active-face path, then the ATI functions.
    if (gl.glStencilOpSeparate != nullptr && gl.glStencilFuncSeparate != nullptr &&
        gl.glStencilMaskSeparate != nullptr)
    {
        g_twoSidedStencil = &SeparateFunctionsStencil;
    }
    else if (gl.glActiveStencilFaceEXT != nullptr)
    {
        g_twoSidedStencil = &ActiveStencilFaceStencil;
    }
    else if (gl.glStencilOpSeparateATI != nullptr)
    {
        g_twoSidedStencil = &SeparateStencilATI;
    }
    else
    {
        // Set explicitly, so selecting again with fewer functions loaded does not keep an earlier
        // path.
        g_twoSidedStencil = &NoTwoSidedStencil;
    }
}

}  // namespace Plinth::PRendering
