// The compile processes' own failures: a compile program that cannot be
// started, never says it is ready, or misbehaves on a request (a stand-in,
// CgkitCompilerStandIn.cpp, chosen through SetCompilerProgram), and limits
// the real one is started under. Each is a compile error naming its cause,
// the test's process goes on, and the next program compiles in a new
// process of the real compile program.

#include "CgkitCompileProcesses.h"
#include "CgkitHostilePrograms.h"
#include "CgkitStandardErrorCapture.h"
#include "CgkitTracer.h"
#include "PlinthSystemFiles.h"
#include "platform/cgkit/CgkitCompileProcess.h"
#include "platform/cgkit/CgkitCompilerExit.h"
#include "platform/cgkit/CgkitCompilerMemoryLimit.h"
#include "platform/cgkit/CgkitProcessExchange.h"
#include "platform/cgkit/CgkitProcessWatch.h"
#include "support/ChildProcess.h"
#include "support/ScopedVariable.h"
#include "support/TempFolder.h"
#include "support/TimeLimit.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr const char* kPass = "float4 main(float4 c : COLOR0) : COLOR { return c; }";

// A short clock, for the cases that run into it; the real compile program,
// started anew under a sanitizer on a loaded machine, gets the long one, and
// a processor limit far past the measured cost of the costly programs these
// tests compile (a loaded machine's compile of one may take twice that).
constexpr Cgkit::CompileLimits kShortClock = {512, 5, 2, 2};
constexpr Cgkit::CompileLimits kLongClock = {512, 60, 60, 60};

// Processor time a process held by a debugger may take when the runtime
// ends it: its threads' ends and its memory given back, a sanitizer's
// mappings too (0-12 ticks seen, loaded or not). The compile that tests it
// costs at least 100 ticks (a second), so one that took part shows past it.
constexpr unsigned long long kEndTicks = 40;

class CgkitCompileProcessTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER);
        Cgkit::SetCompileLimitsForTests(Cgkit::kCompileLimits);
    }

    static bool compile(const std::string& source, std::string& listing)
    {
        Cgkit::CompiledProgram program;
        return Cgkit::Compile(Cgkit::Stage::Fragment, source.c_str(), "main", nullptr, program,
                              listing);
    }

    // With the real compile program back, the next program compiles in a
    // process started anew.
    static void expectTheRealProgramCompiles()
    {
        Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER);
        Cgkit::SetCompileLimitsForTests(kLongClock);
        const std::size_t starts = Cgkit::CompileProcessStarts();
        std::string listing;
        EXPECT_TRUE(compile(kPass, listing)) << listing;
        EXPECT_GT(Cgkit::CompileProcessStarts(), starts);
    }

    PlinthTest::TempFolder m_folder;
};

enum class Program
{
    StandIn,
    Folder,
    NotExecutable,
    Missing,
};

struct Misbehaviour
{
    const char* what;
    Program program;
    const char* mode;  // the stand-in's
    // The listing's cause; {program} stands for the compile program's path.
    const char* cause;
    bool saysReady;
};

TEST_F(CgkitCompileProcessTest, EachMisbehaviourOfTheCompileProgramIsNamed)
{
    // clang-format off
    const Misbehaviour cases[] = {
        // Spawns the system refuses.
        {"a folder",                Program::Folder,        "", "the compile program {program} could not be started: Permission denied", false},
        {"a file not executable",   Program::NotExecutable, "", "the compile program {program} could not be started: Permission denied", false},
        {"a missing path",          Program::Missing,       "", "the compile program {program} could not be started: No such file or directory", false},
        // Programs that never say they are ready.
        {"exits at once",           Program::StandIn, "exit-at-once", "the compile program {program} ended before it was ready: the compile process exited with status 1", false},
        {"answers garbage",         Program::StandIn, "garbage",      "the compile program {program} answered with something other than its ready word", false},
        {"never answers",           Program::StandIn, "silent",       "the compile program {program} made no progress for 2 s before it was ready", false},
        // Ended from outside before it was ready, at each start: started
        // three times more, and named with the count.
        {"killed before it is ready", Program::StandIn, "killed-unready", "the compile program {program} ended before it was ready: the compile process was ended by signal 9 (Killed), 4 times (each time after the first in a new compile process)", false},
        // Ready processes that misbehave on a request.
        {"a length past the bound", Program::StandIn, "past-bound",     "the compile process sent a malformed result (a result of 4294967295 bytes, past its bound of 67108864)", true},
        {"a cut body",              Program::StandIn, "cut-body",       "the compile process ended with its result cut short", true},
        {"closes its socket, stays", Program::StandIn, "close-and-stay", "the compile process closed its socket and did not end", true},
        {"aborts mid-compile",      Program::StandIn, "abort",          "the compile process was ended by signal 6 (Aborted", true},
        // Stalled in every process: the first, one started beside it once
        // it was held a second and one beside that, each ended once it
        // stalled, the compile refused when none is left. Ended from
        // outside: tried three times more. Each named with its count.
        {"never answers a request", Program::StandIn, "silent-compile", "the compile made no progress for 2 s and was stopped, 3 times (each time after the first in a new compile process)", true},
        {"ended by SIGTERM",        Program::StandIn, "terminated",     "the compile process was ended by signal 15 (Terminated; a compile may take 512 MiB of memory and 5 s of processor time), 4 times (each time after the first in a new compile process)", true},
    };
    // clang-format on
    std::filesystem::create_directory(m_folder.file("folder"));
    std::ofstream(m_folder.file("not-executable")) << "#!/bin/sh\nexit 0\n";
    for (const Misbehaviour& bad : cases)
    {
        std::string path = PLINTH_CG_COMPILER_STAND_IN;
        if (bad.program == Program::Folder)
            path = m_folder.file("folder");
        else if (bad.program == Program::NotExecutable)
            path = m_folder.file("not-executable");
        else if (bad.program == Program::Missing)
            path = m_folder.file("missing");
        std::string cause = bad.cause;
        if (const auto at = cause.find("{program}"); at != std::string::npos)
            cause.replace(at, 9, path);
        const PlinthTest::ScopedVariable mode("CGKIT_STAND_IN", bad.mode);
        Cgkit::SetCompilerProgram(path.c_str());
        Cgkit::SetCompileLimitsForTests(kShortClock);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                // A trace names the failures of its own thread only.
                SCOPED_TRACE(bad.what);
                // The start's check waits for the first process's word.
                std::string checked;
                EXPECT_EQ(Cgkit::CheckCompileProcess(checked), bad.saysReady);
                if (!bad.saysReady)
                {
                    EXPECT_EQ(checked, cause);
                }
                // A compile fails naming the cause; once a compile program
                // never said it was ready, at once.
                const Clock::time_point start = Clock::now();
                std::string listing;
                EXPECT_FALSE(compile(kPass, listing));
                EXPECT_NE(listing.find("cgc: error: " + cause), std::string::npos) << listing;
                if (bad.mode == std::string("silent"))
                {
                    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
                }
                expectTheRealProgramCompiles();
            },
            std::chrono::seconds(90));
    }
}

