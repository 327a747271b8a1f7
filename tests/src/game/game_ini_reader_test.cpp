#include "src/game/game_ini_reader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using game::IniReader;

constexpr int32_t kMissing = -77;

int32_t integerOf(const std::string& value)
{
    return IniReader::fromText("[S]\nkey=" + value + "\n").readInteger("S", "key", kMissing);
}

std::string textOf(const std::string& line)
{
    return IniReader::fromText("[S]\n" + line + "\n").readText("S", "key", "<default>");
}

// ---------------------------------------------------------------------------
// Values

TEST(IniReader, IntegersAreTheLeadingDecimalDigits)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct
    {
        const char* value;
        int32_t expected;
    } cases[] = {
        // Plain and signed
        {"1280", 1280},
        {"+5", 5},
        {"-3", -3},
        {"007", 7},
        // Digits up to the first other character; none gives 0
        {"12px", 12},
        {"1 2", 1},
        {"4.9", 4},
        {"abc", 0},
        {"-", 0},
        {"+-1", 0},
        {"0x10", 0},
        {"\xD9\xA1", 0},  // an Arabic-Indic digit is no decimal digit
        // Quotes go before the number is read, blanks inside them too
        {"\"4\"", 4},
        {"' 9'", 9},
        // Beyond 32 bits the value saturates
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"99999999999999999999999", kMax},
        {"-2147483648", kMin},
        {"-99999999999999999999999", kMin},
        // An empty value counts as a missing one
        {"", kMissing},
        {"   ", kMissing},
        {"\"\"", kMissing},
    };
    for (const auto& row : cases)
    {
        EXPECT_EQ(integerOf(row.value), row.expected) << "value \"" << row.value << "\"";
    }
}

TEST(IniReader, TextValuesAreTrimmedAndLoseOnePairOfQuotes)
{
    const struct
    {
        const char* line;
        const char* expected;
    } cases[] = {
        {"key=de", "de"},
        {"  key  =  de  ", "de"},
        {"key\t=\tpt-BR\t", "pt-BR"},
        {"key=a=b", "a=b"},
        {"key=de ; not a comment", "de ; not a comment"},
        // Quotes: one matching pair around the whole value
        {"key=\"de\"", "de"},
        {"key='de'", "de"},
        {"key=\" de \"", " de "},
        {"key=\"\"de\"\"", "\"de\""},
        {"key=\"de'", "\"de'"},
        {"key=\"", "\""},
        {"key=\"\"", ""},
        // '=' with nothing after it is an empty text; no '=' is no value
        {"key=", ""},
        {"key", "<default>"},
        {"key =", ""},
        // Names end at the first '='; this key is "key x"
        {"key x=1", "<default>"},
    };
    for (const auto& row : cases)
    {
        EXPECT_EQ(textOf(row.line), row.expected) << "line \"" << row.line << "\"";
    }
}

// ---------------------------------------------------------------------------
// Sections, keys and lines

TEST(IniReader, NamesCompareWithoutCaseAndIgnoreTheirSpacing)
{
    const IniReader reader = IniReader::fromText(
        "  [ vIDEO ]  \n"
        "\tfullSCREEN\t=\t0\n"
        "[GENERAL]\n"
        "culturecode=de\n");
    EXPECT_EQ(reader.readInteger("Video", "Fullscreen", 1), 0);
    EXPECT_EQ(reader.readText("General", "CultureCode", "en"), "de");
    EXPECT_EQ(reader.readInteger("General", "Fullscreen", 1), 1);
    EXPECT_EQ(reader.readText("Audio", "CultureCode", "en"), "en");
}

TEST(IniReader, LineEndingsMarksAndComments)
{
    const char* texts[] = {
        "[Video]\r\nWidth=1280\r\nHeight=720\r\n",
        "[Video]\rWidth=1280\rHeight=720",
        "\xEF\xBB\xBF[Video]\nWidth=1280\nHeight=720\n",
        "; Video settings\n[Video]\n;Width=1\n  ; Height=2\nWidth=1280\n\n\nHeight=720\x1A",
        "[Video] ; the window\nWidth=1280\nHeight=720",
    };
    for (const char* text : texts)
    {
        const IniReader reader = IniReader::fromText(text);
        EXPECT_EQ(reader.readInteger("Video", "Width", 0), 1280) << text;
        EXPECT_EQ(reader.readInteger("Video", "Height", 0), 720) << text;
    }
}

