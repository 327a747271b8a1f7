#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "InputTestPlatform.h"
#include "framework/PlinthFrameworkApplicationScript.h"
#include "framework/PlinthFrameworkCommandLine.h"
#include "support/FileSizeLimit.h"
#include "support/PrintCapture.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PFramework;
using Record = PApplicationScriptProxy::_PInputBuffer;

// No scripted run here may step more passes than this.
constexpr int kPassLimit = 2000;

PInputKeySemantic* Key(const char* name)
{
    return PNamedSemantic<PInputKeySemantic>::FindObject(name);
}

// What one frame's animate saw.
struct SeenFrame
{
    uint32_t m_frameCount;
    float m_jump;
    float m_move;
    bool m_keyZ;
};

// Records every hook the scripts drive; exiting is allowed, unless the test
// holds the end for some frames as the game holds it for a save.
class ScriptedApplication : public PApplication
{
public:
    ScriptedApplication() { setExitAllowed(true); }

    // Holds the end until frames have been stepped since it was asked for;
    // the last of them allows it.
    void holdTheEnd(uint32_t frames)
    {
        endHeldFor = frames;
        setExitAllowed(frames == 0);
    }

    PResult processInput() override
    {
        PInputMapper& mapper = *getInputMapper();
        const PInputDevicePad* pad = mapper.m_pads[0];
        inputs.push_back({mapper.isKeyDown(27, 0), pad != nullptr && pad->m_logicalButtons[1] != 0,
                          mapper.m_leftDown != 0, mapper.m_x, mapper.m_y});
        return PE_NO_ERROR;
    }
    PResult animate() override
    {
        PInputMapper& mapper = *getInputMapper();
        frames.push_back({getFrameCount(), mapper.getInput("Jump"), mapper.getInput("Move"),
                          mapper.isKeyDown(Key("Key_Z")->m_id, 0)});
        if (isExitRequested() && !isExitAllowed())
        {
            heldFrameCounts.push_back(getFrameCount());
            setExitAllowed(heldFrameCounts.size() >= endHeldFor);
        }
        return frames.size() == failingFrame ? PE_UNKNOWN_ERROR : PE_NO_ERROR;
    }
    PResult render() override
    {
        ++renders;
        return PE_NO_ERROR;
    }

    using PApplication::initScriptAndInputLog;

    struct SeenInput
    {
        bool m_keyA;
        bool m_cross;
        bool m_mouseLeft;
        int32_t m_x;
        int32_t m_y;
    };
    std::vector<SeenInput> inputs;
    std::vector<SeenFrame> frames;
    int renders = 0;
    // The frame, counted from 1, whose animate fails; 0: none.
    size_t failingFrame = 0;
    uint32_t endHeldFor = 0;
    // The frame counts of the frames stepped while the end was asked for and
    // held.
    std::vector<uint32_t> heldFrameCounts;
};

// A keyboard and two XInput pads over the scripted input platform, and an
// application whose mapper took them.
class ApplicationScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DeclareInputClasses();
        m_keyboard = &m_scope.m_platform.addKeyboard();
        for (int pad = 0; pad < 2; ++pad)
        {
            m_scope.m_platform.addPad(true);
            m_scope.m_platform.m_padSlots[pad].m_answers = true;
            m_scope.m_platform.m_padSlots[pad].m_state.m_packetNumber = 1;
        }
        ASSERT_EQ(PInputWin32::Initialize(), PE_NO_ERROR);
        m_application = std::make_unique<ScriptedApplication>();
        m_application->getInputMapper()->initialize();
        GetCommandLine() = {};
    }
    void TearDown() override
    {
        m_application->getInputMapper()->terminate();
        m_application.reset();
        PApplicationScriptProxy::ClearInputRecords();
        GetCommandLine() = {};
    }

    // A new application in place of the test's, its mapper on the same
    // devices.
    void freshApplication()
    {
        m_application->getInputMapper()->terminate();
        m_application = std::make_unique<ScriptedApplication>();
        m_application->getInputMapper()->initialize();
    }

    void bindActions()
    {
        PInputSourceKey space(Key("Key_Space"), nullptr, 0, false, 1.0f);
        PInputSourceKey move(Key("Key_D"), Key("Key_A"), 0, false, 1.0f);
        m_application->getInputMapper()->addInput("Jump", &space);
        m_application->getInputMapper()->addInput("Move", &move);
    }

    PApplicationScriptProxy* useScript(const std::string& text)
    {
        auto* proxy = new PApplicationScriptProxy(m_application.get(),
                                                  PApplicationScriptProxy::PFromText::Text,
                                                  text.data(), text.size());
        m_application->setScriptProxy(proxy);
        return proxy;
    }

    // One main-loop pass as the pump makes it.
    PResult pass(PApplication& application)
    {
        EXPECT_EQ(PInputWin32::Update(), PE_NO_ERROR);
        application.getInputMapper()->poll();
        return application.stepScriptedFrame();
    }

    // Runs the script until a pass gives nonzero; -1 when it still runs after
    // the pass limit.
    int run(int limit = kPassLimit)
    {
        for (int passes = 0; passes < limit; ++passes)
        {
            const PResult result = pass(*m_application);
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
        return -1;
    }

    void setKey(PKeyScanCode scanCode, bool down)
    {
        m_keyboard->m_keyboard[uint8_t(scanCode)] = down ? 0x80 : 0;
    }

    PlinthTest::InputPlatformScope m_scope;
    PlinthTest::FakeInputDevice* m_keyboard = nullptr;
    std::unique_ptr<ScriptedApplication> m_application;
    PlinthTest::TempFolder m_folder;
};

TEST_F(ApplicationScriptTest, FramesStepsItsCountAndTheScriptEndsWith17)
{
    useScript("Frames(3)\n");
    // The pass that reads the line steps no frame.
    EXPECT_EQ(pass(*m_application), PE_NO_ERROR);
    EXPECT_TRUE(m_application->frames.empty());
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    ASSERT_EQ(m_application->frames.size(), 3u);
    // Each scripted pass counts one frame; the step inside counts it again.
    EXPECT_EQ(m_application->frames[0].m_frameCount, 3u);
    EXPECT_EQ(m_application->frames[2].m_frameCount, 5u);
    EXPECT_EQ(m_application->getFrameCount(), 5u);
}

TEST_F(ApplicationScriptTest, CommandsTheirOutputAndTheirEnd)
{
    PlinthTest::PrintCapture capture;
    useScript(
        "# a comment\n\n  echo(hello)\nEcho(a b)\n# another\nTimestep(0.5)\n"
        "Framerate(label,rest)\nMinFramerate(9)\nExpect(x)\nEcho (x)\nEcho(never)\n");
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_TRUE(capture.contains(2, "hello\n"));
    EXPECT_TRUE(capture.contains(2, "a b\n"));
    EXPECT_TRUE(capture.contains(2, "Framerate:label: 0.000000 "));
    EXPECT_TRUE(capture.contains(2, "Unrecognised command Echo (x)\n"));
    EXPECT_FALSE(capture.contains(2, "never"));
    EXPECT_FLOAT_EQ(m_application->getFixedTimeStep(), 0.5f);
}

