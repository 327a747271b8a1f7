// An environment variable set (or removed) while the object lives; the value
// it had before comes back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace PlinthTest
{

class ScopedVariable
{
public:
    // A null value removes the variable.
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
        {
            m_previous = previous;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { m_previous ? setenv(m_name, m_previous->c_str(), 1) : unsetenv(m_name); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_previous;
};

}  // namespace PlinthTest
