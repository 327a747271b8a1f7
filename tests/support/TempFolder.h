// A temporary folder that exists while the object lives and is removed with
// everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace PlinthTest
{

class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of a file or folder inside, as UTF-8 text.
    std::string file(const std::string& name) const;

private:
    std::filesystem::path m_path;
};

}  // namespace PlinthTest
