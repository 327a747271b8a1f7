// PStructuredBufferGL: the GL part of a structured buffer.
#pragma once

#include "rendering/PlinthStructuredBufferBase.h"
#include "rendering/gl/PlinthBufferSlotsGL.h"

namespace Plinth::PRendering
{

class PStructuredBufferGL : public PBufferSlotsGL<PStructuredBufferBase>
{
public:
    using PStructuredBufferBufferGL = PBufferSlotGL;

    // "PStructuredBufferGL", concrete, parent PStructuredBufferBase, no
    // members.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