TEST_F(ApplicationScriptTest, PressesHoldTheirInputForOneProcessInput)
{
    useScript(
        "Keypress(a)\nButtonpress(cross)\nMousepress(100,200)\nKeyDown(A)\nFrames(1)\n"
        "KeyUp(a)\nButtonDown(Cross)\nButtonUp(CROSS)\nQuit()\nFrames(5)\n");
    EXPECT_EQ(run(), PE_UNKNOWN_ERROR);
    const auto& inputs = m_application->inputs;
    ASSERT_GE(inputs.size(), 4u);
    EXPECT_TRUE(inputs[0].m_keyA);
    EXPECT_FALSE(inputs[0].m_cross);
    EXPECT_TRUE(inputs[1].m_cross);
    EXPECT_FALSE(inputs[1].m_keyA);
    EXPECT_TRUE(inputs[2].m_mouseLeft);
    EXPECT_EQ(inputs[2].m_x, 100);
    EXPECT_EQ(inputs[2].m_y, 200);
    // KeyDown holds the key through the frame that follows.
    EXPECT_TRUE(inputs[3].m_keyA);
    EXPECT_FALSE(inputs[3].m_mouseLeft);
    EXPECT_FALSE(m_application->getInputMapper()->isKeyDown(27, 0));
    EXPECT_FALSE(m_application->getInputMapper()->isJoypadButtonDown(12, 0));
    // Quit ends the run before the last Frames stepped any frame.
    EXPECT_EQ(m_application->frames.size(), 1u);
}

TEST_F(ApplicationScriptTest, PadButtonCommandsReachThePadTheyName)
{
    PInputMapper& mapper = *m_application->getInputMapper();
    ASSERT_NE(mapper.m_pads[1], nullptr);
    useScript("PadButtonDown(1,Cross)\nPadButtonDown(0,start)\n");
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_TRUE(mapper.isJoypadButtonDown(12, 1));
    EXPECT_FALSE(mapper.isJoypadButtonDown(12, 0));
    EXPECT_TRUE(mapper.isJoypadButtonDown(20, 0));
    EXPECT_FALSE(mapper.isJoypadButtonDown(20, 1));
    // The first script's end asked for the end of the run; the second runs
    // on the same pads before it comes.
    m_application->setScriptProxy(nullptr);
    m_application->setExitRequested(false);
    useScript("PadButtonUp(1,CROSS)\n");
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_FALSE(mapper.isJoypadButtonDown(12, 1));
    EXPECT_TRUE(mapper.isJoypadButtonDown(20, 0));
}

TEST_F(ApplicationScriptTest, RenderFrameRendersThenWritesTheScreenshot)
{
    PlinthTest::PrintCapture capture;
    const std::string shot = m_folder.file("shot.bmp");
    useScript("RenderFrame(" + shot + ",ignored)\nRenderFrame(" + m_folder.file("no/such.bmp") +
              ")\n");
    // Without a window the back buffer is empty: a bitmap of no pixels; a
    // file that cannot be created ends the run with its code.
    EXPECT_NE(run(), PE_NO_ERROR);
    EXPECT_EQ(m_application->renders, 2);
    EXPECT_TRUE(capture.contains(2, "PApplication::screenshot: " + shot + " \n"));
    std::ifstream written(shot, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(written)), {});
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(file.substr(0, 2), "BM");
}

// Hostile scripts: each is reported and ends or goes on without harm.
TEST_F(ApplicationScriptTest, HostileScriptsAreReportedNeverHarmful)
{
    std::string binary;
    for (int round = 0; round < 8; ++round)
    {
        for (int byte = 0; byte < 256; ++byte)
        {
            binary.push_back(char(byte * 37 + round));
        }
    }
    const std::string longName(300, 'N');
    const std::string longArgument(5000, 'x');
    struct Case
    {
        const char* m_what;
        std::string m_script;
        int m_result;  // -1: still running at the pass limit
        const char* m_print;
    };
    const Case cases[] = {
        // Names, arguments and parentheses.
        {"overlong name", longName + "(1)\n", PE_INSUFFICIENT_DATA, "Unrecognised command NNNN"},
        {"overlong argument", "Echo(" + longArgument + ")\n", PE_INSUFFICIENT_DATA, "xxxxxxxx"},
        {"no parentheses", "Echo hello\n", PE_INSUFFICIENT_DATA, ""},
        {"no closing parenthesis", "Echo(hello\n", PE_INSUFFICIENT_DATA, ""},
        {"closing before opening", "Echo)(\n", PE_INSUFFICIENT_DATA, "Badly formed command Echo)("},
        {"empty name", "(3)\n", PE_INSUFFICIENT_DATA, "Badly formed command (3)"},
        {"unknown command", "Explode(now)\n", PE_INSUFFICIENT_DATA,
         "Unrecognised command Explode(now)"},
        {"comment at the end only", "# nothing\n", PE_INSUFFICIENT_DATA, ""},
        {"empty script", "", PE_INSUFFICIENT_DATA, ""},
        // Numbers.
        {"frames past 32 bits", "Frames(99999999999999)\n", PE_INSUFFICIENT_DATA,
         "Frames(99999999999999): not a frame count"},
        {"negative frames", "Frames(-1)\n", PE_INSUFFICIENT_DATA, "not a frame count"},
        {"frames not a number", "Frames(lots)\n", PE_INSUFFICIENT_DATA, "not a frame count"},
        {"huge frame count runs bounded", "Frames(4294967295)\n", -1, ""},
        {"timestep not a number", "Timestep(fast)\n", PE_INSUFFICIENT_DATA, "Timestep(fast)"},
        {"timestep infinite", "Timestep(inf)\n", PE_INSUFFICIENT_DATA, "Timestep(inf): not a"},
        {"timestep not a number by name", "Timestep(nan)\n", PE_INSUFFICIENT_DATA,
         "Timestep(nan): not a"},
        {"timestep past a float", "Timestep(1e300)\n", PE_INSUFFICIENT_DATA,
         "Timestep(1e300): not a"},
        {"mouse position not numbers", "Mousepress(1;2)\n", PE_INSUFFICIENT_DATA,
         "Mousepress(1;2)"},
        {"mouse position past 32 bits", "Mousepress(1,99999999999)\n", PE_INSUFFICIENT_DATA,
         "not a position"},
        // Keys and buttons.
        {"character without a key", "Keypress(\x01)\n", PE_INSUFFICIENT_DATA, "No key for"},
        {"unknown button", "Buttonpress(L1)\n", PE_INVALID_ARGUMENT,
         "Unrecognised argument 'L1' passed to Buttonpress()"},
        {"unknown button down", "ButtonDown(Home)\n", PE_INVALID_ARGUMENT,
         "Unrecognised argument 'Home'"},
        {"pad button without a pad", "PadButtonDown(Cross)\n", PE_INVALID_ARGUMENT,
         "not a pad number and a button name"},
        {"pad past the mapper's", "PadButtonUp(18,Cross)\n", PE_INVALID_ARGUMENT,
         "not a pad number and a button name"},
        {"negative pad", "PadButtonDown(-1,Cross)\n", PE_INVALID_ARGUMENT, "not a pad number"},
        {"unknown button on a pad", "PadButtonDown(1,Home)\n", PE_INVALID_ARGUMENT,
         "Unrecognised argument 'Home'"},
        // Files.
        {"missing input log", "InputSource(/nonexistent/log.txt)\n", PE_NOT_FOUND,
         "Error opening : /nonexistent/log.txt"},
        {"binary file", binary, PE_INSUFFICIENT_DATA, ""},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_what);
        PlinthTest::PrintCapture capture;
        freshApplication();
        useScript(row.m_script);
        EXPECT_EQ(run(64), row.m_result);
        EXPECT_NE(capture.all().find(row.m_print), std::string::npos) << capture.all();
    }
}

