// Bit fields over an array of 32-bit words, least significant bit first: bit
// j lies in word j / 32 at bit j mod 32, and a field may straddle two words.
// Context switches pack their values this way (the lights switch's light
// codes are 10-bit fields).
#pragma once

#include <cstdint>

namespace Plinth::PRendering
{

class PackedBits
{
public:
    // A view of wordCount words; the words stay the caller's.
    PackedBits(uint32_t* words, uint32_t wordCount) : m_words(words), m_wordCount(wordCount) {}

    // Whether a field of width bits (0 to 32) at the bit offset lies inside
    // the words.
    bool fits(uint32_t bitOffset, uint32_t width) const
    {
        return width <= 32 && uint64_t(bitOffset) + width <= uint64_t(m_wordCount) * 32;
    }

    // The field, least significant bit first; 0 for width 0 and for a field
    // that does not fit.
    uint32_t read(uint32_t bitOffset, uint32_t width) const
    {
        if (width == 0 || !fits(bitOffset, width))
        {
            return 0;
        }
        const uint32_t word = bitOffset / 32;
        const uint32_t shift = bitOffset % 32;
        uint64_t bits = m_words[word] >> shift;
        if (shift + width > 32)
        {
            bits |= uint64_t(m_words[word + 1]) << (32 - shift);
        }
        return uint32_t(bits & Mask(width));
    }

    // Replaces the field by the low width bits of value; the other bits keep
    // their values. False, with nothing written, for a field that does not
    // fit.
    bool write(uint32_t value, uint32_t bitOffset, uint32_t width)
    {
        if (!fits(bitOffset, width))
        {
            return false;
        }
        if (width == 0)
        {
            return true;
        }
        const uint32_t word = bitOffset / 32;
        const uint32_t shift = bitOffset % 32;
        const uint64_t field = (uint64_t(value) & Mask(width)) << shift;
        const uint64_t mask = Mask(width) << shift;
        m_words[word] = uint32_t((m_words[word] & ~mask) | field);
        if (shift + width > 32)
        {
            m_words[word + 1] = uint32_t((m_words[word + 1] & ~(mask >> 32)) | (field >> 32));
        }
        return true;
    }

private:
    static uint64_t Mask(uint32_t width) { return (uint64_t(1) << width) - 1; }

    uint32_t* m_words;
    uint32_t m_wordCount;
};

}  // namespace Plinth::PRendering
