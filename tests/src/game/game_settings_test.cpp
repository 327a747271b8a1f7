#include "src/game/game_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PlinthPrint.h"
#include "src/savesystem/savesystem_files.h"
#include "support/PrintCapture.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using game::GameSettings;
using PlinthTest::ScopedVariable;
using savesystem::win32::kPathCapacity;

// A temporary folder standing for the local data folder.
class ConfigHome
{
public:
    ConfigHome() : m_variable("XDG_CONFIG_HOME", m_folder.path().c_str()) {}

    std::filesystem::path configPath() const
    {
        return m_folder.path() / "Quillfen" / "Orevault" / "config.ini";
    }

    void write(const std::string& text) const
    {
        std::filesystem::create_directories(configPath().parent_path());
        std::ofstream(configPath(), std::ios::binary) << text;
    }

private:
    PlinthTest::TempFolder m_folder;
    ScopedVariable m_variable;
};

struct Expected
{
    int32_t width;
    int32_t height;
    uint8_t fullscreen;
    uint8_t antialiasing;
    const char* cultureCode;
};

void expectSettings(const GameSettings& settings, const Expected& expected)
{
    EXPECT_EQ(settings.width, expected.width);
    EXPECT_EQ(settings.height, expected.height);
    EXPECT_EQ(settings.fullscreen, expected.fullscreen);
    EXPECT_EQ(settings.antialiasing, expected.antialiasing);
    // The whole field: the code, then zero bytes to its end.
    char field[game::kCultureCodeSize] = {};
    std::strncpy(field, expected.cultureCode, sizeof(field) - 1);
    EXPECT_EQ(std::memcmp(settings.cultureCode, field, sizeof(field)), 0)
        << "culture code \"" << std::string(settings.cultureCode, sizeof(field)) << "\"";
}

// ---------------------------------------------------------------------------
// The path

TEST(GameSettings, ConfigFileLiesInTheMakersAndProductsFolders)
{
    ConfigHome home;
    char path[kPathCapacity];
    ASSERT_EQ(game::getConfigFilePath(path), Plinth::PE_NO_ERROR);
    EXPECT_EQ(std::filesystem::path(path), home.configPath());
}

TEST(GameSettings, ConfigFileFallsBackToTheHomeFolder)
{
    PlinthTest::TempFolder folder;
    const ScopedVariable home("HOME", folder.path().c_str());
    char path[kPathCapacity];
    // An unset variable and a relative one are both passed over.
    for (const char* configHome : {static_cast<const char*>(nullptr), "relative/folder"})
    {
        const ScopedVariable variable("XDG_CONFIG_HOME", configHome);
        ASSERT_EQ(game::getConfigFilePath(path), Plinth::PE_NO_ERROR);
        EXPECT_EQ(std::filesystem::path(path),
                  folder.path() / ".config/Quillfen/Orevault/config.ini");
    }
}

TEST(GameSettings, ConfigFilePathFailures)
{
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(game::getConfigFilePath(nullptr), Plinth::PE_NULL_POINTER);

    char path[kPathCapacity];
    const char emptyPath[kPathCapacity] = {};
    {
        // No local data folder at all.
        const ScopedVariable configHome("XDG_CONFIG_HOME", nullptr);
        const ScopedVariable home("HOME", nullptr);
        std::memset(path, 'x', sizeof(path));
        EXPECT_EQ(game::getConfigFilePath(path), Plinth::PE_INVALID_ARGUMENT);
        EXPECT_EQ(std::memcmp(path, emptyPath, sizeof(path)), 0);
    }
    // A folder whose path only just leaves no room for the rest.
    const std::string longFolder = "/" + std::string(kPathCapacity - 20, 'f');
    const ScopedVariable configHome("XDG_CONFIG_HOME", longFolder.c_str());
    std::memset(path, 'x', sizeof(path));
    EXPECT_EQ(game::getConfigFilePath(path), Plinth::PE_INVALID_ARGUMENT);
    EXPECT_EQ(std::memcmp(path, emptyPath, sizeof(path)), 0);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_ERROR, "local app data folder"));
}

// ---------------------------------------------------------------------------
// Reading

TEST(GameSettings, NoFileLeavesEveryDefault)
{
    ConfigHome home;
    GameSettings settings;
    settings.width = 640;  // the reader's defaults replace what was there
    EXPECT_EQ(game::readGameSettings(settings), Plinth::PE_NO_ERROR);
    expectSettings(settings, {0, 0, 1, 1, "en"});
}