// The end of a script (also text after the last command that holds no '(')
// and Quit() end the run; a command that fails, is unknown or badly formed
// stops it at its line, which the run reports as a failure, and nothing after
// it runs. A command whose parentheses do not close on its own line is badly
// formed, last or mid-script, and takes nothing of the next line; so is one
// with text glued after its ')', of which nothing runs. Lines are counted
// however the parser cut the text: line breaks cut in place, comments, CR LF,
// a byte order mark that opens the script.
TEST_F(ApplicationScriptTest, AScriptStopsAtTheLineOfTheCommandThatFailedNotAtItsEnd)
{
    const std::string unwritable = m_folder.file("no/such.bmp");
    const std::string shot = m_folder.file("shot.bmp");
    const std::string shotInParentheses = m_folder.file("shot(1).bmp");
    const std::string mark = "\xEF\xBB\xBF";  // UTF-8's byte order mark
    struct Case
    {
        const char* m_what;
        std::string m_script;
        int m_result;
        uint32_t m_stopLine;  // 0: the run did not fail
        std::string m_stopCommand;
        size_t m_failingFrame = 0;
        // The frames stepped; -1: not checked.
        int m_frames = -1;
        // What the script's echoes of one letter printed, in order; empty:
        // not checked.
        std::string m_echoed = "";
    };
    const Case cases[] = {
        // Runs that end without a failure.
        {"end of the script", "Frames(2)\nEcho(a)\n", PE_INSUFFICIENT_DATA, 0, ""},
        {"empty script", "", PE_INSUFFICIENT_DATA, 0, ""},
        {"comment at the end", "Echo(a)\n# the end\n", PE_INSUFFICIENT_DATA, 0, ""},
        {"text without parentheses at the end", "Echo(a)\nno command here\n", PE_INSUFFICIENT_DATA,
         0, ""},
        {"a closing parenthesis alone at the end", "Echo(a)\nb)\n", PE_INSUFFICIENT_DATA, 0, ""},
        {"quit", "Echo(a)\nQuit()\nFrames(3)\nBogus(1)\n", PE_UNKNOWN_ERROR, 0, ""},
        // Runs stopped at a command.
        {"unknown command", "# first\n\nEcho(a)\n  Bogus(1)\nEcho(after)\n", PE_INSUFFICIENT_DATA,
         4, "Bogus(1)"},
        {"badly formed command", "Echo(a)\n\n\nEcho)x(\nEcho(after)\n", PE_INSUFFICIENT_DATA, 4,
         "Echo)x("},
        {"empty name", "(3)\nEcho(after)\n", PE_INSUFFICIENT_DATA, 1, "(3)"},
        {"unknown button", "Echo(a)\nButtonpress(L1)\nEcho(after)\n", PE_INVALID_ARGUMENT, 2,
         "Buttonpress(L1)"},
        {"screenshot that cannot be written", "RenderFrame(" + unwritable + ")\nEcho(after)\n",
         PE_FILE_NOT_FOUND, 1, "RenderFrame(" + unwritable + ")"},
        {"arguments the command cut", "\nInputSource(/nonexistent/log.txt,more)\nEcho(after)\n",
         PE_NOT_FOUND, 2, "InputSource(/nonexistent/log.txt,more)"},
        {"a frame that fails", "Echo(a)\nFrames(3)\nEcho(after)\n", PE_UNKNOWN_ERROR, 2,
         "Frames(3)", 2},
        // Commands whose parentheses do not close on their line.
        {"unclosed, the last line", "Echo(a)\nRenderFrame(" + shot + "\n", PE_INSUFFICIENT_DATA, 2,
         "RenderFrame(" + shot},
        {"unclosed, the last line without its break", "Echo(a)\nRenderFrame(" + shot,
         PE_INSUFFICIENT_DATA, 2, "RenderFrame(" + shot},
        {"unclosed, mid-script", "RenderFrame(" + shot + "\nEcho(after)\n", PE_INSUFFICIENT_DATA, 1,
         "RenderFrame(" + shot},
        {"unclosed, CR LF", "Echo(a)\r\nEcho(b\r\nEcho(after)\r\n", PE_INSUFFICIENT_DATA, 2,
         "Echo(b"},
        {"unclosed after a command on its line", "Echo(a) Echo(b\nEcho(after)\n",
         PE_INSUFFICIENT_DATA, 1, "Echo(b"},
        {"closed on its line only", "Echo a)\nEcho(after)\n", PE_INSUFFICIENT_DATA, 1, "Echo a)"},
        {"no parentheses before a command", "no command here\nEcho(after)\n", PE_INSUFFICIENT_DATA,
         1, "no command here"},
        // Text glued after the ')': the command is badly formed and nothing
        // of it runs.
        {"a path holding parentheses", "Echo(a)\nRenderFrame(" + shotInParentheses + ")\n",
         PE_INSUFFICIENT_DATA, 2, "RenderFrame(" + shotInParentheses + ")"},
        {"a second command glued on", "Frames(3)Echo(after)\nEcho(after)\n", PE_INSUFFICIENT_DATA,
         1, "Frames(3)Echo(after)", 0, 0},
        {"a second ')' glued on", "Echo(a)\nEcho(after)x)\nEcho(after)\n", PE_INSUFFICIENT_DATA, 2,
         "Echo(after)x)", 0, -1, "a\n"},
        {"glued, the last line", "Echo(a)\nEcho(after)x)\n", PE_INSUFFICIENT_DATA, 2,
         "Echo(after)x)"},
        {"glued, the last line without its break", "Echo(a)\nEcho(after)junk", PE_INSUFFICIENT_DATA,
         2, "Echo(after)junk"},
        {"glued, CR LF", "Echo(a)\r\nEcho(after)x)\r\nEcho(after)\r\n", PE_INSUFFICIENT_DATA, 2,
         "Echo(after)x)"},
        {"glued after a command on its line", "Echo(a) Echo(after)junk\nEcho(after)\n",
         PE_INSUFFICIENT_DATA, 1, "Echo(after)junk", 0, -1, "a\n"},
        // Commands on one line with white space between all run.
        {"two commands a space apart", "Frames(2) Echo(a)\tEcho(b)\nEcho(c)\n",
         PE_INSUFFICIENT_DATA, 0, "", 0, 2, "a\nb\nc\n"},
        // A byte order mark opening the script is skipped; anywhere else it
        // is text.
        {"a byte order mark at the start", mark + "Frames(2)\nEcho(a)\n", PE_INSUFFICIENT_DATA, 0,
         "", 0, 2, "a\n"},
        {"a byte order mark at the start, lines counted", mark + "Echo(a)\nBogus(1)\nEcho(after)\n",
         PE_INSUFFICIENT_DATA, 2, "Bogus(1)", 0, -1, "a\n"},
        {"a byte order mark after the start", "Echo(a)\n" + mark + "Echo(after)\n",
         PE_INSUFFICIENT_DATA, 2, mark + "Echo(after)"},
        {"a byte order mark twice at the start", mark + mark + "Echo(after)\n",
         PE_INSUFFICIENT_DATA, 1, mark + "Echo(after)"},
        // Lines.
        {"after a command on a comment's line", "Echo(a) # note\n# more\nBogus(1)\n",
         PE_INSUFFICIENT_DATA, 3, "Bogus(1)"},
        {"CR LF lines", "Echo(a)\r\n\r\nBogus(1)\r\n", PE_INSUFFICIENT_DATA, 3, "Bogus(1)"},
        {"last line without its break", "Echo(a)\nEcho(b)\nBogus(1)", PE_INSUFFICIENT_DATA, 3,
         "Bogus(1)"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_what);
        PlinthTest::PrintCapture capture;
        freshApplication();
        m_application->failingFrame = row.m_failingFrame;
        PApplicationScriptProxy* script = useScript(row.m_script);
        EXPECT_EQ(run(), row.m_result);
        EXPECT_EQ(script->getStopLine(), row.m_stopLine);
        EXPECT_EQ(script->getStopCommand(), row.m_stopCommand);
        EXPECT_EQ(m_application->hasScriptFailed(), row.m_stopLine != 0);
        EXPECT_FALSE(capture.contains(2, "after\n"));
        if (!row.m_echoed.empty())
        {
            std::string echoed;
            for (const auto& [level, text] : capture.lines())
            {
                echoed += level == 2 && text.size() == 2 && text[1] == '\n' ? text : "";
            }
            EXPECT_EQ(echoed, row.m_echoed);
        }
        if (row.m_frames >= 0)
        {
            EXPECT_EQ(m_application->frames.size(), size_t(row.m_frames));
        }
        // No screenshot, under its name or one that took the next line in.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        {
            EXPECT_NE(entry.path().filename().string().rfind("shot", 0), 0u) << entry.path();
        }
        const std::string report = "The script in memory stopped the run at line " +
                                   std::to_string(row.m_stopLine) + ", " + row.m_stopCommand +
                                   "; it ends with exit status 1";
        EXPECT_EQ(capture.contains(PRINT_ERROR, report), row.m_stopLine != 0) << capture.all();
        EXPECT_EQ(capture.contains(PRINT_ERROR, "stopped the run"), row.m_stopLine != 0);
    }
}