// What the compile program did, started alone with a socket for its
// standard input: its exit status (-1 where it was ended), what came on the
// socket, what it wrote on its standard error.
struct AloneRun
{
    int status = -1;
    std::string socket;
    std::string error;
};

// The real compile program in the test's environment, until it ends, sends
// anything on its socket (its ready word) or the bound passes; then it is
// ended, so that a program that says it is ready fails the caller's row, not
// the test program's time limit. Its socket is closed here only once it
// ended.
AloneRun RunCompileProgramAlone(Clock::duration bound)
{
    AloneRun run;
    int socket[2];
    int error[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket) != 0)
        return run;
    if (pipe2(error, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    char program[] = PLINTH_CG_COMPILER;
    char memory[] = "--memory-mib=512";
    char processor[] = "--processor-seconds=60";
    char* argv[] = {program, memory, processor, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(socket[1]);
    close(error[1]);
    if (spawned == 0)
    {
        // Its error output closes as it ends.
        const Clock::time_point giveUp = Clock::now() + bound;
        pollfd ends[2] = {{error[0], POLLIN, 0}, {socket[0], POLLIN, 0}};
        while (ends[0].fd >= 0 && run.socket.empty() && Clock::now() < giveUp)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
            if (poll(ends, 2, int(left.count()) + 1) < 0 && errno != EINTR)
                break;
            char buffer[4096];
            for (pollfd& end : ends)
            {
                if (end.fd < 0 || end.revents == 0)
                    continue;
                const ssize_t count = read(end.fd, buffer, sizeof(buffer));
                std::string& text = end.fd == error[0] ? run.error : run.socket;
                if (count > 0)
                    text.append(buffer, std::size_t(count));
                else if (count == 0 || errno != EINTR)
                    end.fd = -1;
            }
        }
        if (ends[0].fd >= 0)
            kill(child, SIGKILL);
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status) && ends[0].fd < 0)
            run.status = WEXITSTATUS(status);
        // The rest of what it wrote and sent, now that nothing more can come.
        Plinth::ReadToEnd(error[0], run.error);
        shutdown(socket[0], SHUT_WR);
        Plinth::ReadToEnd(socket[0], run.socket);
    }
    close(socket[0]);
    close(error[0]);
    return run;
}

// The line of text that holds the words, its break included; empty where no
// line does. The driver's and the runtime's own lines may stand before or
// after it (Mesa's note of an option set in the environment, a sanitizer's).
std::string LineHolding(const std::string& text, const std::string& words)
{
    const std::size_t at = text.find(words);
    if (at == std::string::npos)
        return {};
    const std::size_t start = text.rfind('\n', at);
    const std::size_t begin = start == std::string::npos ? 0 : start + 1;
    const std::size_t end = text.find('\n', at);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

struct Unusable
{
    const char* what;
    const char* variable;
    const char* value;
    // How its line on its standard error begins, and whether it ends naming
    // what the game needs.
    const char* words;
    bool namesNeed;
};

// A compile program whose GL context the game cannot draw with (none could be
// made, or the one made is short of what the game's drawing needs: the same
// measure as the game's start) says why on its standard error and ends
// before its ready word with a status of its own. The runtime's start's
// check then fails naming it, and so does a compile.
TEST_F(CgkitCompileProcessTest, ACompileProgramWithoutAContextForProgramsIsNeverReady)
{
    const std::string need =
        "\"); the game needs OpenGL 4.1 or later with the compatibility profile\n";
    // clang-format off
    const Unusable cases[] = {
        {"GL 3.0",           "MESA_GL_VERSION_OVERRIDE", "3.0",      "cannot check programs: its GL context is OpenGL 3.0, which has no profiles (\"3.0 Mesa ",                              true},
        {"GL 3.3",           "MESA_GL_VERSION_OVERRIDE", "3.3",      "cannot check programs: its GL context is OpenGL 3.3, compatibility profile (\"3.3 (Compatibility Profile) Mesa ", true},
        {"the core profile", "MESA_GL_VERSION_OVERRIDE", "4.5FC",    "cannot check programs: its GL context is OpenGL 4.5, core profile (\"4.5 (Core Profile) Mesa ",                   true},
        {"no video",         "SDL_VIDEODRIVER",          "nonesuch", "cannot check programs: no video for a GL context: ",                                                  false},
    };
    // clang-format on
    const std::string cause = std::string("the compile program ") + PLINTH_CG_COMPILER +
                              " ended before it was ready: the compile process had no GL context "
                              "that the game draws with (it needs OpenGL 4.1 or later with the "
                              "compatibility profile)";
    for (const Unusable& unusable : cases)
    {
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                // A trace names the failures of its own thread only.
                SCOPED_TRACE(unusable.what);
                {
                    const PlinthTest::ScopedVariable variable(unusable.variable, unusable.value);
                    const AloneRun alone = RunCompileProgramAlone(std::chrono::seconds(60));
                    EXPECT_EQ(alone.socket, "") << "it said it is ready";
                    EXPECT_EQ(alone.status, Cgkit::kCompilerExitNoContext) << alone.error;
                    const std::string line = LineHolding(alone.error, unusable.words);
                    EXPECT_EQ(line.rfind(unusable.words, 0), 0u) << alone.error;
                    const bool namesNeed =
                        line.size() > need.size() &&
                        line.compare(line.size() - need.size(), need.size(), need) == 0;
                    EXPECT_EQ(namesNeed, unusable.namesNeed) << alone.error;

                    Cgkit::LetCompileProcessesGoForTests();
                    std::string checked;
                    EXPECT_FALSE(Cgkit::CheckCompileProcess(checked));
                    EXPECT_EQ(checked, cause);
                    std::string listing;
                    EXPECT_FALSE(compile(kPass, listing));
                    EXPECT_NE(listing.find("cgc: error: " + cause), std::string::npos) << listing;
                }
                expectTheRealProgramCompiles();
            },
            std::chrono::seconds(90));
    }
}

