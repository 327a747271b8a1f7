/*
 * Stores its text in one word: either an owned heap copy or an external caller buffer, with the
 * low bit telling the two apart, and zero meaning no text. set builds the copy before release
 * drops the old text, and release frees only owned text.
 */
#include "PlinthString.h"

#include <cstring>

#include "PlinthError.h"
#include "PlinthMemory.h"

namespace Plinth
{

PString::PString(const PString& source)
{
    set(source.c_str());
}

PString& PString::operator=(const PString& source)
{
    set(source.c_str());  // copies before the old text goes: source may be this
    return *this;
}

PString::~PString()
{
    release();
}

PResult PString::set(const char* text)
{
    uintptr_t buffer = 0;
    if (text != nullptr)
    {
        const size_t size = std::strlen(text) + 1;
        // A 2-byte alignment keeps the low bit clear, so an owned copy never reads as external.
        char* copy = static_cast<char*>(AllocateAligned(size, 2));
        if (copy == nullptr)
        {
            return PE_OUT_OF_MEMORY;
        }
        std::memcpy(copy, text, size);
        buffer = reinterpret_cast<uintptr_t>(copy);
    }
    release();
    m_buffer = buffer;
    return PE_NO_ERROR;
}

PResult PString::setToExternalBuffer(const char* buffer)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
    // An odd address would collide with the external marker bit added below.
    if ((address & 1) != 0)
    {
        PLINTH_REPORT_ERROR("include\\PlinthString", "Plinth::PString::setToExternalBuffer",
                            "The specified external array (%p) is not 2 byte aligned.",
                            static_cast<const void*>(buffer));
        return PE_INVALID_ARGUMENT;
    }
    release();
    // A null buffer clears the string instead of marking it external.
    m_buffer = address != 0 ? address + 1 : 0;
    return PE_NO_ERROR;
}

bool PString::operator==(const char* text) const
{
    const char* own = c_str();
    // Two null texts compare equal, while one null and one non-null compare unequal.
    if (own == text)
    {
        return true;
    }
    if (own == nullptr || text == nullptr)
    {
        return false;
    }
    return std::strcmp(own, text) == 0;
}

void PString::release()
{
    if (!isExternal())
    {
        Free(const_cast<char*>(c_str()));
    }
}

}  // namespace Plinth