// However a script's run ends (its end, a command that stops it, Quit()),
// the end is asked for and comes once the game allows it, as a save in
// flight makes the game hold it: until then each pass steps one frame,
// counted once, and runs no further command; the run fails only where a
// command stopped it. A frame that fails meanwhile ends the run at once and
// fails it. The replay of input=, a script of its own, waits the same way.
TEST_F(ApplicationScriptTest, TheEndOfAScriptWaitsUntilTheGameAllowsIt)
{
    const std::string log = m_folder.file("input.log");
    std::ofstream(log) << "2:KB:0:0:1\n3:KB:0:0:0\n";
    constexpr uint32_t kHeld = 3;
    struct Case
    {
        const char* m_what;
        const char* m_script;  // null: the replay of the log, four frames
        size_t m_failingFrame;
        size_t m_frames;  // stepped in all
        size_t m_heldFrames;
        const char* m_report;  // null: the run did not fail
    };
    const Case cases[] = {
        {"the end", "Echo(a)\nFrames(2)\n", 0, 2 + kHeld, kHeld, nullptr},
        {"a stopping command", "Frames(1)\nBogus(1)\nEcho(after)\n", 0, 1 + kHeld, kHeld,
         "The script in memory stopped the run at line 2, Bogus(1)"},
        {"quit, then the end", "Quit()\nEcho(a)\n", 0, kHeld, kHeld, nullptr},
        {"quit, then frames past the hold", "Quit()\nFrames(5)\nEcho(after)\n", 0, kHeld, kHeld,
         nullptr},
        {"a failing command after a held quit", "Quit()\nBogus(1)\nEcho(after)\n", 0, kHeld, kHeld,
         "The script in memory stopped the run at line 2, Bogus(1)"},
        {"the replay", nullptr, 0, 4 + kHeld, kHeld, nullptr},
        {"a frame failing while the end is held", "Echo(a)\n", 2, 2, 2,
         "The script in memory ended, and a frame failed while the run waited for the game to "
         "allow its end; it ends with exit status 1"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_what);
        PlinthTest::PrintCapture capture;
        freshApplication();
        m_application->holdTheEnd(kHeld);
        m_application->failingFrame = row.m_failingFrame;
        GetCommandLine() = {};
        if (row.m_script != nullptr)
        {
            useScript(row.m_script);
        }
        else
        {
            GetCommandLine().m_replayLogPath = log.c_str();
            ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
        }
        EXPECT_EQ(run(), PE_UNKNOWN_ERROR);
        EXPECT_EQ(m_application->frames.size(), row.m_frames);
        const std::vector<uint32_t>& held = m_application->heldFrameCounts;
        EXPECT_EQ(held.size(), row.m_heldFrames);
        for (size_t index = 1; index < held.size(); ++index)
        {
            EXPECT_EQ(held[index], held[index - 1] + 1) << index;
        }
        EXPECT_FALSE(capture.contains(2, "after\n"));
        EXPECT_EQ(m_application->hasScriptFailed(), row.m_report != nullptr);
        EXPECT_EQ(capture.contains(PRINT_ERROR, row.m_report != nullptr ? row.m_report : "script"),
                  row.m_report != nullptr)
            << capture.all();
    }
}

// The stop's report names where the script came from: the file of script=,
// or the log that input= replays.
TEST_F(ApplicationScriptTest, AStopNamesTheScriptsFileOrTheReplayedLog)
{
    const std::string script = m_folder.file("script.txt");
    // Saved with a byte order mark, which the file's reading skips.
    std::ofstream(script) << "\xEF\xBB\xBF"
                             "Echo(a)\nBogus(1)\n";
    {
        PlinthTest::PrintCapture capture;
        GetCommandLine().m_scriptPath = script.c_str();
        ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
        EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "The script '" + script +
                                                      "' stopped the run at line 2, Bogus(1); "
                                                      "it ends with exit status 1"))
            << capture.all();
    }

    // A log gone between the start, which counts its frames, and its load.
    freshApplication();
    GetCommandLine() = {};
    const std::string log = m_folder.file("input.log");
    std::ofstream(log) << "3:KB:0:0:1\n";
    GetCommandLine().m_replayLogPath = log.c_str();
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    std::filesystem::remove(log);
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(run(), PE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "The script replaying '" + log +
                                                  "' stopped the run at line 1, InputSource(" +
                                                  log + "); it ends with exit status 1"))
        << capture.all();
    EXPECT_TRUE(m_application->hasScriptFailed());
}

TEST_F(ApplicationScriptTest, LogRecordsReplayBeforeTheirFrame)
{
    PlinthTest::PrintCapture capture;
    const std::string log = m_folder.file("replay.log");
    std::ofstream(log) << "# recorded by hand\nno colon here\n3:KB:0:0:1\n5:KB:0:0:0\n"
                          "7:Echo:hi)\n9:KB:0:25:1\n";
    useScript("InputSource(" + log + ",ignored)\nFrames(10)\n");
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_TRUE(
        capture.contains(2, "Found embedded script command: <Echo> params: <hi> @ frame 7"));
    EXPECT_TRUE(capture.contains(2, "hi\n"));

    // The first frame step comes at frame 3 and applies the records of
    // frames 3 and below together, calling processInput before the step.
    const auto& frames = m_application->frames;
    ASSERT_EQ(frames.size(), 10u);
    const auto& inputs = m_application->inputs;
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_TRUE(inputs[0].m_keyA);
    EXPECT_EQ(frames[0].m_frameCount, 4u);
    // Key_A is held from frame 3 up to frame 5; Key_Z (index 25) from 9 on.
    std::vector<bool> keyZ;
    for (const SeenFrame& frame : frames)
    {
        keyZ.push_back(frame.m_keyZ);
    }
    EXPECT_EQ(keyZ, (std::vector<bool>{false, false, false, false, false, false, true, true, true,
                                       true}));
    // Every record was played, so they are gone.
    EXPECT_EQ(PApplicationScriptProxy::GetInputRecords().getCount(), 0u);
}

