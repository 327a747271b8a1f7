// The platform-independent part of the render interface: the render targets
// last bound by playback, the scene flag and the sizes and fill levels of the
// dynamic vertex and index buffers.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PRendering
{

class PRenderTarget;

// A render target bound for drawing: the target (null: none), a word that
// set() zeroes, the mip level drawn into, and a flag the render interface
// keeps in its own copies once the target is attached to its frame buffer.
struct PRenderTargetBinding
{
    PRenderTarget* m_renderTarget = nullptr;
    uint32_t m_reserved = 0;
    uint32_t m_mipLevel = 0;
    uint32_t m_attached = 0;

    void set(PRenderTarget* target, uint32_t mipLevel)
    {
        m_renderTarget = target;
        m_reserved = 0;
        m_mipLevel = mipLevel;
        m_attached = 0;
    }
};

constexpr uint32_t kColorTargetCount = 4;

// Bit 0 of PRenderInterfaceBase::m_flags.
constexpr uint32_t RENDERINTERFACE_SCENE_OPEN = 0x1;

class PRenderInterfaceBase
{
public:
    uint32_t m_flags = 0;
    PRenderTargetBinding m_colorTargets[kColorTargetCount];
    PRenderTargetBinding m_depthStencilTarget;
    uint8_t m_colorTargetMask = 0;  // bit i: colour slot i holds a binding
    uint8_t m_depthStencilBound = 0;
    uint32_t m_dynamicVertexBufferSize = 1048576;  // bytes of each dynamic vertex buffer
    uint32_t m_dynamicIndexBufferSize = 262144;    // bytes of each dynamic index buffer
    uint32_t m_dynamicVertexOffset = 0;            // bytes written into the mapped pair
    uint32_t m_dynamicIndexOffset = 0;

    // Keep copies of the bindings last set, by the render thread's target
    // commands (binding null: the slot is cleared). A colour index of 4 or
    // more is refused with PE_INVALID_ARGUMENT before anything is stored.
    PResult setColorTarget(const PRenderTargetBinding* binding, uint32_t index);
    void setDepthStencilTarget(const PRenderTargetBinding* binding);

    // What the recording side knows of the device, answered by the one back
    // end's interface. The viewport it last set, and the size of the window's
    // colour buffer; the viewport's under the render-context lock.
    static void GetDeviceViewportSize(uint32_t* width, uint32_t* height);
    static void GetBackBufferColorSize(uint32_t* width, uint32_t* height);
};

}  // namespace Plinth::PRendering