// A compile that something outside ends, stops or hangs (asleep with no
// processor time), and that passes in another process, is no error; nor is
// a process that is so disturbed before it is ready, at the start's check or
// at a compile. A held process has another do its work within moments,
// however long the clock's limits are, and is ended once the other won.
TEST_F(CgkitCompileProcessTest, ACompileKilledStoppedOrHungOnceCompilesInANewProcess)
{
    Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER_STAND_IN);
    struct Case
    {
        const char* mode;
        bool checked;  // the start's check meets it, else the compile
    };
    const Case cases[] = {
        {"killed-once:", true},  {"killed-unready:", true},  {"killed-unready:", false},
        {"stopped-once:", true}, {"stopped-unready:", true}, {"stopped-unready:", false},
        {"hung-once:", true},    {"hung-unready:", true},    {"hung-unready:", false},
    };
    for (const Case& disturbed : cases)
    {
        const std::string marker = m_folder.file(std::string(disturbed.mode) + "marker" +
                                                 (disturbed.checked ? "-checked" : ""));
        const std::string mode = disturbed.mode + marker;
        const PlinthTest::ScopedVariable standIn("CGKIT_STAND_IN", mode.c_str());
        // Clock limits no replacement could wait for: a held process is told
        // from its processor time, not from the clock.
        Cgkit::SetCompileLimitsForTests({512, 60, 600, 600});
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                SCOPED_TRACE(std::string(disturbed.mode) + (disturbed.checked ? " checked" : ""));
                const std::size_t starts = Cgkit::CompileProcessStarts();
                if (disturbed.checked)
                {
                    std::string cause;
                    EXPECT_TRUE(Cgkit::CheckCompileProcess(cause)) << cause;
                }
                std::string listing;
                EXPECT_TRUE(compile(kPass, listing)) << listing;
                EXPECT_EQ(listing, "");
                EXPECT_GE(Cgkit::CompileProcessStarts(), starts + 2);
                EXPECT_TRUE(std::filesystem::exists(marker));
                // The held one was ended, not left behind: what is left, once
                // the ended ones are gone, is the process kept for the next
                // compile.
                const std::vector<pid_t> left = CgkitTest::CompileProcessesOnce(
                    [](const std::vector<pid_t>& processes) { return processes.size() <= 1; });
                EXPECT_EQ(left.size(), 1u);
                for (const pid_t process : left)
                    EXPECT_NE(CgkitTest::ProcessState(process), 'T');
            },
            std::chrono::seconds(90));
    }
}