// A log edited by hand whose last line goes back in frames is replayed whole
// through input=: the record of a later frame before it still plays.
TEST_F(ApplicationScriptTest, ReplayOfALogWhoseFramesGoBackPlaysEveryRecord)
{
    PlinthTest::PrintCapture capture;
    const std::string log = m_folder.file("edited.log");
    std::ofstream(log) << "5:KB:0:0:1\n40:Echo:late)\n3:KB:0:0:0\n";
    GetCommandLine().m_replayLogPath = log.c_str();
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_TRUE(capture.contains(2, "late\n"));
    EXPECT_EQ(PApplicationScriptProxy::GetInputRecords().getCount(), 0u);
    // Key_A went down at frame 5 and up with the last record, after frame 40.
    ASSERT_FALSE(m_application->inputs.empty());
    EXPECT_FALSE(m_application->inputs.back().m_keyA);
    EXPECT_GE(m_application->frames.size(), 40u);
}

// Hostile input logs: every line is read whole or left out with a report; no
// record holds a cut name or an index past its keyboard.
TEST_F(ApplicationScriptTest, HostileInputLogsAreReportedAndSkipped)
{
    std::string binary;
    for (int byte = 0; byte < 4096; ++byte)
    {
        binary.push_back(char((byte * 131) ^ (byte >> 3)));
    }
    struct Case
    {
        const char* m_what;
        std::string m_log;
        uint32_t m_records;
        int m_firstKind;
        const char* m_print;
    };
    const Case cases[] = {
        {"keyboard key", "5:KB:0:0:1\n", 1, Record::kKeyboardKey, ""},
        {"last line without end of line", "5:KB:0:0:1\n6:KB:0:0:0", 1, Record::kKeyboardKey, ""},
        {"comments and plain lines", "# c:d\nplain\n\n", 0, -1, ""},
        // Fields.
        {"action name of 127", "5:IK:" + std::string(127, 'a') + ":+:1\n", 1, Record::kInputAction,
         ""},
        {"action name of 128", "5:IK:" + std::string(128, 'a') + ":+:1\n", 0, -1,
         "input action name longer than 127 characters"},
        {"parameters of 131", "5:Echo:" + std::string(131, 'p') + ")\n", 1, Record::kScriptCommand,
         ""},
        {"parameters of 132", "5:Echo:" + std::string(132, 'p') + ")\n", 0, -1,
         "command parameters longer than 131 characters"},
        {"empty action name", "5:IK:\n", 1, Record::kInputAction, ""},
        {"action without sign", "5:IK:Jump\n", 0, -1, "bad input action sign or value"},
        {"action value not a number", "5:IK:Jump:+:many\n", 0, -1, "bad input action"},
        // Numbers.
        {"frame not a number", "x:KB:0:0:1\n", 0, -1, "no frame number"},
        {"frame past 32 bits", "99999999999:KB:0:0:1\n", 0, -1, "no frame number"},
        {"key index past the keyboard", "5:KB:0:300:1\n", 0, -1, "keyboard key out of range"},
        {"negative key index", "5:KB:0:-1:1\n", 0, -1, "keyboard key out of range"},
        {"state past a byte", "5:KB:0:0:999\n", 0, -1, "keyboard key out of range"},
        {"key numbers missing", "5:KB:0\n", 0, -1, "bad keyboard key numbers"},
        {"key numbers not numbers", "5:KB:a:b:c\n", 0, -1, "bad keyboard key numbers"},
        {"missing keyboard", "5:KB:6:0:1\n", 1, Record::kUnusable, ""},
        // Commands.
        {"unknown kind", "5:Explode:now)\n", 1, Record::kUnusable, ""},
        {"log loading another log", "5:InputSource:other.log)\n", 0, -1,
         "command not allowed inside an input log"},
        {"log stepping frames", "5:Frames:100)\n", 0, -1, "command not allowed"},
        {"binary file", binary, uint32_t(-1), -2, ""},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_what);
        PlinthTest::PrintCapture capture;
        const std::string log = m_folder.file("hostile.log");
        std::ofstream(log, std::ios::binary) << row.m_log;
        PApplicationScriptProxy* proxy = useScript("");
        ASSERT_EQ(proxy->loadInputLog(m_application.get(), log.c_str()), PE_NO_ERROR);
        const PArray<Record>& records = PApplicationScriptProxy::GetInputRecords();
        if (row.m_records != uint32_t(-1))
        {
            EXPECT_EQ(records.getCount(), row.m_records);
        }
        if (row.m_firstKind >= 0 && records.getCount() != 0)
        {
            EXPECT_EQ(int(records[0].m_kind), row.m_firstKind);
        }
        EXPECT_NE(capture.all().find(row.m_print), std::string::npos) << capture.all();
        // Every record replays without harm.
        for (const Record& record : records)
        {
            proxy->applyInputRecord(m_application.get(), record, 0);
        }
        m_application->setScriptProxy(nullptr);
    }
}

// A run that writes an input log and a second run that replays it through
// the command line's input= see the same actions, frame by frame.
TEST_F(ApplicationScriptTest, InputLogWrittenByOneRunReplaysTheSameActions)
{
    const std::string log = m_folder.file("input.log");
    bindActions();
    {
        PlinthTest::PrintCapture capture;
        GetCommandLine().m_inputLogPath = log.c_str();
        ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
        EXPECT_TRUE(capture.contains(2, "INFO: Set fixed timestep to 0.016660 in logging mode\n"));
    }
    // Space, D, A and Z (bound to nothing) pressed and released on a
    // schedule of frames.
    struct Change
    {
        uint32_t m_frame;
        PKeyScanCode m_key;
        bool m_down;
    };
    const Change schedule[] = {
        {4, PKeyScanCode::Space, true},  {6, PKeyScanCode::D, true},
        {7, PKeyScanCode::Space, false}, {9, PKeyScanCode::A, true},
        {10, PKeyScanCode::Z, true},     {11, PKeyScanCode::D, false},
        {13, PKeyScanCode::A, false},    {14, PKeyScanCode::Z, false},
        {15, PKeyScanCode::Space, true},
    };
    constexpr uint32_t kFrames = 18;
    for (uint32_t frame = 1; frame <= kFrames; ++frame)
    {
        for (const Change& change : schedule)
        {
            if (change.m_frame == frame)
            {
                setKey(change.m_key, change.m_down);
            }
        }
        ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
        m_application->getInputMapper()->poll();
        ASSERT_EQ(m_application->stepFrame(), PE_NO_ERROR);
    }
    const std::vector<SeenFrame> recorded = m_application->frames;
    {
        PlinthTest::PrintCapture capture;
        m_application->closeInputLog();
        EXPECT_TRUE(capture.contains(2, "INFO: Wrote "));
    }
    std::ifstream written(log);
    const std::string text((std::istreambuf_iterator<char>(written)), {});
    EXPECT_EQ(text.rfind("0:Timestep:0.016660\n4:IK:Jump:+:1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n10:KB:0:25:1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n9:IK:Move:-:1\n"), std::string::npos) << text;

    // The second run: a fresh application and keyboard, nothing pressed.
    for (const Change& change : schedule)
    {
        setKey(change.m_key, false);
    }
    m_application->getInputMapper()->terminate();
    m_application = std::make_unique<ScriptedApplication>();
    m_application->getInputMapper()->initialize();
    bindActions();
    GetCommandLine() = {};
    GetCommandLine().m_replayLogPath = log.c_str();
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    ASSERT_NE(m_application->getScriptProxy(), nullptr);
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_FLOAT_EQ(m_application->getFixedTimeStep(), 0.01666f);

    // The replay applies a frame's records before its step, so each frame of
    // the replay sees what the recording saw one frame count earlier; its
    // first step (frame 3) sees frames 1 to 3 together.
    const std::vector<SeenFrame>& replayed = m_application->frames;
    // The replay runs one frame past the log's last line (frame 15).
    ASSERT_EQ(replayed.size(), 16u);
    for (const SeenFrame& frame : replayed)
    {
        const uint32_t recordedFrame = frame.m_frameCount - 1;
        if (recordedFrame > kFrames)
        {
            continue;
        }
        SCOPED_TRACE(recordedFrame);
        const SeenFrame& original = recorded[recordedFrame - 1];
        EXPECT_EQ(original.m_frameCount, recordedFrame);
        EXPECT_FLOAT_EQ(frame.m_jump, original.m_jump);
        EXPECT_FLOAT_EQ(frame.m_move, original.m_move);
        EXPECT_EQ(frame.m_keyZ, original.m_keyZ);
    }
}

