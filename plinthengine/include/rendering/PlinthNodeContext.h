// PNodeContext: the packed values of all context switches of an effect for
// one draw situation, in switch order. An effect keeps one per compiled
// context variant, sorted, and finds a draw's variant by comparing a probe
// against them.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthSharray.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PNodeContext : public PBase
{
public:
    // -1, 0 or 1: fewer words sort first, then the words compare in order as
    // unsigned values.
    int compare(const uint32_t* words, uint32_t wordCount) const;

    // "PNodeContext", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PSharray<uint32_t> m_packedSwitches;
};

}  // namespace Plinth::PRendering