// A new compile process that stalls before its ready word (asleep with no
// processor time for the start's window) is that process's fault, not the
// program's: the compile goes on in another, one started in its place when
// nobody waits, or one started beside it while it was held, and is refused
// only once the stalls are spent, its listing saying so. The processes beside
// the stalled one stop themselves past its window, so that it stalls before
// any other could win.
TEST_F(CgkitCompileProcessTest, ANewProcessStalledBeforeItIsReadyLeavesTheCompileToAnother)
{
    // The start's window, and the processor budget of a start: the real
    // compile program's start, which a sanitizer slows as it slows a
    // compile, takes a fraction of it. The stopped processes stop past it.
    const std::uint32_t window = std::max<std::uint32_t>(4, 2 * Cgkit::kSanitizerSlowdown);
    const std::string stopped = "hung-then-stopped:" + std::to_string(window + 2) + ":";
    struct Row
    {
        const char* what;
        std::string mode;  // the stand-in's, a marker file appended
        bool waited;
        bool compiles;
        // The listing's causes when refused, either of them;
        // {program} stands for the path, {window} for the window.
        std::vector<std::string> causes;
        std::size_t leastStarts;
        std::size_t mostStarts;
    };
    const std::string eachStalled =
        "the compile program {program} made no progress for {window} s before it was ready, ";
    // clang-format off
    const Row rows[] = {
        {"stalled, nobody waits: one in its place",    "hung-unready:", false, true,  {}, 2, 2},
        // Up to three at once, the stalled one among them at first.
        {"stalled beside a healthy one",               stopped,         true,  true,  {}, 2, 4},
        // Every process stalls: two stalls spend the tries. With a caller
        // waiting, three are held at once, and once the first stalled a
        // fourth is given beside the others, held, unless the third was not
        // held yet (a loaded machine); each of them stalls. A refused
        // compile starts one more for the next compile.
        {"each stalls, nobody waits",                  "silent",        false, false,
         {eachStalled + "twice (the second time in a new compile process)"}, 3, 3},
        {"each stalls, a caller waits",                "silent",        true,  false,
         {eachStalled + "4 times (each time after the first in a new compile process)",
          eachStalled + "3 times (each time after the first in a new compile process)"}, 4, 5},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        const std::string marker = m_folder.file(std::string("stalled-marker-") + row.what);
        const std::string mode = row.mode + (row.mode.back() == ':' ? marker : std::string());
        const PlinthTest::ScopedVariable standIn("CGKIT_STAND_IN", mode.c_str());
        Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER_STAND_IN);
        // A compile's clock and processor time far past anything here.
        Cgkit::SetCompileLimitsForTests({512, 60, 60, window});
        std::vector<std::string> listings;
        for (std::string cause : row.causes)
        {
            cause.replace(cause.find("{program}"), 9, PLINTH_CG_COMPILER_STAND_IN);
            cause.replace(cause.find("{window}"), 8, std::to_string(window));
            listings.push_back("cgc: error: " + cause + "\n");
        }
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                SCOPED_TRACE(row.what);
                const std::size_t starts = Cgkit::CompileProcessStarts();
                Cgkit::CompileFlags flags;
                flags.waited.store(row.waited);
                Cgkit::CompiledProgram program;
                std::string listing;
                EXPECT_EQ(Cgkit::Compile(Cgkit::Stage::Fragment, kPass, "main", nullptr, flags,
                                         program, listing),
                          row.compiles)
                    << listing;
                if (row.compiles)
                {
                    EXPECT_EQ(listing, "");
                    EXPECT_TRUE(std::filesystem::exists(marker));
                }
                else
                {
                    EXPECT_NE(std::find(listings.begin(), listings.end(), listing), listings.end())
                        << listing;
                }
                EXPECT_GE(Cgkit::CompileProcessStarts(), starts + row.leastStarts);
                EXPECT_LE(Cgkit::CompileProcessStarts(), starts + row.mostStarts);
            },
            std::chrono::seconds(90));
    }
}

// Stops a compile process and continues it in turn, from a thread of its
// own, each stop driven by the process's own progress, as a machine or a
// user that shares the processor out so: the first stop as soon as it is
// made, then each once the process has taken runTicks of processor time
// since it was continued. A stop lasts `stop`, or, untilHelped, until the
// runtime starts another process (at most `stop`), counted from when every
// thread of the process is stopped. What each stop lasted, and how far into
// a stop another process was started, are kept.
class StopsInTurn
{
public:
    StopsInTurn(pid_t pid, unsigned long long runTicks, std::chrono::milliseconds stop,
                bool untilHelped)
        : m_thread([=, this] { run(pid, runTicks, stop, untilHelped); })
    {
    }
    ~StopsInTurn() { finish(); }
    StopsInTurn(const StopsInTurn&) = delete;
    StopsInTurn& operator=(const StopsInTurn&) = delete;