// A log written over an older, longer one holds only this run's lines from
// its opening on, so a run that ends without closing it (a crash, the run a
// log is most often made for) leaves none of the older run's frames after
// its own.
TEST_F(ApplicationScriptTest, InputLogWrittenOverAnOlderOneHoldsOnlyThisRunsLines)
{
    const std::string log = m_folder.file("input.log");
    {
        std::ofstream older(log);
        older << "0:Timestep:0.016660\n";
        for (int frame = 1; frame < 50; ++frame)
        {
            older << frame << ":KB:0:13:" << frame % 2 << "\n";
        }
    }
    const auto contents = [&log]
    {
        std::ifstream file(log);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    GetCommandLine().m_inputLogPath = log.c_str();
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    setKey(PKeyScanCode::Z, true);
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_EQ(PInputWin32::Update(), PE_NO_ERROR);
        m_application->getInputMapper()->poll();
        ASSERT_EQ(m_application->stepFrame(), PE_NO_ERROR);
    }
    EXPECT_EQ(contents(), "0:Timestep:0.016660\n1:KB:0:25:1\n");
    m_application->closeInputLog();
    EXPECT_EQ(contents(), "0:Timestep:0.016660\n1:KB:0:25:1\n");
    setKey(PKeyScanCode::Z, false);
}

// The replay's script names its log in InputSource(...), which ends at the
// first ')', cuts at a comma and stands on one line: a path holding any of
// them is refused with its name, rather than replaying the file a shorter
// path names or stopping at a badly formed command.
TEST_F(ApplicationScriptTest, ReplayOfALogWhosePathTheScriptCannotCarryIsRefused)
{
    const std::string shorter = m_folder.file("run");
    std::ofstream(shorter) << "2:Echo:the wrong log)\n";
    for (const std::string& path : {shorter + ",2.log", shorter + ")2.log", shorter + "\n2.log"})
    {
        SCOPED_TRACE(path);
        std::ofstream(path) << "2:Echo:the right log)\n";
        PlinthTest::PrintCapture capture;
        GetCommandLine().m_replayLogPath = path.c_str();
        EXPECT_NE(m_application->initScriptAndInputLog(), PE_NO_ERROR);
        if (m_application->getScriptProxy() != nullptr)
        {
            run();
        }
        EXPECT_FALSE(capture.contains(2, "the wrong log\n"));
        EXPECT_NE(capture.all().find("The input log '" + path + "' cannot be replayed"),
                  std::string::npos)
            << capture.all();
        m_application->setScriptProxy(nullptr);
    }
    // A comma as the first character is kept whole, as the command keeps it.
    GetCommandLine().m_replayLogPath = ",first.log";
    EXPECT_EQ(m_application->initScriptAndInputLog(), PE_NOT_FOUND);
}

TEST_F(ApplicationScriptTest, ReplayRunsPastTheLogsLargestFrame)
{
    const std::string log = m_folder.file("input.log");
    std::ofstream(log) << "0:Timestep:0.5)\n12:KB:0:0:1\n";
    uint32_t lastFrame = 0;
    EXPECT_EQ(PApplicationScriptProxy::countInputLogFrames(log.c_str(), lastFrame), PE_NO_ERROR);
    EXPECT_EQ(lastFrame, 12u);
    EXPECT_EQ(PApplicationScriptProxy::countInputLogFrames("/nonexistent", lastFrame),
              PE_NOT_FOUND);

    // The replay runs past the log's largest frame, wherever its line stands.
    struct Count
    {
        const char* m_log;
        uint32_t m_lastFrame;
    };
    const Count counts[] = {
        {"", 0},
        {"# 99: a comment\n", 0},
        {"3:KB:0:0:1\n7:KB:0:0:0\n", 7},
        {"40:Echo:late)\n3:KB:0:0:0\n", 40},
        {"5:KB:0:0:1\n5:KB:0:0:0\n2:KB:0:0:1\n", 5},
        {"4294967294:KB:0:0:1\n", 4294967294u},
    };
    for (const Count& count : counts)
    {
        SCOPED_TRACE(count.m_log);
        std::ofstream(log) << count.m_log;
        EXPECT_EQ(PApplicationScriptProxy::countInputLogFrames(log.c_str(), lastFrame),
                  PE_NO_ERROR);
        EXPECT_EQ(lastFrame, count.m_lastFrame);
    }
}

// The replay steps one frame past the log's largest in a 32-bit count, so
// a log that holds the last frame of all names one it can never step to:
// the run is refused at its line rather than ending at once as if done.
TEST_F(ApplicationScriptTest, ReplayOfAFrameNoReplayReachesIsRefusedWithItsLine)
{
    PlinthTest::PrintCapture capture;
    const std::string log = m_folder.file("input.log");
    std::ofstream(log) << "0:Timestep:0.016660\n# by hand\n4294967295:KB:0:0:1\n3:KB:0:0:0\n";
    uint32_t lastFrame = 0;
    EXPECT_EQ(PApplicationScriptProxy::countInputLogFrames(log.c_str(), lastFrame),
              PE_OUT_OF_RANGE);
    GetCommandLine().m_replayLogPath = log.c_str();
    EXPECT_EQ(m_application->initScriptAndInputLog(), PE_OUT_OF_RANGE);
    EXPECT_EQ(m_application->getScriptProxy(), nullptr);
    EXPECT_TRUE(
        capture.contains(PRINT_ERROR, "Input log '" + log +
                                          "' line 3: frame 4294967295 is past the last frame a "
                                          "replay can step to (4294967294)"))
        << capture.all();
}

// A script given on the command line runs, and one that cannot be read ends
// the run at once, naming it, rather than leaving an automated run on the
// title until someone stops it.
TEST_F(ApplicationScriptTest, ScriptPathWinsOverTheReplayAndAnUnreadableScriptEndsTheRun)
{
    const std::string log = m_folder.file("input.log");
    std::ofstream(log) << "12:KB:0:0:1\n";
    const std::string script = m_folder.file("script.txt");
    std::ofstream(script) << "Echo(scripted)\n";
    {
        PlinthTest::PrintCapture capture;
        GetCommandLine().m_scriptPath = script.c_str();
        GetCommandLine().m_replayLogPath = log.c_str();
        ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
        EXPECT_TRUE(capture.contains(PRINT_WARNING, "The input log '" + log +
                                                        "' is not replayed: the run follows the "
                                                        "script '" +
                                                        script + "'\n"))
            << capture.all();
        EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
        EXPECT_TRUE(capture.contains(2, "scripted\n"));
        EXPECT_EQ(PApplicationScriptProxy::GetInputRecords().getCount(), 0u);
        m_application->setScriptProxy(nullptr);
    }

    PlinthTest::PrintCapture capture;
    GetCommandLine().m_scriptPath = "/nonexistent/script.txt";
    EXPECT_EQ(m_application->initScriptAndInputLog(), PE_FILE_NOT_FOUND);
    EXPECT_TRUE(capture.contains(1,
                                 "Unable to get open reader stream to file "
                                 "'/nonexistent/script.txt' (No such file or directory)\n"));
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "The script '/nonexistent/script.txt' cannot be read; the run "
                                 "ends"));
    ASSERT_NE(m_application->getScriptProxy(), nullptr);
    EXPECT_FALSE(m_application->getScriptProxy()->hasText());
}

