// libFuzzer entry: outside bytes as config.ini, read as the game reads it
// before the engine starts. Any file must read; the record it gives must
// hold a culture code of 1 to 15 bytes, zero-terminated in its field.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "PlinthPrint.h"
#include "src/game/game_ini_reader.h"
#include "src/game/game_settings.h"
#include "src/savesystem/savesystem_files.h"

namespace
{

class SilentSink : public Plinth::PTTYCallback
{
public:
    void output(int, const char*) override {}
};

std::filesystem::path g_folder;

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// The settings file's path inside a fresh local data folder for this run,
// in memory where the system has a folder there: rewriting a file on disk
// for every input would cost more than reading it.
std::string PrepareConfigPath()
{
    static SilentSink s_sink;
    Plinth::GetTTYCallback() = &s_sink;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string folder = (base / "settings-fuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr)
    {
        std::abort();
    }
    g_folder = folder;
    std::atexit(RemoveFolder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    char path[savesystem::win32::kPathCapacity];
    if (game::getConfigFilePath(path) != Plinth::PE_NO_ERROR)
    {
        std::abort();
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string s_path = PrepareConfigPath();
    std::FILE* file = std::fopen(s_path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
    {
        std::abort();
    }
    game::GameSettings settings;
    if (game::readGameSettings(settings) != Plinth::PE_NO_ERROR)
    {
        std::abort();
    }
    const size_t length = strnlen(settings.cultureCode, game::kCultureCodeSize);
    if (length == 0 || length >= game::kCultureCodeSize)
    {
        std::abort();
    }
    // The same text through the reader's other entry, with names from the
    // text's own start as section and key.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const game::IniReader reader = game::IniReader::fromText(text);
    const std::string name(text.substr(0, std::min<size_t>(size, 8)));
    reader.readInteger(name, name, 0);
    reader.readText(name, "", "");
    return 0;
}
