/*
 * Creates a uniquely named folder under the system temporary directory and removes its whole tree
 * on destruction.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace PlinthTest
{

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "plinth-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place, so pattern holds the created path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("could not create a temporary folder");
    }
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::file(const std::string& name) const
{
    return (m_path / name).string();
}

}  // namespace PlinthTest
