// PStructuredBuffer: the structured buffer that code creates and assets
// carry.
#pragma once

#include "rendering/gl/PlinthStructuredBufferGL.h"

namespace Plinth::PRendering
{

class PStructuredBuffer : public PStructuredBufferGL
{
public:
    PStructuredBuffer() = default;
    PStructuredBuffer(const PStructuredBuffer&) = default;
    PStructuredBuffer& operator=(const PStructuredBuffer&) = default;
    // Unbinds a bound buffer first.
    ~PStructuredBuffer()
    {
        if (isBound())
        {
            unbind();
        }
    }

    // "PStructuredBuffer", concrete, parent PStructuredBufferGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
