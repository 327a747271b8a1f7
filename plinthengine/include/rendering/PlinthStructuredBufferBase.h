// PStructuredBufferBase: an array of m_elementCount elements of m_elementSize
// bytes each.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PStructuredBufferBase : public PBase
{
public:
    // "PStructuredBufferBase", concrete, parent PBase; members m_elementCount,
    // m_elementSize, m_flags.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    uint32_t m_elementCount = 0;
    uint32_t m_elementSize = 0;
    // Carried from the asset; nothing interprets it.
    uint32_t m_flags = 0;
    uint32_t m_currentBufferIndex = 0;
    uint8_t m_lockState = 0;
};

}  // namespace Plinth::PRendering
