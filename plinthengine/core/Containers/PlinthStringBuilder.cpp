#include "PlinthStringBuilder.h"

#include <cstdio>
#include <cstring>

namespace Plinth
{

namespace
{

constexpr uint64_t kGrowthSlack = 128;

// A capacity beyond what a count word holds is asked for as such, so the array
// refuses and reports it instead of wrapping to a small size.
uint32_t ClampedCount(uint64_t count)
{
    return count > kArrayMaximumCount ? kArrayMaximumCount + 1 : uint32_t(count);
}

}  // namespace

PStringBuilder::PStringBuilder(const char* text)
{
    if (text == nullptr)
    {
        return;
    }
    const size_t length = std::strlen(text);
    if (m_buffer.resize(ClampedCount(uint64_t(length) + 1 + kGrowthSlack)) != PE_NO_ERROR)
    {
        return;
    }
    std::memcpy(m_buffer.getElements(), text, length + 1);
    m_length = uint32_t(length + 1);
}

void PStringBuilder::append(const char* text)
{
    if (text == nullptr)
    {
        text = "NULL Pointer";
    }
    appendCharacters(text, std::strlen(text));
}

void PStringBuilder::appendInteger(int value)
{
    char digits[50];
    const int length = std::snprintf(digits, sizeof(digits), "%d", value);
    appendCharacters(digits, size_t(length));
}

void PStringBuilder::appendCharacters(const char* characters, size_t count)
{
    if (count == 0 && m_length != 0)
    {
        return;
    }
    // An empty builder has no terminator to write over yet.
    const uint32_t terminatorToAdd = m_length == 0 ? 1 : 0;
    if (uint64_t(m_length) + terminatorToAdd + count > m_buffer.getCount())
    {
        const uint64_t capacity = uint64_t(m_length) + count + kGrowthSlack;
        if (m_buffer.resizeWithPreserve(ClampedCount(capacity)) != PE_NO_ERROR)
        {
            return;
        }
    }
    char* text = m_buffer.getElements();
    std::memcpy(text + m_length + terminatorToAdd - 1, characters, count);
    m_length += terminatorToAdd + uint32_t(count);
    text[m_length - 1] = '\0';
}

}  // namespace Plinth
