// PSamplerState: the sampler state that code constructs and assets carry.
#pragma once

#include "rendering/gl/PlinthSamplerStateGL.h"

namespace Plinth::PRendering
{

class PSamplerState : public PSamplerStateGL
{
public:
    // "PSamplerState", concrete, parent PSamplerStateGL.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
