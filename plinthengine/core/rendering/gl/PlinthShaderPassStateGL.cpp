/*
 * Sends a pass's fixed-function GL state in groups. Each STATEGROUP bit in the mask picks one
 * group, and only those groups are written, using the PASSFLAG bits in m_flags and the stored
 * values. GL enums for comparisons, cull face and polygon mode come from a small index added to
 * the first enum of each range. Stencil goes through g_twoSidedStencil, and line width and point
 * size go through the render interface. Calls that need a loaded entry point are skipped when its
 * pointer is null. The render context must be locked.
 */
#include "rendering/PlinthShaderPassState.h"

#include "PlinthThreadRules.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

namespace
{

void SetEnabled(GLenum capability, bool on)
{
    on ? glEnable(capability) : glDisable(capability);
}

}  // namespace

void PShaderPassStateGL::apply(uint32_t mask) const
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    const PCoreGLFunctions& gl = g_coreGLFunctions;
    // Tests one PASSFLAG bit in m_flags, so each group reads its enables from the same flag word.
    const auto has = [this](uint32_t flag) { return (m_flags & flag) != 0; };

    if ((mask & STATEGROUP_BLEND) != 0)
    {
        if (has(PASSFLAG_BLEND))
        {
            glEnable(GL_BLEND);
            // When colour and alpha use the same factors, plain glBlendFunc is enough and needs no
            // extension pointer.
            if (m_blendSourceColor == m_blendSourceAlpha &&
                m_blendDestinationColor == m_blendDestinationAlpha)
            {
                glBlendFunc(m_blendSourceColor, m_blendDestinationColor);
            }
            else if (gl.glBlendFuncSeparate != nullptr)
            {
                // If the factors differ and glBlendFuncSeparate was not loaded, the blend function
                // keeps whatever value GL already had.
                gl.glBlendFuncSeparate(m_blendSourceColor, m_blendDestinationColor,
                                       m_blendSourceAlpha, m_blendDestinationAlpha);
            }
        }
        else
        {
            glDisable(GL_BLEND);
        }
    }
    // A null glBlendColor pointer skips the whole group, and no error is reported.
    if ((mask & STATEGROUP_BLEND_COLOR) != 0 && gl.glBlendColor != nullptr)
    {
        gl.glBlendColor(m_blendColor.getX(), m_blendColor.getY(), m_blendColor.getZ(),
                        m_blendColor.getW());
    }
    if ((mask & STATEGROUP_BLEND_EQUATION) != 0 && gl.glBlendEquationSeparate != nullptr)
    {
        // Both equations are stored as offsets from GL_FUNC_ADD, so 0 gives GL_FUNC_ADD.
        gl.glBlendEquationSeparate(GL_FUNC_ADD + m_blendEquationColor,
                                   GL_FUNC_ADD + m_blendEquationAlpha);
    }
    if ((mask & STATEGROUP_ALPHA_TEST) != 0)
    {
        SetEnabled(GL_ALPHA_TEST, has(PASSFLAG_ALPHA_TEST));
        // The comparison is only sent when the test is on. Turning the test off leaves the old
        // function in GL.
        if (has(PASSFLAG_ALPHA_TEST))
        {
            // The eight comparison enums from GL_NEVER to GL_ALWAYS are consecutive, so an index
            // of 3 gives GL_LEQUAL. The depth function below uses the same scheme.
            glAlphaFunc(GL_NEVER + m_alphaFunc, m_alphaFuncRefValue);
        }
    }
    if ((mask & STATEGROUP_ALPHA_TO_COVERAGE) != 0)
    {
        SetEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, has(PASSFLAG_ALPHA_TO_COVERAGE));
    }
    if ((mask & STATEGROUP_DEPTH_TEST) != 0)
    {
        SetEnabled(GL_DEPTH_TEST, has(PASSFLAG_DEPTH_TEST));
        if (has(PASSFLAG_DEPTH_TEST))
        {
            glDepthFunc(GL_NEVER + m_depthTestFunc);
        }
    }
    if ((mask & STATEGROUP_DEPTH_WRITE) != 0)
    {
        // Depth writes have no enable of their own and are controlled only through the mask.
        glDepthMask(has(PASSFLAG_DEPTH_WRITE) ? GL_TRUE : GL_FALSE);
    }
    if ((mask & STATEGROUP_CULL_FACE) != 0)
    {
        SetEnabled(GL_CULL_FACE, has(PASSFLAG_CULL_FACE));
        if (has(PASSFLAG_CULL_FACE))
        {
            // Index 0 gives GL_FRONT and 1 gives GL_BACK.
            glCullFace(GL_FRONT + m_cullFaceMode);
        }
    }
    if ((mask & STATEGROUP_STENCIL) != 0)
    {
        // SelectTwoSidedStencil sets this pointer. Until it runs, the pointer is a no-op and the
        // stencil group changes nothing.
        g_twoSidedStencil(*this);
    }
    if ((mask & STATEGROUP_POLYGON_OFFSET) != 0)
    {
        SetEnabled(GL_POLYGON_OFFSET_FILL, has(PASSFLAG_POLYGON_OFFSET_FILL));
        if (has(PASSFLAG_POLYGON_OFFSET_FILL))
        {
            glPolygonOffset(m_polygonOffsetFactor, m_polygonOffsetUnits);
        }
    }
    if ((mask & STATEGROUP_COLOR_MASK) != 0)
    {
        // Each colour channel is written only if its own flag is set.
        glColorMask(has(PASSFLAG_COLOR_WRITE_RED), has(PASSFLAG_COLOR_WRITE_GREEN),
                    has(PASSFLAG_COLOR_WRITE_BLUE), has(PASSFLAG_COLOR_WRITE_ALPHA));
    }
    if ((mask & STATEGROUP_NORMALIZE) != 0)
    {
        SetEnabled(GL_NORMALIZE, has(PASSFLAG_NORMALIZE));
    }
    if ((mask & (STATEGROUP_LINE_WIDTH | STATEGROUP_POINT_SIZE)) != 0)
    {
        // The render interface is fetched only when at least one of these two groups is in the
        // mask.
        const PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
        if ((mask & STATEGROUP_LINE_WIDTH) != 0)
        {
            renderInterface.applyLineWidth(m_lineWidth);
        }
        if ((mask & STATEGROUP_POINT_SIZE) != 0)
        {
            renderInterface.applyPointSize(m_pointSize);
        }
    }
    if ((mask & STATEGROUP_POINT_SPRITE) != 0)
    {
        PRenderInterfaceGL::ApplyPointSpriteMask(m_pointTexCoordMask);
    }
    if ((mask & STATEGROUP_POLYGON_MODE) != 0)
    {
        // Both faces get the same mode: index 0 is GL_POINT, 1 is GL_LINE and 2 is GL_FILL.
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT + m_polygonModeMode);
    }
}

}  // namespace Plinth::PRendering
