// PString: the engine's one-word string. The word is the text pointer; bit 0
// set marks a borrowed text that is never freed, so owned texts are allocated
// 2-byte aligned and borrowed ones must be. A null word is a string without text.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth
{

class PString
{
public:
    PString() = default;
    // An owned copy of the text; without memory for it the copy has no text.
    PString(const PString& source);
    // Copies the text (owned); without memory for it the string is unchanged.
    PString& operator=(const PString& source);
    ~PString();

    // An owned copy of text (null: no text). PE_OUT_OF_MEMORY without a report when the copy
    // cannot be allocated, the string unchanged.
    PResult set(const char* text);
    // Borrows buffer (null: no text). An odd address is reported and gives PE_INVALID_ARGUMENT,
    // the string unchanged.
    PResult setToExternalBuffer(const char* buffer);

    // The text, or null for a string without text.
    const char* c_str() const { return reinterpret_cast<const char*>(m_buffer & ~uintptr_t(1)); }
    bool isExternal() const { return (m_buffer & 1) != 0; }

    // Equal when the text pointer is text (both null included); otherwise
    // unequal when either is null; otherwise compares the characters.
    bool operator==(const char* text) const;

private:
    void release();

    uintptr_t m_buffer = 0;
};

}  // namespace Plinth