    // Ends the stops, the process continued.
    void finish()
    {
        m_done.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

    // After finish().
    int stops() const { return m_stops; }
    Clock::duration longestStop() const { return m_longestStop; }
    // How far into a stop the first process started while one lasted came;
    // none when none came then.
    std::optional<Clock::duration> helpedAfter() const { return m_helpedAfter; }

private:
    void run(pid_t pid, unsigned long long runTicks, std::chrono::milliseconds stop,
             bool untilHelped)
    {
        while (!m_done.load())
        {
            const std::size_t starts = Cgkit::CompileProcessStarts();
            if (!CgkitTest::StopWholly(pid))
                return;
            const Clock::time_point stopped = Clock::now();
            ++m_stops;
            bool helped = false;
            while (!m_done.load() && Clock::now() - stopped < stop && !(untilHelped && helped))
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                helped = Cgkit::CompileProcessStarts() > starts;
                if (helped && !m_helpedAfter.has_value())
                    m_helpedAfter = Clock::now() - stopped;
            }
            kill(pid, SIGCONT);
            m_longestStop = std::max(m_longestStop, Clock::now() - stopped);
            const unsigned long long continued = CgkitTest::ProcessorTicks(pid);
            while (!m_done.load() && CgkitTest::ProcessorTicks(pid) < continued + runTicks)
            {
                if (CgkitTest::ProcessState(pid) == 0)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    std::atomic<bool> m_done{false};
    int m_stops = 0;
    Clock::duration m_longestStop{};
    std::optional<Clock::duration> m_helpedAfter;
    std::thread m_thread;
};

// Stops and runs in turn, as a machine or a user that shares the processor
// out so: stops under a second are no hold, and the compile is given no
// other process; a stop that lasts has another help once it has lasted a
// second, and the compile ends with the first result. Nothing is refused,
// whatever the clock's limits (longer than the test). The stops start with
// the compile and follow the process's progress, so that a fast machine
// meets them as a slow one does; a short stop that a loaded machine held up
// past a second may have been helped, and is let be.
TEST_F(CgkitCompileProcessTest, StopsInTurnHaveAnotherProcessHelpOnlyWhenTheyLastASecond)
{
    struct Row
    {
        const char* what;
        std::chrono::milliseconds stop;
        bool untilHelped;
        bool helped;
    };
    // clang-format off
    const Row rows[] = {
        {"stopped 0.2 s after each 0.2 s of processor time", std::chrono::milliseconds(200),   false, false},
        {"stopped until another process helps",              std::chrono::milliseconds(30000), true,  true},
    };
    // clang-format on
    // Of the time on the clock before a stop, the watch may count the gap
    // back to its last look: a stop shorter than the rest of its second is
    // no hold, and no process comes sooner into one.
    constexpr auto kCounted =
        Cgkit::ProcessWatch::kHeldLimit - Cgkit::ProcessWatch::kLongestCountedGap;
    // The driver's compile is the costly part: never from its cache.
    const PlinthTest::ScopedVariable noCache("MESA_SHADER_CACHE_DISABLE", "true");
    const auto runTicks = static_cast<unsigned long long>(std::max(1L, sysconf(_SC_CLK_TCK) / 5));
    int variant = 0;
    // Several stops, after 0.2 s of processor time each: 0.6 s or more, and
    // under 5 s, well within the limit and the test's time.
    Cgkit::SetCompileLimitsForTests({512, 60, 600, 600});
    const int depth = CgkitTest::CostlyDepth({0.6, 5.0});
    for (const Row& row : rows)
    {
        Cgkit::SetCompileLimitsForTests({512, 60, 600, 600});
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                SCOPED_TRACE(row.what);
                const std::string costly = CgkitTest::CostlyProgram(depth, 30 + variant++);
                std::string cause;
                const std::vector<pid_t> ready = CgkitTest::ProcessesAfterTheCheck(cause);
                ASSERT_EQ(ready.size(), 1u) << cause;
                const std::size_t starts = Cgkit::CompileProcessStarts();
                std::string listing;
                bool compiled = false;
                std::thread compiling([&] { compiled = compile(costly, listing); });
                const pid_t atWork = CgkitTest::OnceCompiling(ready);
                std::optional<StopsInTurn> stops;
                if (atWork != 0)
                    stops.emplace(atWork, runTicks, row.stop, row.untilHelped);
                compiling.join();
                ASSERT_NE(atWork, 0) << "the compile did not start";
                stops->finish();
                EXPECT_TRUE(compiled) << listing;
                EXPECT_EQ(listing, "");
                const bool helped = Cgkit::CompileProcessStarts() > starts;
                const std::string seen = std::to_string(stops->stops()) + " stops, the longest " +
                                         CgkitTest::Seconds(stops->longestStop());
                if (row.helped)
                {
                    ASSERT_TRUE(stops->helpedAfter().has_value()) << seen;
                    EXPECT_GE(*stops->helpedAfter(), kCounted)
                        << "helped after " << CgkitTest::Seconds(*stops->helpedAfter());
                }
                else if (stops->longestStop() < kCounted)
                {
                    EXPECT_FALSE(helped) << seen;
                }
            },
            std::chrono::seconds(180));
    }
}

// Limits or a compile program set while a compile runs hold for every
// compile after it, even when they are the same as before: the compile's
// result is taken, and its process, started before they were set, is let go
// instead of kept.
TEST_F(CgkitCompileProcessTest, AProcessAtWorkWhenTheSettingsChangeIsNotKept)
{
    struct Setting
    {
        const char* what;
        void (*set)();
    };
    const Setting settings[] = {
        {"the limits", [] { Cgkit::SetCompileLimitsForTests(kLongClock); }},
        {"the compile program", [] { Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER); }},
    };
    // The compile must be seen at work: never from the driver's cache.
    const PlinthTest::ScopedVariable noCache("MESA_SHADER_CACHE_DISABLE", "true");
    // Seen at work, and far within the processor limit.
    Cgkit::SetCompileLimitsForTests(kLongClock);
    const int depth = CgkitTest::CostlyDepth({0.5, 2.5});
    int variant = 0;
    for (const Setting& setting : settings)
    {
        Cgkit::SetCompileLimitsForTests(kLongClock);
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                SCOPED_TRACE(setting.what);
                std::string cause;
                const std::vector<pid_t> ready = CgkitTest::ProcessesAfterTheCheck(cause);
                ASSERT_FALSE(ready.empty()) << cause;
                const std::string costly = CgkitTest::CostlyProgram(depth, 20 + variant++);
                std::string listing;
                bool compiled = false;
                std::thread compiling([&] { compiled = compile(costly, listing); });
                const pid_t atWork = CgkitTest::OnceCompiling(ready);
                setting.set();
                compiling.join();
                ASSERT_NE(atWork, 0);
                EXPECT_TRUE(compiled) << listing;
                const auto gone = [&](const std::vector<pid_t>& processes)
                {
                    return std::none_of(ready.begin(), ready.end(),
                                        [&](pid_t pid) {
                                            return std::find(processes.begin(), processes.end(),
                                                             pid) != processes.end();
                                        });
                };
                EXPECT_TRUE(gone(CgkitTest::CompileProcessesOnce(gone)));
            },
            std::chrono::seconds(90));
    }
}

