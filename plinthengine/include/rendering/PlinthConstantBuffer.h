// PConstantBuffer: the constant buffer that code creates and assets carry.
#pragma once

#include "rendering/gl/PlinthConstantBufferGL.h"

namespace Plinth::PRendering
{

class PConstantBuffer : public PConstantBufferGL
{
public:
    PConstantBuffer() = default;
    PConstantBuffer(const PConstantBuffer&) = default;
    PConstantBuffer& operator=(const PConstantBuffer&) = default;
    // Unbinds a bound buffer first.
    ~PConstantBuffer()
    {
        if (isBound())
        {
            unbind();
        }
    }

    // "PConstantBuffer", concrete, parent PConstantBufferGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
