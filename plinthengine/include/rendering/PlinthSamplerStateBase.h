// PSamplerStateBase: how a shader samples a texture (filters, wrap modes,
// level-of-detail range, anisotropy, depth comparison). The values can be
// changed until the state is bound for rendering; from then on every setter
// refuses until the back end releases its sampler object.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthResult.h"

namespace Plinth
{
class PClassDescriptor;
class PType;
}  // namespace Plinth

namespace Plinth::PRendering
{

// Bits of PSamplerStateBase::m_flags.
enum PSamplerStateFlags : uint32_t
{
    SAMPLER_STATE_COMPARE = 0x40,
    // Bound for rendering: the values are frozen.
    SAMPLER_STATE_BOUND = 0x80,
};

class PSamplerStateBase : public PBase
{
public:
    // Filter values: 0 nearest, 1 linear, 2 nearest of the nearest level, 3
    // linear in the nearest level, 4 nearest between two levels, 5 trilinear.
    using PSamplerStateFilterFormatType = uint32_t;
    // Wrap values: 0 clamp, 1 repeat, 2 clamp to edge, 3 clamp to border, 4
    // mirrored repeat.
    using PSamplerStateWrapFormatType = uint32_t;

    // Each setter refuses a bound state with PE_SET_ONCE and stores nothing; the
    // filter and wrap setters store the value's low byte unchecked.
    PResult setMinFilter(PSamplerStateFilterFormatType filter);
    // Only 0 and 1; anything else is refused with PE_INVALID_ARGUMENT.
    PResult setMagFilter(PSamplerStateFilterFormatType filter);
    PResult setWrapS(PSamplerStateWrapFormatType wrap);
    PResult setWrapT(PSamplerStateWrapFormatType wrap);
    PResult setWrapR(PSamplerStateWrapFormatType wrap);
    PResult setLodBias(float bias);
    PResult setMaxAnisotropy(float anisotropy);
    PResult setBorderColor(uint32_t color);
    PResult setBaseLevel(uint32_t level);
    PResult setMaxLevel(uint32_t level);
    PResult setEnableCompare(bool enable);

    bool isBound() const { return (m_flags & SAMPLER_STATE_BOUND) != 0; }

    // The 32-bit types of the filter and wrap arguments, named
    // "Plinth::PRendering::PSamplerStateBase::PSamplerStateFilterFormatType"
    // and "...PSamplerStateWrapFormatType".
    static PType* GetFilterFormatType();
    static PType* GetWrapFormatType();

    // "PSamplerStateBase", concrete, parent PBase; the setters as script
    // methods.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    uint8_t m_minFilter = 5;
    uint8_t m_magFilter = 1;
    uint8_t m_wrapS = 1;
    uint8_t m_wrapT = 1;
    uint8_t m_wrapR = 1;
    // Kept, but GL is always given a bias of 0.
    float m_lodBias = 0.0f;
    float m_maxAnisotropy = 1.0f;
    // Packed colour; kept, not given to GL.
    uint32_t m_borderColor = 0;
    uint32_t m_baseLevel = 0;
    uint32_t m_maxLevel = 1024;
    uint32_t m_flags = 0;

private:
    // False, after reporting the refusal under the setter's name, when the
    // state is bound.
    bool checkChangeable(const char* function) const;
};

}  // namespace Plinth::PRendering