// A debugger attached to the compile process holds it, every thread
// stopped: the compile goes on in another process within moments, and
// neither the compile nor letting the kept processes go waits for the held
// one's end, which the debugger holds from the runtime for as long as it
// stays. The held process took no part: still held when the compile
// returns, with the processor time it had but for its end's few ticks.
TEST_F(CgkitCompileProcessTest, ACompileProcessHeldByADebuggerHoldsUpNothing)
{
    // The driver's compile is the costly part: never from its cache.
    const PlinthTest::ScopedVariable noCache("MESA_SHADER_CACHE_DISABLE", "true");
    Cgkit::SetCompileLimitsForTests(kLongClock);
    // Over twice kEndTicks, and far within the processor limit.
    const std::string costly = CgkitTest::CostlyProgram(CgkitTest::CostlyDepth({1.0, 2.5}), 40);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            std::string cause;
            const std::vector<pid_t> ready = CgkitTest::ProcessesAfterTheCheck(cause);
            ASSERT_EQ(ready.size(), 1u) << cause;
            const pid_t held = ready.front();
            const CgkitTest::Tracer debugger(held);
            if (!debugger.held())
                GTEST_SKIP() << "no debugger may hold a process here";
            const unsigned long long ticks = CgkitTest::ProcessorTicks(held);
            const std::size_t starts = Cgkit::CompileProcessStarts();
            const Clock::time_point start = Clock::now();
            std::string listing;
            EXPECT_TRUE(compile(costly, listing)) << listing;
            const Clock::duration compiled = Clock::now() - start;
            EXPECT_GT(Cgkit::CompileProcessStarts(), starts);
            // Ended by the runtime, its threads run their way out first
            // (running, or giving back their memory), and its end is the
            // debugger's to see.
            const CgkitTest::SettledState state = CgkitTest::WaitForSettledState(held);
            EXPECT_TRUE(state.state == 't' || state.state == 'Z')
                << "the held process is " << state.words();
            EXPECT_LE(CgkitTest::ProcessorTicks(held), ticks + kEndTicks);
            // The held process is ended; its end waits for the debugger.
            const Clock::time_point lettingGo = Clock::now();
            Cgkit::SetCompileLimitsForTests(kLongClock);
            const Clock::duration letGo = Clock::now() - lettingGo;
            EXPECT_LT(compiled, std::chrono::seconds(45)) << CgkitTest::Seconds(compiled);
            EXPECT_LT(letGo, std::chrono::seconds(5)) << CgkitTest::Seconds(letGo);
        },
        std::chrono::seconds(90));
}

// A debugger holds a compile process at its prompt in the middle of a
// compile, and something outside kills it meanwhile (a user, the
// out-of-memory killer): its end reaches the debugger, not the runtime,
// which sees its socket close. That is its end: the compile goes on in
// another process at once, and no clock decides, not even a window of a
// second; the killed process is reaped once the debugger lets it go.
TEST_F(CgkitCompileProcessTest, ACompileProcessKilledWhileADebuggerHoldsItCompilesInAnother)
{
    // The driver's compile is the costly part: never from its cache.
    const PlinthTest::ScopedVariable noCache("MESA_SHADER_CACHE_DISABLE", "true");
    Cgkit::SetCompileLimitsForTests({512, 60, 1, 30});
    // Long enough to be held and killed in the middle of; within the test's
    // time many times over.
    const std::string costly = CgkitTest::CostlyProgram(CgkitTest::CostlyDepth({0.5, 5.0}), 50);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            std::string cause;
            const std::vector<pid_t> ready = CgkitTest::ProcessesAfterTheCheck(cause);
            ASSERT_EQ(ready.size(), 1u) << cause;
            std::string listing;
            bool compiled = false;
            std::atomic<bool> returned{false};
            std::thread compiling(
                [&]
                {
                    compiled = compile(costly, listing);
                    returned.store(true);
                });
            const pid_t killed = CgkitTest::OnceCompiling(ready);
            std::optional<CgkitTest::Tracer> debugger;
            bool killedMidCompile = false;
            if (killed != 0)
            {
                debugger.emplace(killed);
                killedMidCompile = debugger->held() && kill(killed, SIGKILL) == 0 && !returned;
            }
            compiling.join();
            ASSERT_NE(killed, 0) << "the compile did not start";
            if (!debugger->held())
                GTEST_SKIP() << "no debugger may hold a process here";
            ASSERT_TRUE(killedMidCompile) << "the compile ended before its process was held";
            EXPECT_TRUE(compiled) << listing;
            EXPECT_EQ(listing, "");
            // Its end is the debugger's to see until it lets go. Its socket
            // closes before it is wholly ended, so the compile may return
            // while it still runs its way out.
            const CgkitTest::SettledState state = CgkitTest::WaitForSettledState(killed);
            EXPECT_EQ(state.state, 'Z') << "the killed process is " << state.words();
            // Once the debugger has let go, its end reaches the runtime (the
            // kernel hands it on a moment after the debugger's own end).
            debugger->letGo();
            siginfo_t end = {};
            const auto ended = [&]
            {
                return waitid(P_PID, id_t(killed), &end, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       end.si_pid == killed;
            };
            for (const auto giveUp = Clock::now() + std::chrono::seconds(10);
                 !ended() && Clock::now() < giveUp;)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(ended())
                << "the killed process's end did not come after the debugger let go";
            EXPECT_TRUE(compile(kPass, listing)) << listing;
            EXPECT_NE(CgkitTest::ProcessState(killed), 'Z')
                << "the killed process was not reaped after the debugger let it go";
        },
        std::chrono::seconds(120));
}

// What the caller's standard output and error are, for a compile process
// that writes a MiB of notes before it is ready.
enum class CallersOutput
{
    Stalled,     // a full pipe that nobody reads
    Closed,      // closed
    ReaderGone,  // a pipe whose reader went away
};

