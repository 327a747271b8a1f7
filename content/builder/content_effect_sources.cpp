#include "content/builder/content_effect_sources.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace content
{

std::string ReadEffectSource(const std::string& fileName)
{
    const std::string path = std::string(OREVAULT_CONTENT_EFFECTS_DIR) + "/" + fileName;
    // A folder opens for reading too, and gives no bytes; a regular file is
    // read to the size it has, so that a read cut short is not taken as
    // the program's end.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
    std::ifstream file(path, std::ios::binary);
    if (!regular || error || !file)
    {
        throw std::runtime_error("cannot read " + path);
    }
    std::string text(size, '\0');
    file.read(text.data(), std::streamsize(size));
    if (std::uintmax_t(file.gcount()) != size)
    {
        throw std::runtime_error("cannot read " + path);
    }
    return text;
}

}  // namespace content
