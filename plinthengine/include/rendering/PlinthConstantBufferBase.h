// PConstantBufferBase: a block of shader constants of m_size bytes.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PConstantBufferBase : public PBase
{
public:
    // "PConstantBufferBase", concrete, parent PBase; member m_size.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Bytes of the contents.
    uint32_t m_size = 0;
    // The back end's buffer in use.
    uint32_t m_currentBufferIndex = 0;
    uint8_t m_lockState = 0;
};

}  // namespace Plinth::PRendering
