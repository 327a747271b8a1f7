#include "content/assetfile/WholeFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace PlinthAssetFile
{

bool WriteWholeFile(const std::vector<uint8_t>& bytes, const std::string& path)
{
    // Written beside the file and given its name once closed: a write cut
    // short leaves no part of a file at the name, nor loses the one there.
    const std::string partial = path + ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    std::error_code renamed;
    if (out)
    {
        std::filesystem::rename(partial, path, renamed);
    }
    if (!out || renamed)
    {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return false;
    }
    return true;
}

}  // namespace PlinthAssetFile