// The files the command line names are read or written before the first
// frame: anything but a regular file in their place (a pipe without its other
// end, a device, a folder) is refused at once with its name, and the run
// ends. Nothing waits on the pipe: a wait fails the test at the time limit.
TEST_F(ApplicationScriptTest, LaunchArgumentFilesThatAreNotRegularFilesEndTheRunAtOnce)
{
    const std::string pipe = m_folder.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string folder = m_folder.path().string();
    enum class Switch
    {
        SCRIPT,
        LOG,
        INPUT,
    };
    struct Case
    {
        Switch m_switch;
        std::string m_path;
        std::string m_print;
    };
    const std::string script = "Unable to get open reader stream to file '";
    const std::string input = "Error opening : ";
    const std::string log = "Unable to open file for writing '";
    const Case cases[] = {
        {Switch::SCRIPT, pipe, script + pipe + "' (is not a regular file)"},
        {Switch::SCRIPT, "/dev/zero", script + "/dev/zero' (is not a regular file)"},
        {Switch::SCRIPT, folder, script + folder + "' (is a folder)"},
        {Switch::INPUT, pipe, input + pipe + " (is not a regular file)"},
        {Switch::INPUT, "/dev/zero", input + "/dev/zero (is not a regular file)"},
        {Switch::INPUT, folder, input + folder + " (is a folder)"},
        {Switch::LOG, pipe, log + pipe + "': it is not a regular file"},
        {Switch::LOG, "/dev/null", log + "/dev/null': it is not a regular file"},
        {Switch::LOG, folder, log + folder + "': it is a folder"},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_print);
        GetCommandLine() = {};
        PCommandLine& commandLine = GetCommandLine();
        (row.m_switch == Switch::SCRIPT ? commandLine.m_scriptPath
         : row.m_switch == Switch::LOG  ? commandLine.m_inputLogPath
                                        : commandLine.m_replayLogPath) = row.m_path.c_str();
        PlinthTest::PrintCapture capture;
        PResult result = PE_NO_ERROR;
        PlinthTest::RunWithTimeLimit([&] { result = m_application->initScriptAndInputLog(); });
        EXPECT_NE(result, PE_NO_ERROR);
        EXPECT_NE(capture.all().find(row.m_print), std::string::npos) << capture.all();
        m_application->setScriptProxy(nullptr);
        m_application->closeInputLog();
    }
    // The pipe is still a pipe: nothing was written in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// The input log is emptied when it opens: when it names a file the run reads
// (the log to replay, the script), however spelled, the run is refused before
// that file loses a byte. A log to replay beside a log to write is not
// replayed, and says so.
TEST_F(ApplicationScriptTest, InputLogNamingAFileTheRunReadsIsRefusedBeforeItEmptiesIt)
{
    const std::string kept = "0:Timestep:0.016660\n3:KB:0:0:1\n";
    const std::string replay = m_folder.file("replay.log");
    const std::string script = m_folder.file("script.txt");
    std::ofstream(replay) << kept;
    std::filesystem::create_directory(m_folder.file("sub"));
    std::filesystem::create_symlink(replay, m_folder.file("link.log"));
    std::filesystem::create_hard_link(replay, m_folder.file("hard.log"));
    const auto contents = [](const std::string& path)
    {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    struct Case
    {
        const char* m_what;
        std::string m_log;
        bool m_againstScript;
    };
    const Case cases[] = {
        {"same spelling", replay, false},
        {"another spelling", m_folder.file("sub/../replay.log"), false},
        {"a link to it", m_folder.file("link.log"), false},
        {"a hard link to it", m_folder.file("hard.log"), false},
        {"the script", script, true},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_what);
        std::ofstream(replay) << kept;
        std::ofstream(script) << "Quit()\n";
        GetCommandLine() = {};
        GetCommandLine().m_inputLogPath = row.m_log.c_str();
        (row.m_againstScript ? GetCommandLine().m_scriptPath : GetCommandLine().m_replayLogPath) =
            row.m_againstScript ? script.c_str() : replay.c_str();
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(m_application->initScriptAndInputLog(), PE_INVALID_ARGUMENT);
        EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                     "The input log '" + row.m_log + "' to write is the file '"))
            << capture.all();
        EXPECT_EQ(contents(replay), kept);
        EXPECT_EQ(contents(script), "Quit()\n");
        m_application->setScriptProxy(nullptr);
        m_application->closeInputLog();
    }

    // Two files: the log is written and the replay, as ever, left out.
    const std::string written = m_folder.file("written.log");
    GetCommandLine() = {};
    GetCommandLine().m_inputLogPath = written.c_str();
    GetCommandLine().m_replayLogPath = replay.c_str();
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    EXPECT_TRUE(capture.contains(PRINT_WARNING, "The input log '" + replay +
                                                    "' is not replayed: the run writes the "
                                                    "input log '" +
                                                    written + "'\n"))
        << capture.all();
    EXPECT_EQ(m_application->getScriptProxy(), nullptr);
    m_application->closeInputLog();
    EXPECT_EQ(contents(written), "0:Timestep:0.016660\n");
    EXPECT_EQ(contents(replay), kept);
}

// Logs travel with bug reports, so a screenshot one asks for is written
// inside the working folder or not at all: a line naming any other path is
// refused with its number and the path, and the replay goes on. A script's
// own screenshots keep any path (see RenderFrameRendersThenWritesTheScreenshot).
TEST_F(ApplicationScriptTest, InputLogScreenshotsStayInsideTheWorkingFolder)
{
    struct Case
    {
        const char* m_what;
        std::string m_argument;
        const char* m_refusedName;  // null when the line is kept
    };
    const Case cases[] = {
        // Inside the working folder.
        {"plain name", "shot.bmp", nullptr},
        {"in a subfolder", "shots/shot.bmp", nullptr},
        {"through the current folder", "./shot.bmp", nullptr},
        {"dots in a name", "..shot.bmp", nullptr},
        {"after the comma is no path", "shot.bmp,/etc/passwd", nullptr},
        // Anywhere else.
        {"absolute", "/tmp/shot.bmp", "/tmp/shot.bmp"},
        {"absolute before the comma", "/tmp/shot.bmp,shot.bmp", "/tmp/shot.bmp"},
        {"the parent folder", "../shot.bmp", "../shot.bmp"},
        {"a parent step inside", "shots/../../shot.bmp", "shots/../../shot.bmp"},
        {"a parent step that stays", "shots/../shot.bmp", "shots/../shot.bmp"},
        {"the parent itself", "..", ".."},
        {"no name", "", ""},
    };
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.m_what);
        const std::string log = "# shot\n5:RenderFrame:" + row.m_argument + ")\n6:KB:0:0:1\n";
        PlinthTest::PrintCapture capture;
        PApplicationScriptProxy* proxy = useScript("");
        ASSERT_EQ(proxy->parseInputLog(m_application.get(), log.data(), log.size()), PE_NO_ERROR);
        const PArray<Record>& records = PApplicationScriptProxy::GetInputRecords();
        ASSERT_EQ(records.getCount(), row.m_refusedName == nullptr ? 2u : 1u);
        EXPECT_EQ(int(records[records.getCount() - 1].m_kind), int(Record::kKeyboardKey));
        if (row.m_refusedName != nullptr)
        {
            EXPECT_TRUE(capture.contains(PRINT_WARNING,
                                         std::string("Input log line 2 skipped: the screenshot '") +
                                             row.m_refusedName +
                                             "' is not a path inside the working folder\n"))
                << capture.all();
        }
        else
        {
            EXPECT_EQ(int(records[0].m_kind), int(Record::kScriptCommand));
            EXPECT_EQ(std::string(records[0].m_parameters), row.m_argument);
        }
        m_application->setScriptProxy(nullptr);
    }

    // A replay through input= leaves a file outside the working folder as it
    // was and plays the lines after the refused one.
    const std::string outside = m_folder.file("outside.txt");
    std::ofstream(outside) << "precious";
    const std::string log = m_folder.file("shared.log");
    std::ofstream(log) << "2:RenderFrame:" << outside << ")\n3:Echo:after)\n";
    PlinthTest::PrintCapture capture;
    GetCommandLine().m_replayLogPath = log.c_str();
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_TRUE(capture.contains(2, "after\n"));
    EXPECT_FALSE(capture.contains(2, "PApplication::screenshot"));
    std::ifstream file(outside);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), {}), "precious");
}

