// Calls a body with a number as a constant where it takes one of a few
// usual values, so that the loops of the usual shapes unroll.
#pragma once

#include <cstdint>
#include <type_traits>

namespace Plinth::PSerialization::PBinary::PInternal
{

// Calls body with value as a constant (std::integral_constant) when it is one
// of Values, else as a number: the loops of the usual shapes unroll.
template <uint32_t... Values, class Body>
inline void WithConstant(uint32_t value, Body body)
{
    const bool constant =
        ((value == Values ? (body(std::integral_constant<uint32_t, Values>()), true) : false) ||
         ...);
    if (!constant)
    {
        body(value);
    }
}

// The value of a WithConstant constant; 0 for a number.
template <class Value>
constexpr uint32_t ConstantOr0()
{
    if constexpr (std::is_same_v<Value, uint32_t>)
    {
        return 0;
    }
    else
    {
        return Value::value;
    }
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
