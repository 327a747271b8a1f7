/*
 * Tests the engine's command-line parser by running processCommandLine on owned argument strings
 * after resetting the global command-line results and the host window, and capturing what it
 * prints. Each test runs table cases through Parse and checks one of four things: the results from
 * GetCommandLine(), the window settings passed in, the printed messages, or the host window. Every
 * Parse starts from default-constructed settings, so cases never see each other's settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/PlinthFrameworkCommandLine.h"
#include "support/PrintCapture.h"

namespace
{

using Plinth::PFramework::GetCommandLine;
using Plinth::PFramework::PWindowSettings;

// Owns the argument strings because the parser stores pointers into them, such as the script path.
// Moving the vector on return keeps each string object in its buffer, so those pointers stay
// valid.
struct ParsedCommandLine
{
    bool help = false;
    PWindowSettings settings;
    std::string prints;
    std::vector<std::string> arguments;
};

// Parses the arguments (program name first) over default settings and fresh
// command-line results.
ParsedCommandLine Parse(std::vector<std::string> arguments)
{
    ParsedCommandLine parsed;
    parsed.arguments = std::move(arguments);
    std::vector<char*> pointers;
    for (std::string& argument : parsed.arguments)
    {
        // data() gives the mutable char* that processCommandLine's argv parameter takes.
        pointers.push_back(argument.data());
    }
    // Clears results left by earlier cases; the later nullptr check on m_scriptPath relies on this
    // reset.
    GetCommandLine() = {};
    // The host test changes the host window, so each parse starts from 0.
    Plinth::PFramework::SetHostWindow(0);
    PlinthTest::PrintCapture capture;
    // Every input here, including unknown switches, is expected to return 0.
    EXPECT_EQ(
        Plinth::PFramework::processCommandLine(&parsed.help, static_cast<int32_t>(pointers.size()),
                                               pointers.data(), &parsed.settings),
        0);
    parsed.prints = capture.text(2);
    return parsed;
}

TEST(PFrameworkProcessCommandLine, HelpSwitchesAreWholeAndCaseSensitive)
{
    struct Case
    {
        const char* argument;
        bool help;
    };
    // Only the exact lowercase names with a '-' or '/' prefix count. A capitalised name, an extra
    // suffix or a missing prefix each leaves help false.
    const Case cases[] = {
        {"-h", true}, {"/h", true},     {"-help", true},    {"/help", true}, {"-?", true},
        {"/?", true}, {"-Help", false}, {"-helpme", false}, {"help", false}, {"-H", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Parse({"game", c.argument}).help, c.help) << c.argument;
    }
    // Argument 0 is examined like the others.
    EXPECT_TRUE(Parse({"-?"}).help);
}

TEST(PFrameworkProcessCommandLine, PathsPointIntoTheirArguments)
{
    // The last "-script=" overrides the first; it is arguments[4].
    const ParsedCommandLine parsed =
        Parse({"game", "-script=run.lua", "/log=out.txt", "-input=old.txt", "-script="});
    // The later script switch wins and leaves an empty path.
    EXPECT_STREQ(GetCommandLine().m_scriptPath, "");
    // arguments[4] is "-script=", 8 characters long, so +8 lands on its terminator. This proves
    // the path points into the argument rather than into a copy.
    EXPECT_EQ(GetCommandLine().m_scriptPath, parsed.arguments[4].c_str() + 8);
    EXPECT_STREQ(GetCommandLine().m_inputLogPath, "out.txt");
    EXPECT_STREQ(GetCommandLine().m_replayLogPath, "old.txt");
    // Path switches print nothing.
    EXPECT_TRUE(parsed.prints.empty());

    // A capitalised name, a missing prefix or an unknown switch are each ignored without failing,
    // so the script path stays unset.
    Parse({"game", "-Script=x", "script=y", "-unknown"});
    EXPECT_EQ(GetCommandLine().m_scriptPath, nullptr);
}

TEST(PFrameworkProcessCommandLine, TimeStepReadsADecimalNumber)
{
    struct Case
    {
        const char* argument;
        float step;
    };
    // The number is read as a leading decimal prefix, so "2x" gives 2 and an empty or non-numeric
    // value gives 0. Infinite, NaN and out-of-range values such as 1e300 (beyond float) also give
    // 0.
    const Case cases[] = {
        {"-timestep=0.5", 0.5f},
        {"-timestep=0.01666", 0.01666f},
        {"-timestep=abc", 0.0f},
        {"-timestep=", 0.0f},
        {"-timestep=2x", 2.0f},
        // No time step a frame can take: the frames would get an infinite
        // elapsed time, and a later measured step inf - inf.
        {"-timestep=inf", 0.0f},
        {"-timestep=-infinity", 0.0f},
        {"-timestep=nan", 0.0f},
        {"-timestep=1e300", 0.0f},
    };
    for (const Case& c : cases)
    {
        Parse({"game", c.argument});
        EXPECT_EQ(GetCommandLine().m_fixedTimeStep, c.step) << c.argument;
    }
}

TEST(PFrameworkProcessCommandLine, ResolutionNamesSetSizeAndID)
{
    struct Case
    {
        const char* argument;
        uint32_t width;
        uint32_t height;
        int32_t id;
        const char* prints;
    };
    // The messages show the default size is 1920 x 1080; "1080i" matches it and prints nothing.
    // The suffix letter is case-insensitive ("576P", "900p"). An unknown or empty name keeps the
    // size and ID and prints one line.
    const Case cases[] = {
        {"-resolution=480i", 720, 480, 0,
         "The window width has been changed from 1920 to 720 due to the \"resolution\" command "
         "line argument\nThe window height has been changed from 1080 to 480 due to the "
         "\"resolution\" command line argument\n"},
        {"-resolution=576P", 720, 576, 1,
         "The window width has been changed from 1920 to 720 due to the \"resolution\" command "
         "line argument\nThe window height has been changed from 1080 to 576 due to the "
         "\"resolution\" command line argument\n"},
        {"-resolution=720P", 1280, 720, 2,
         "The window width has been changed from 1920 to 1280 due to the \"resolution\" "
         "command line argument\nThe window height has been changed from 1080 to 720 due to "
         "the \"resolution\" command line argument\n"},
        {"/resolution=1080i", 1920, 1080, 3, ""},
        {"-resolution=900p", 1920, 1080, 3, "The window output resolution is unsupported\n"},
        {"-resolution=", 1920, 1080, 3, "The window output resolution is unsupported\n"},
    };
    for (const Case& c : cases)
    {
        const ParsedCommandLine parsed = Parse({"game", c.argument});
        EXPECT_EQ(parsed.settings.m_width, c.width) << c.argument;
        EXPECT_EQ(parsed.settings.m_height, c.height) << c.argument;
        EXPECT_EQ(parsed.settings.m_resolutionID, c.id) << c.argument;
        EXPECT_EQ(parsed.prints, c.prints) << c.argument;
    }
}

TEST(PFrameworkProcessCommandLine, MultisampleAndVerticalSyncReportChangesOnly)
{
    struct Case
    {
        const char* argument;
        int32_t samples;
        bool verticalSync;
        const char* prints;
    };
    // Defaults are 4 samples with vertical sync on, and a message appears only when a value
    // changes. A non-numeric count reads as 0, and an overflowing one clamps to 2147483647. Vsync
    // value 1 turns sync off, while 0 and 2 leave it on.
    const Case cases[] = {
        {"-msaa=4", 4, true, ""},
        {"-msaa=0", 0, true,
         "The number of MSAA samples has been changed from 4 to 0 due to the \"msaa\" command "
         "line argument\n"},
        {"-msaa=x", 0, true,
         "The number of MSAA samples has been changed from 4 to 0 due to the \"msaa\" command "
         "line argument\n"},
        {"-msaa=99999999999", 2147483647, true,
         "The number of MSAA samples has been changed from 4 to 2147483647 due to the \"msaa\" "
         "command line argument\n"},
        {"-vsync=0", 4, true, ""},
        {"-vsync=1", 4, false,
         "V sync has been toggled due to the \"vsync\" command line argument (now OFF)\n"},
        {"-vsync=2", 4, true, ""},
    };
    for (const Case& c : cases)
    {
        const ParsedCommandLine parsed = Parse({"game", c.argument});
        EXPECT_EQ(parsed.settings.m_multisampleCount, c.samples) << c.argument;
        EXPECT_EQ(parsed.settings.m_verticalSync, c.verticalSync) << c.argument;
        EXPECT_EQ(parsed.prints, c.prints) << c.argument;
    }
    // Off, then on again: the second switch reports the state it restores.
    const ParsedCommandLine parsed = Parse({"game", "-vsync=1", "-vsync=0"});
    EXPECT_TRUE(parsed.settings.m_verticalSync);
    EXPECT_NE(parsed.prints.find("(now ON)"), std::string::npos);
}

TEST(PFrameworkProcessCommandLine, HostSkipsOneCharacterBeforeItsNumber)
{
    struct Case
    {
        const char* argument;
        uint32_t host;
    };
    // The first character after '=' is always skipped, so "1234" yields 234 and "#1234" yields
    // 1234.
    const Case cases[] = {
        {"-host=#1234", 1234},
        {"-host=1234", 234},
        {"-host=x", 0},
        {"-host=", 0},
    };
    for (const Case& c : cases)
    {
        Parse({"game", c.argument});
        EXPECT_EQ(Plinth::PFramework::GetHostWindow(), c.host) << c.argument;
    }
    // Restores the host window so later tests start from 0.
    Plinth::PFramework::SetHostWindow(0);
}

}  // namespace