// The working folder moved while the object lives, and back afterwards. The
// test program runs no other thread meanwhile.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
        : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(m_previous); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

// A log's screenshot goes into a new file only: it replaces nothing (the
// game's own files lie in the working folder) and passes through no link,
// whether the link is the name itself or a folder on the way. That is
// checked when the screenshot is written, not when the log is read. Anything
// else is skipped with its line and the path, and the replay goes on.
TEST_F(ApplicationScriptTest, InputLogScreenshotsOnlyCreateNewFiles)
{
    namespace fs = std::filesystem;
    const auto contents = [](const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    // The game's folder, with one of its files, links to a file, to a file
    // not there yet and to a folder, all three outside, and a real subfolder.
    const fs::path work = m_folder.path() / "work";
    const fs::path outside = m_folder.path() / "outside";
    fs::create_directories(work / "assets" / "GL");
    fs::create_directories(outside);
    const std::string effect = "an effect cluster of the game";
    std::ofstream(work / "assets" / "GL" / "sprite.cgfx.plinth") << effect;
    std::ofstream(outside / "target.txt") << "precious";
    fs::create_symlink(outside / "target.txt", work / "link.bmp");
    fs::create_symlink(outside / "dangling.bmp", work / "dangling.bmp");
    fs::create_directory_symlink(outside, work / "linked");
    fs::create_directory_symlink(work / "assets", work / "assets-link");

    const char* const taken = "names a file or link that is there already";
    const char* const linked = "passes through a link";
    struct Case
    {
        const char* m_what;
        const char* m_path;
        const char* m_refusal;  // null when the screenshot is written
    };
    const Case cases[] = {
        // Refused.
        {"an existing file", "assets/GL/sprite.cgfx.plinth", taken},
        {"a link to a file", "link.bmp", taken},
        {"a link to a file not there yet", "dangling.bmp", taken},
        {"through a folder link", "linked/shot.bmp", linked},
        {"through a folder link to a folder inside", "assets-link/shot.bmp", linked},
        {"a file that appeared after the log was read", "late.bmp", taken},
        // Written.
        {"a new name", "shot.bmp", nullptr},
        {"a new name in a real subfolder", "assets/GL/shot.bmp", nullptr},
    };
    // Line n + 1 holds case n, one frame apart; the replay goes on to the end.
    std::string log = "# screenshots\n";
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        log += std::to_string(index + 1) + ":RenderFrame:" + cases[index].m_path + ")\n";
    }
    log += std::to_string(std::size(cases) + 1) + ":Echo:after)\n";
    const std::string logPath = m_folder.file("shots.log");
    std::ofstream(logPath) << log;

    ScopedWorkingFolder working(work);
    PlinthTest::PrintCapture capture;
    GetCommandLine().m_replayLogPath = logPath.c_str();
    ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
    std::ofstream(work / "late.bmp") << "written after the log was read";
    EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
    EXPECT_TRUE(capture.contains(2, "after\n"));

    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const Case& row = cases[index];
        SCOPED_TRACE(row.m_what);
        const std::string skipped = "Input log line " + std::to_string(index + 2) +
                                    " skipped: the screenshot '" + row.m_path + "' ";
        if (row.m_refusal != nullptr)
        {
            EXPECT_TRUE(capture.contains(PRINT_WARNING, skipped + row.m_refusal + "\n"))
                << capture.all();
        }
        else
        {
            EXPECT_FALSE(capture.contains(PRINT_WARNING, skipped)) << capture.all();
            const std::string shot = contents(work / row.m_path);
            ASSERT_EQ(shot.size(), 54u);
            EXPECT_EQ(shot.substr(0, 2), "BM");
        }
    }
    // Nothing written over or through a link: every file as it was, the
    // links still links, and nothing new outside.
    EXPECT_EQ(contents(work / "assets" / "GL" / "sprite.cgfx.plinth"), effect);
    EXPECT_EQ(contents(work / "late.bmp"), "written after the log was read");
    EXPECT_EQ(contents(outside / "target.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink(work / "link.bmp"));
    EXPECT_TRUE(fs::is_symlink(work / "dangling.bmp"));
    EXPECT_TRUE(fs::is_symlink(work / "linked"));
    std::vector<std::string> outsideNames;
    for (const auto& entry : fs::directory_iterator(outside))
    {
        outsideNames.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(outsideNames, std::vector<std::string>{"target.txt"});
    EXPECT_FALSE(fs::exists(work / "assets" / "shot.bmp"));
}

// A log's screenshot that cannot be written whole (a full disk) is skipped
// with its line and the path, and the file it created is removed: left there
// empty or cut, it would hold the name, and the next replay of the log would
// skip the screenshot as taken.
TEST_F(ApplicationScriptTest, InputLogScreenshotNotWrittenWholeLeavesNoFile)
{
    namespace fs = std::filesystem;
    ScopedWorkingFolder working(m_folder.path());
    const std::string logPath = m_folder.file("full.log");
    // The screenshot of no window is the 54-byte header: the write fails at
    // once at a limit of 0, part way at 20.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{20}})
    {
        SCOPED_TRACE(limit);
        const std::string name = "shot" + std::to_string(limit) + ".bmp";
        std::ofstream(logPath) << "# full disk\n3:RenderFrame:" << name << ")\n4:Echo:after)\n";
        const std::string skipped = "Input log line 2 skipped: the screenshot '" + name + "' ";
        GetCommandLine().m_replayLogPath = logPath.c_str();
        {
            PlinthTest::PrintCapture capture;
            freshApplication();
            ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
            {
                PlinthTest::FileSizeLimit full(limit);
                EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
            }
            EXPECT_TRUE(capture.contains(
                PRINT_WARNING, skipped + "cannot be written as a new file: File too large\n"))
                << capture.all();
            EXPECT_TRUE(capture.contains(2, "after\n"));
            EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
        }
        // With room again the same log writes it.
        PlinthTest::PrintCapture capture;
        freshApplication();
        ASSERT_EQ(m_application->initScriptAndInputLog(), PE_NO_ERROR);
        EXPECT_EQ(run(), PE_INSUFFICIENT_DATA);
        EXPECT_FALSE(capture.contains(PRINT_WARNING, skipped)) << capture.all();
        EXPECT_TRUE(capture.contains(2, "after\n"));
        std::ifstream written(name, std::ios::binary);
        const std::string shot((std::istreambuf_iterator<char>(written)), {});
        ASSERT_EQ(shot.size(), 54u);
        EXPECT_EQ(shot.substr(0, 2), "BM");
    }
}

}  // namespace