TEST(GameSettings, ReadsEachSetting)
{
    const struct
    {
        const char* file;
        Expected expected;
    } cases[] = {
        // Only exactly 1 turns fullscreen or multisampling on
        {"[Video]\nFullscreen=2\n", {0, 0, 0, 1, "en"}},
        {"[Video]\nFullscreen=0\n", {0, 0, 0, 1, "en"}},
        {"[Video]\nFullscreen=1\n", {0, 0, 1, 1, "en"}},
        {"[Video]\nAntialiasing=4\n", {0, 0, 1, 0, "en"}},
        {"[Video]\nAntialiasing=0\n", {0, 0, 1, 0, "en"}},
        {"[Video]\nAntialiasing=yes\n", {0, 0, 1, 0, "en"}},
        {"[Video]\nFullscreen=\n", {0, 0, 1, 1, "en"}},
        // The size is used as it is, whatever it is
        {"[Video]\nResolutionWidth=1280\nResolutionHeight=720\nFullscreen=1\n",
         {1280, 720, 1, 1, "en"}},
        {"[Video]\nResolutionWidth=-5\nResolutionHeight=99999999999\n",
         {-5, 2147483647, 1, 1, "en"}},
        {"[Video]\nResolutionWidth=800x600\n", {800, 0, 1, 1, "en"}},
        // Culture codes
        {"[General]\nCultureCode=de\n", {0, 0, 1, 1, "de"}},
        {"[General]\nCultureCode=\"zh-Hant-TW\"\n", {0, 0, 1, 1, "zh-Hant-TW"}},
        {"[General]\nCultureCode=\xE6\x97\xA5\xE6\x9C\xAC\n",
         {0, 0, 1, 1, "\xE6\x97\xA5\xE6\x9C\xAC"}},
        {"[General]\nCultureCode=abcdefghijklmno\n", {0, 0, 1, 1, "abcdefghijklmno"}},
        // Keys sit in their own sections only
        {"[General]\nFullscreen=0\n[Video]\nCultureCode=de\n", {0, 0, 1, 1, "en"}},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.file);
        ConfigHome home;
        home.write(row.file);
        GameSettings settings;
        EXPECT_EQ(game::readGameSettings(settings), Plinth::PE_NO_ERROR);
        expectSettings(settings, row.expected);
    }
}

// Each size larger than a window can be is told with the file's path, the
// setting and its value; sizes up to the largest, and those the game leaves
// alone (0, negative), are not.
TEST(GameSettings, ImpossibleWindowSizesAreToldWithTheirSetting)
{
    constexpr uint32_t kLargestSide = 16384;
    const struct
    {
        const char* file;
        const char* told;  // null: nothing
    } cases[] = {
        {"[Video]\nResolutionWidth=100000\nResolutionHeight=720\n",
         "[Video] ResolutionWidth=100000 is larger than any window can be (16384 pixels)"},
        {"[Video]\nResolutionWidth=1280\nResolutionHeight=2147483647\n",
         "[Video] ResolutionHeight=2147483647 is larger"},
        {"[Video]\nResolutionWidth=16385\nResolutionHeight=16385\n",
         "[Video] ResolutionHeight=16385 is larger"},
        {"[Video]\nResolutionWidth=16384\nResolutionHeight=16384\n", nullptr},
        {"[Video]\nResolutionWidth=-100000\nResolutionHeight=0\n", nullptr},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(row.file);
        ConfigHome home;
        home.write(row.file);
        GameSettings settings;
        ASSERT_EQ(game::readGameSettings(settings), Plinth::PE_NO_ERROR);
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(game::reportImpossibleWindowSize(settings, kLargestSide), row.told != nullptr);
        if (row.told != nullptr)
        {
            EXPECT_TRUE(
                capture.contains(Plinth::PRINT_ERROR, home.configPath().string() + ": " + row.told))
                << capture.all();
        }
        else
        {
            EXPECT_EQ(capture.all(), "");
        }
    }
}

TEST(GameSettings, ReadsAHandWrittenFile)
{
    ConfigHome home;
    home.write(
        "\xEF\xBB\xBF; Orevault settings\r\n"
        "[ general ]\r\n"
        "  cultureCODE =  fr  \r\n"
        "\r\n"
        "[VIDEO]\r\n"
        "resolutionwidth\t= 1920\r\n"
        "ResolutionHeight =1080 ; full HD\r\n"
        ";Fullscreen=1\r\n"
        "FULLSCREEN = 0\r\n"
        "Antialiasing=1\r\n");
    GameSettings settings;
    EXPECT_EQ(game::readGameSettings(settings), Plinth::PE_NO_ERROR);
    expectSettings(settings, {1920, 1080, 0, 1, "fr"});
}

