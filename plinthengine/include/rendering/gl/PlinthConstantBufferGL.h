// PConstantBufferGL: the GL part of a constant buffer.
#pragma once

#include "rendering/PlinthConstantBufferBase.h"
#include "rendering/gl/PlinthBufferSlotsGL.h"

namespace Plinth::PRendering
{

class PConstantBufferGL : public PBufferSlotsGL<PConstantBufferBase>
{
public:
    using PConstantBufferBufferGL = PBufferSlotGL;

    // The slots in the list, 1 for an empty list.
    uint32_t getBufferCount() const
    {
        const uint32_t count = m_bufferSlots.getCount();
        return count != 0 ? count : 1;
    }

    // "PConstantBufferGL", concrete, parent PConstantBufferBase, no members.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
