/*
 * Records each (level, text) pair the engine's print sink receives, under one mutex, and joins the
 * records back into text for a test to read.
 */
#include "support/PrintCapture.h"

namespace PlinthTest
{

// The sink current before this one is saved first, so the destructor can put it back.
PrintCapture::PrintCapture() : m_previous(Plinth::GetTTYCallback())
{
    Plinth::GetTTYCallback() = this;
}

PrintCapture::~PrintCapture()
{
    // Only restores when this capture is still the current sink; if another sink was installed
    // since, that one is left in place.
    if (Plinth::GetTTYCallback() == this)
    {
        Plinth::GetTTYCallback() = m_previous;
    }
}

void PrintCapture::output(int level, const char* text)
{
    // The mutex keeps output() and the readers below from touching m_lines at the same time.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(level, text);
}

std::vector<std::pair<int, std::string>> PrintCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::string PrintCapture::text(int level) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string joined;
    // Texts are joined with no separator: with (1,"a"), (2,"b"), (1,"c") captured, text(1) gives
    // "ac".
    for (const auto& [lineLevel, line] : m_lines)
    {
        if (lineLevel == level)
        {
            joined += line;
        }
    }
    return joined;
}

std::string PrintCapture::all() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string joined;
    for (const auto& line : m_lines)
    {
        joined += line.second;
    }
    return joined;
}

bool PrintCapture::contains(int level, const std::string& fragment) const
{
    // The search runs over the joined text, so a fragment split across two captured texts still
    // matches.
    return text(level).find(fragment) != std::string::npos;
}

void PrintCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

}  // namespace PlinthTest