TEST(IniReader, TheFirstSectionAndKeyOfANameAreTheOnesRead)
{
    const IniReader reader = IniReader::fromText(
        "Width=1\n"  // before any section
        "[Video]\n"
        "Width=2\n"
        "width=3\n"
        "[Audio\n"  // no ']': a key, no section
        "Depth=9\n"
        "[video]\n"
        "Width=4\n"
        "Height=5\n");
    EXPECT_EQ(reader.readInteger("Video", "Width", 0), 2);
    EXPECT_EQ(reader.readInteger("Video", "Depth", 0), 9);
    EXPECT_EQ(reader.readInteger("Audio", "Depth", 0), 0);
    // The second [video] is never looked in.
    EXPECT_EQ(reader.readInteger("Video", "Height", 0), 0);
}

TEST(IniReader, EmptyTextAndEmptyReaderGiveDefaults)
{
    for (const IniReader& reader : {IniReader(), IniReader::fromText(""),
                                    IniReader::fromText("\xEF\xBB\xBF"), IniReader::fromText("[]")})
    {
        EXPECT_EQ(reader.readText("General", "CultureCode", "en"), "en");
        EXPECT_EQ(reader.readInteger("Video", "Fullscreen", 1), 1);
    }
}

// ---------------------------------------------------------------------------
// Files

TEST(IniReader, ReadsAFile)
{
    PlinthTest::TempFolder folder;
    std::ofstream(folder.file("a.ini"), std::ios::binary) << "[Video]\r\nFullscreen=0\r\n";
    EXPECT_EQ(IniReader::fromFile(folder.file("a.ini")).readInteger("Video", "Fullscreen", 1), 0);
}

TEST(IniReader, AFileThatCannotBeReadReadsAsEmpty)
{
    PlinthTest::TempFolder folder;
    std::filesystem::create_directory(folder.file("folder.ini"));
    ASSERT_EQ(mkfifo(folder.file("pipe.ini").c_str(), 0600), 0);
    std::ofstream(folder.file("plain.ini")) << "[Video]\nFullscreen=0\n";

    // A pipe nobody writes to would block an open for ever.
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            for (const char* name :
                 {"missing.ini", "folder.ini", "pipe.ini", "no/such/folder", "plain.ini/inner.ini"})
            {
                const IniReader reader = IniReader::fromFile(folder.file(name));
                EXPECT_EQ(reader.readInteger("Video", "Fullscreen", 1), 1) << name;
            }
        },
        std::chrono::seconds(10));
}

// While it lives, no further file can be opened: the open-file limit stands
// at the lowest free descriptor. Limits bind every user, root too.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &m_saved), 0);
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_GE(lowestFree, 0);
        close(lowestFree);
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(lowestFree);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~NoFreeDescriptors() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit m_saved{};
};

// A regular file that is there but cannot be opened or read reads as
// nothing, for every user.
TEST(IniReader, ARegularFileThatCannotBeOpenedOrReadReadsAsEmpty)
{
    PlinthTest::TempFolder folder;
    const std::string path = folder.file("config.ini");
    std::ofstream(path) << "[Video]\nFullscreen=0\n";
    ASSERT_EQ(IniReader::fromFile(path).readInteger("Video", "Fullscreen", 1), 0);
    {
        NoFreeDescriptors noneFree;
        EXPECT_EQ(IniReader::fromFile(path).readInteger("Video", "Fullscreen", 1), 1);
    }
    // Its own memory from address 0, which is never mapped: the open
    // succeeds and the first read fails.
    ASSERT_TRUE(std::filesystem::is_regular_file("/proc/self/mem"));
    EXPECT_EQ(IniReader::fromFile("/proc/self/mem").readInteger("Video", "Fullscreen", 1), 1);

    // Without read permission, where permissions bind this user.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (!std::ifstream(path).is_open())
    {
        EXPECT_EQ(IniReader::fromFile(path).readInteger("Video", "Fullscreen", 1), 1);
    }
}

}  // namespace