// The case's child, in a program of its own: its output made so, the start's
// check and a compile pass; the output is put back before the child's end.
// Its exit status is the count of checks that failed.
TEST_F(CgkitCompileProcessTest, DISABLED_ACompileProgramKeepsOffTheCallersOutput)
{
    const char* setting = std::getenv("CGKIT_CALLERS_OUTPUT");
    ASSERT_NE(setting, nullptr);
    const auto output = CallersOutput(std::atoi(setting));
    const int savedOutput = dup(STDOUT_FILENO);
    const int savedError = dup(STDERR_FILENO);
    int ends[2] = {-1, -1};
    if (output != CallersOutput::Closed)
    {
        ASSERT_EQ(pipe(ends), 0);
        // Full: a writer would wait for a reader that never reads.
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        for (const std::string block(65536, '.'); write(ends[1], block.data(), block.size()) > 0;)
            continue;
        fcntl(ends[1], F_SETFL, 0);
        if (output == CallersOutput::ReaderGone)
            close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
    }
    else
    {
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
    }
    const PlinthTest::ScopedVariable noisy("CGKIT_STAND_IN", "noisy:1048576");
    Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER_STAND_IN);
    // A start or a compile that waits on the output stalls past these.
    Cgkit::SetCompileLimitsForTests({512, 60, 10, 10});
    std::string cause;
    const bool checked = Cgkit::CheckCompileProcess(cause);
    std::string listing;
    const bool compiled = checked && compile(kPass, listing);
    dup2(savedOutput, STDOUT_FILENO);
    dup2(savedError, STDERR_FILENO);
    EXPECT_TRUE(checked) << cause;
    EXPECT_TRUE(compiled) << listing;
}

// Whatever becomes of the caller's output, a compile process's notes never
// hold its start or its compiles: they go to the runtime's pipe, never to
// the caller's output.
TEST(CgkitCompileProcessOutput, ACompileProgramKeepsOffTheCallersOutput)
{
    // clang-format off
    const std::pair<const char*, CallersOutput> cases[] = {
        {"a full pipe that nobody reads",    CallersOutput::Stalled},
        {"closed",                           CallersOutput::Closed},
        {"a pipe whose reader went away",    CallersOutput::ReaderGone},
    };
    // clang-format on
    for (const auto& [what, output] : cases)
    {
        SCOPED_TRACE(what);
        const PlinthTest::ScopedVariable setting("CGKIT_CALLERS_OUTPUT",
                                                 std::to_string(int(output)).c_str());
        EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                      "CgkitCompileProcessTest.DISABLED_ACompileProgramKeepsOffTheCallersOutput"),
                  0);
    }
}

TEST(CgkitCompilerMemoryLimit, TheSoftLimitStaysWithinTheInheritedHardLimit)
{
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
    struct Case
    {
        std::uint64_t wanted;
        std::uint64_t hard;
        std::uint64_t soft;
        bool belowWanted;
    };
    // clang-format off
    const Case cases[] = {
        {2 * kGiB, kUnlimited, 2 * kGiB, false},
        {2 * kGiB, 16 * kGiB,  2 * kGiB, false},
        {2 * kGiB, 2 * kGiB,   2 * kGiB, false},
        {2 * kGiB, kGiB,       kGiB,     true},
    };
    // clang-format on
    for (const Case& limit : cases)
    {
        const Cgkit::AddressSpaceLimit chosen =
            Cgkit::ChooseAddressSpaceLimit(limit.wanted, limit.hard);
        EXPECT_EQ(chosen.soft, limit.soft);
        EXPECT_EQ(chosen.belowWanted, limit.belowWanted);
    }
}

// A compile process's address-space limits, soft and hard, as its
// /proc/<pid>/limits lists them (0 when unread).
[[maybe_unused]] std::pair<std::uint64_t, std::uint64_t> AddressSpaceLimits(pid_t process)
{
    std::istringstream limits(
        Plinth::ReadSmallSystemFile("/proc/" + std::to_string(process) + "/limits"));
    std::string line;
    while (std::getline(limits, line))
    {
        unsigned long long soft = 0;
        unsigned long long hard = 0;
        if (std::sscanf(line.c_str(), "Max address space %llu %llu", &soft, &hard) == 2)
            return {soft, hard};
    }
    return {0, 0};
}

// Started under a finite hard address-space limit by a user without
// privilege (who cannot raise it), the compile process keeps that limit and
// sets its own soft limit within it; when the hard limit is below what its
// compiles want, the soft limit is the hard one, and it compiles.
TEST_F(CgkitCompileProcessTest, AnInheritedAddressSpaceLimitBoundsTheCompileProcess)
{
#if defined(CGKIT_SANITIZED_HEAP)
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than any limit; the "
                    "compile process limits its heap";
#else
    constexpr std::uint64_t kHard = std::uint64_t{16} << 30;
    const std::string mode = "unprivileged:" + std::to_string(kHard);
    const PlinthTest::ScopedVariable standIn("CGKIT_STAND_IN", mode.c_str());
    Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER_STAND_IN);
    struct Case
    {
        std::uint32_t memoryMiB;
        bool softIsHard;
    };
    for (const Case limit : {Case{256, false}, Case{1u << 20, true}})
    {
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                SCOPED_TRACE(limit.memoryMiB);
                Cgkit::SetCompileLimitsForTests({limit.memoryMiB, 60, 60});
                std::string cause;
                const std::vector<pid_t> processes = CgkitTest::ProcessesAfterTheCheck(cause);
                ASSERT_EQ(processes.size(), 1u) << cause;
                const auto [soft, hard] = AddressSpaceLimits(processes.front());
                EXPECT_EQ(hard, kHard);
                if (limit.softIsHard)
                {
                    EXPECT_EQ(soft, kHard);
                }
                else
                {
                    EXPECT_GT(soft, std::uint64_t{limit.memoryMiB} << 20);
                    EXPECT_LT(soft, kHard);
                }
                std::string listing;
                EXPECT_TRUE(compile(kPass, listing)) << listing;
            },
            std::chrono::seconds(90));
    }
#endif
}

