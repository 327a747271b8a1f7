// PStringBuilder: a growable text over an engine char array. It grows by the
// text appended plus 128 characters, so short appends rarely reallocate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PlinthArray.h"

namespace Plinth
{

class PStringBuilder
{
public:
    // A null text gives an empty builder (no buffer, length 0).
    explicit PStringBuilder(const char* text = nullptr);

    // Appends text; a null text appends "NULL Pointer". When the buffer cannot
    // grow (the array reports it) the text is not appended.
    void append(const char* text);
    // Appends the value in decimal.
    void appendInteger(int value);

    // The text, or null while the builder is empty.
    const char* getText() const { return m_length != 0 ? m_buffer.getElements() : nullptr; }
    // Characters including the terminator; 0 while empty.
    uint32_t getLength() const { return m_length; }
    uint32_t getCapacity() const { return m_buffer.getCount(); }

private:
    // count characters, none of them zero.
    void appendCharacters(const char* characters, size_t count);

    PArray<char, 1> m_buffer;  // its count is the capacity
    uint32_t m_length = 0;
};

}  // namespace Plinth