// A code is kept whole or not at all: one the 16-byte field cannot hold whole
// gives "en" with a warning, and the rest of the file still applies.
TEST(GameSettings, CultureCodesAreKeptWholeOrReplacedByEnglish)
{
    const struct
    {
        std::string code;
        bool fits;
    } cases[] = {
        // 15 bytes of UTF-8 fit, however many characters they are
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87", true},
        {"de-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE", true},
        {"\xF0\x9F\x8C\x8D", true},
        // Too long
        {"abcdefghijklmnop", false},
        {"de-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xC3\xA9", false},
        {std::string(300, 'x'), false},
        // Not UTF-8
        {"\xC3", false},              // a sequence cut short
        {"d\x80", false},             // a stray continuation byte
        {"\xC0\xAF", false},          // an overlong form
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {std::string("d\0e", 3), false},
        // No code at all
        {"", false},
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(testing::PrintToString(row.code));
        ConfigHome home;
        home.write("[General]\nCultureCode=" + row.code + "\n[Video]\nResolutionWidth=1024\n");
        PlinthTest::PrintCapture capture;
        // On the heap, so that a write past the record is caught.
        const auto settings = std::make_unique<GameSettings>();
        EXPECT_EQ(game::readGameSettings(*settings), Plinth::PE_NO_ERROR);
        expectSettings(*settings, {1024, 0, 1, 1, row.fits ? row.code.c_str() : "en"});
        EXPECT_EQ(capture.contains(Plinth::PRINT_WARNING, "CultureCode"), !row.fits);
    }
}

TEST(GameSettings, AFailedReadLeavesTheRecordUntouched)
{
    const ScopedVariable configHome("XDG_CONFIG_HOME", nullptr);
    const ScopedVariable home("HOME", nullptr);
    PlinthTest::PrintCapture capture;
    GameSettings settings;
    settings.width = 640;
    settings.height = 480;
    settings.fullscreen = 0;
    settings.antialiasing = 0;
    std::strcpy(settings.cultureCode, "it");
    EXPECT_EQ(game::readGameSettings(settings), Plinth::PE_INVALID_ARGUMENT);
    expectSettings(settings, {640, 480, 0, 0, "it"});
}

// A settings file is a few lines; one past the reader's limit (a file filled
// by mistake, or hostile) is not read at all, which would take many times its
// size in memory, and the defaults hold. One at the limit reads.
TEST(GameSettings, AnOversizedFileGivesTheDefaultsAndIsTold)
{
    const std::string settingsText = "[Video]\nResolutionWidth=800\nFullscreen=0\n";
    for (const size_t size : {game::kMaxSettingsFileSize, game::kMaxSettingsFileSize + 1})
    {
        SCOPED_TRACE(size);
        ConfigHome home;
        std::string text = settingsText;
        while (text.size() < size)
        {
            text += std::string(std::min<size_t>(size - text.size(), 80) - 1, ';') + "\n";
        }
        text.resize(size, '\n');
        home.write(text);
        ASSERT_EQ(std::filesystem::file_size(home.configPath()), size);
        GameSettings settings;
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(game::readGameSettings(settings), Plinth::PE_NO_ERROR);
        const bool oversized = size > game::kMaxSettingsFileSize;
        expectSettings(settings,
                       oversized ? Expected{0, 0, 1, 1, "en"} : Expected{800, 0, 0, 1, "en"});
        EXPECT_EQ(capture.contains(Plinth::PRINT_WARNING, "is larger than"), oversized)
            << capture.all();
    }
}

// Something that is not a settings file in its place: the defaults hold, and
// a warning names it and why, since the user put it there and can mend it.
// Nothing waits on a pipe without a writer. No file at all is the usual case
// and is not told.
TEST(GameSettings, AnythingButAFileInPlaceOfTheFileGivesTheDefaultsAndIsTold)
{
    enum class Kind
    {
        Missing,
        Folder,
        Pipe,
        DeviceLink,
        Socket,
    };
    const struct
    {
        Kind kind;
        const char* told;  // after the path; null for no warning
    } cases[] = {
        {Kind::Missing, nullptr},
        {Kind::Folder, " is a folder; it is not read, and every setting keeps its default\n"},
        {Kind::Pipe, " is not a regular file; it is not read"},
        {Kind::DeviceLink, " is not a regular file; it is not read"},
        {Kind::Socket, " is not a regular file; it is not read"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(static_cast<int>(test.kind));
        ConfigHome home;
        const std::filesystem::path path = home.configPath();
        std::filesystem::create_directories(path.parent_path());
        switch (test.kind)
        {
            case Kind::Missing:
                break;
            case Kind::Folder:
                std::filesystem::create_directory(path);
                break;
            case Kind::Pipe:
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                break;
            case Kind::DeviceLink:
                std::filesystem::create_symlink("/dev/zero", path);
                break;
            case Kind::Socket:
                ASSERT_EQ(mknod(path.c_str(), S_IFSOCK | 0644, 0), 0);
                break;
        }
        GameSettings settings;
        settings.fullscreen = 0;
        PlinthTest::PrintCapture capture;
        PlinthTest::RunWithTimeLimit(
            [&] { EXPECT_EQ(game::readGameSettings(settings), Plinth::PE_NO_ERROR); });
        expectSettings(settings, {0, 0, 1, 1, "en"});
        if (test.told != nullptr)
        {
            EXPECT_TRUE(capture.contains(Plinth::PRINT_WARNING, path.string() + test.told))
                << capture.all();
        }
        else
        {
            EXPECT_EQ(capture.all(), "");
        }
    }
}

}  // namespace