// A compile whose process is held (stopped) while no other can be had (the
// user's limit of processes reached, as a low `ulimit -u` meets a game)
// waits for the one it has, and says why once however many starts fail;
// once a process can be had again, one beside the held one compiles the
// program. In a child of its own: the runtime says it once in a run, and
// the child, started as root, runs as user 65534, since the limit binds
// no user with privilege.
TEST_F(CgkitCompileProcessTest, DISABLED_ACompileStarvedBesideAHeldOneSaysSoOnce)
{
    if (geteuid() == 0 &&
        (getpwuid(65534) == nullptr || setgroups(0, nullptr) != 0 ||
         setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
        GTEST_SKIP() << "no user without privilege to run as";
    Cgkit::SetCompileLimitsForTests(kLongClock);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            std::string cause;
            const std::vector<pid_t> ready = CgkitTest::ProcessesAfterTheCheck(cause);
            ASSERT_FALSE(ready.empty()) << cause;
            // Every process the compile could be given is held, each wholly
            // stopped before the compile asks for one.
            for (const pid_t pid : ready)
                ASSERT_TRUE(CgkitTest::StopWholly(pid));
            const CgkitTest::StandardErrorCapture errors;
            // The user runs this process's threads: with a limit of one, no
            // process or thread can be started.
            rlimit processes{};
            ASSERT_EQ(getrlimit(RLIMIT_NPROC, &processes), 0);
            rlimit none = processes;
            none.rlim_cur = 1;
            const std::size_t starts = Cgkit::CompileProcessStarts();
            // The compile's thread starts before the limit does.
            std::atomic<bool> go{false};
            std::atomic<bool> done{false};
            bool compiled = false;
            std::string listing;
            std::thread compiling(
                [&]
                {
                    while (!go.load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    compiled = compile(kPass, listing);
                    done.store(true);
                });
            const bool limited = setrlimit(RLIMIT_NPROC, &none) == 0;
            go.store(true);
            // Several starts fail while the stopped process is held.
            const auto giveUp = Clock::now() + std::chrono::seconds(60);
            while (Cgkit::CompileProcessStarts() < starts + 3 && !done.load() &&
                   Clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::size_t failedStarts = Cgkit::CompileProcessStarts() - starts;
            setrlimit(RLIMIT_NPROC, &processes);
            compiling.join();
            ASSERT_TRUE(limited);
            EXPECT_GE(failedStarts, 3u);
            EXPECT_TRUE(compiled) << listing;
            EXPECT_EQ(listing, "");
            const std::string text = errors.text();
            // The limit met is named.
            const std::string said =
                "cgkit: a compile waits for the compile processes the game has, as no other can "
                "be had: the compile program " +
                Cgkit::CompilerPath() +
                " could not be started: Resource temporarily unavailable: the process limit, "
                "`ulimit -u` 1, may have been reached\n";
            std::size_t count = 0;
            for (std::size_t at = text.find(said); at != std::string::npos;
                 at = text.find(said, at + 1))
                ++count;
            EXPECT_EQ(count, 1u) << text;
        },
        std::chrono::seconds(90));
}

TEST(CgkitCompileProcessStarved, ACompileStarvedBesideAHeldOneSaysSoOnce)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "CgkitCompileProcessTest.DISABLED_ACompileStarvedBesideAHeldOneSaysSoOnce"),
              0);
}

// Sets a compile process's limit of its user's processes and threads to
// one. Started as root, the process runs as user 65534, whose limits a
// process of that user sets (root may lack the privilege over resources).
bool LimitToOneProcess(pid_t process)
{
    const rlimit oneProcess = {1, 1};
    if (geteuid() != 0)
        return prlimit(process, RLIMIT_NPROC, &oneProcess, nullptr) == 0;
    const pid_t child = fork();
    if (child == 0)
        _exit(setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0 &&
                      prlimit(process, RLIMIT_NPROC, &oneProcess, nullptr) == 0
                  ? 0
                  : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A compile process whose user may start no more processes or threads once
// it is ready (a low `ulimit -u`, which binds a user without privilege)
// compiles all the same: its compiling thread was started before its ready
// word, and a compile needs no other.
TEST_F(CgkitCompileProcessTest, AReadyCompileProcessNeedsNoThreadToCompile)
{
    const PlinthTest::ScopedVariable standIn("CGKIT_STAND_IN", "unprivileged");
    Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER_STAND_IN);
    Cgkit::SetCompileLimitsForTests(kLongClock);
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            std::string cause;
            const std::vector<pid_t> processes = CgkitTest::ProcessesAfterTheCheck(cause);
            ASSERT_FALSE(processes.empty()) << cause;
            for (const pid_t process : processes)
            {
                ASSERT_TRUE(LimitToOneProcess(process));
            }
            std::string listing;
            EXPECT_TRUE(compile(kPass, listing)) << listing;
            EXPECT_EQ(listing, "");
            expectTheRealProgramCompiles();
        },
        std::chrono::seconds(90));
}

// At the runtime's end a compile still running is stopped, and no process
// is started after it. StopCompiles lasts for the process, so this runs in a
// child.
TEST_F(CgkitCompileProcessTest, DISABLED_ACompileStoppedAtTheEndStartsNoProcess)
{
    Cgkit::SetCompileLimitsForTests(kLongClock);
    std::string listing;
    std::thread compiling([&] { compile(CgkitTest::DoublingFunctions(16), listing); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::size_t starts = Cgkit::CompileProcessStarts();
    Cgkit::StopCompiles();
    compiling.join();
    EXPECT_NE(listing.find("the compile was stopped at the program's end"), std::string::npos)
        << listing;
    Cgkit::StartCompileProcess();
    EXPECT_EQ(Cgkit::CompileProcessStarts(), starts);
}

TEST(CgkitCompileProcessAtExit, ACompileStoppedAtTheEndStartsNoProcess)
{
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "CgkitCompileProcessTest.DISABLED_ACompileStoppedAtTheEndStartsNoProcess"),
              0);
}

}  // namespace
