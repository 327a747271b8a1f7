// Rounding sizes and offsets up to a multiple of an alignment, for record
// layouts, ring blocks and file images.
#pragma once

#include <concepts>
#include <type_traits>

namespace Plinth
{

// value rounded up to the next multiple of alignment (any alignment, not only
// powers of two); an alignment of 0 or 1 leaves value as it is. The result is
// in value's type, so a 32-bit size stays 32-bit.
template <std::unsigned_integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment)
{
    return alignment <= 1 ? value : static_cast<T>((value + alignment - 1) / alignment * alignment);
}

}  // namespace Plinth
