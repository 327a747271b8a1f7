/*
 * Keeps the render-target bindings: up to kColorTargetCount color slots plus one depth-stencil
 * slot, each with a bit or flag telling whether it is bound.
 */
#include "rendering/PlinthRenderInterfaceBase.h"

#include "PlinthError.h"

namespace Plinth::PRendering
{

PResult PRenderInterfaceBase::setColorTarget(const PRenderTargetBinding* binding, uint32_t index)
{
    // Checked before the copy: slot index must exist to be written.
    if (index >= kColorTargetCount)
    {
        PLINTH_REPORT_ERROR("core\\rendering\\gl\\PlinthRenderInterfaceGL",
                            "Plinth::PRendering::PRenderInterfaceGL::setColorTarget",
                            "The color target (%d) exceeds the number of available color targets "
                            "(4)",
                            static_cast<int>(index));
        return PE_INVALID_ARGUMENT;
    }
    if (binding != nullptr)
    {
        m_colorTargets[index] = *binding;
        // Index 2 sets bit 0x04. The stored binding stays in the slot until the next non-null call
        // overwrites it.
        m_colorTargetMask = static_cast<uint8_t>(m_colorTargetMask | (1u << index));
    }
    else
    {
        // Unbinding clears only the mask bit. The old binding data stays in the slot.
        m_colorTargetMask = static_cast<uint8_t>(m_colorTargetMask & ~(1u << index));
    }
    return PE_NO_ERROR;
}

void PRenderInterfaceBase::setDepthStencilTarget(const PRenderTargetBinding* binding)
{
    if (binding != nullptr)
    {
        m_depthStencilTarget = *binding;
        m_depthStencilBound = 1;
    }
    else
    {
        // Only the flag drops. m_depthStencilTarget keeps its last value.
        m_depthStencilBound = 0;
    }
}

}  // namespace Plinth::PRendering
