// The GL part shared by constant and structured buffers. This back end gives
// them no GL buffer objects: the part keeps a list of buffer slots and a
// binding word, so that the buffers load, copy and destroy as they do on back
// ends that draw with them.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "PlinthSharray.h"

namespace Plinth::PRendering
{

// One buffer slot: 0 = no buffer object.
struct PBufferSlotGL
{
    uint32_t m_buffer = 0;
};

template <class Base>
class PBufferSlotsGL : public Base
{
public:
    // One empty slot, not bound.
    PBufferSlotsGL() { m_bufferSlots.resize(1); }
    // The copy has its own slot list and the source's binding word.
    PBufferSlotsGL(const PBufferSlotsGL&) = default;
    PBufferSlotsGL& operator=(const PBufferSlotsGL&) = default;
    // Clears the binding and frees the slot list, leaving it empty. Touches
    // no GL object and needs no lock.
    ~PBufferSlotsGL()
    {
        m_binding = 0;
        m_bufferSlots.resize(0);
    }

    bool isBound() const { return m_binding != 0; }
    PResult unbind()
    {
        m_binding = 0;
        return PE_NO_ERROR;
    }

    PSharray<PBufferSlotGL> m_bufferSlots;
    // 0: not bound. Nothing on this back end sets it.
    uint32_t m_binding = 0;
};

}  // namespace Plinth::PRendering
