// The start and a compile where the machine lacks what the compile
// processes lean on: no /proc, a /proc of another pid namespace, SIGCHLD
// ignored by whoever started the program, no thread or no descriptor left.
// Each row starts the probe (CgkitEnvironmentProbe.cpp) in such an
// environment, made in a child before it runs the probe, with a compile
// program that is good, never says it is ready, or is killed before its
// ready word or in the middle of a compile (and, in one row, every process
// after that one stopped past the window of its start), and reads how it
// ended: it
// compiled, or its start's check ended naming the cause. Never a crash, a
// check that waits for good, or a refusal of a good program. The limits of
// threads and descriptors are tried one by one, from none left up. Rows
// that need what the machine refuses (a namespace, user 65534) are skipped.
#include "platform/cgkit/CgkitCompileNotes.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "PlinthSystemFiles.h"

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

// The user a row without privilege runs as.
constexpr uid_t kNobody = 65534;

// Against a hang only: a row ends in seconds, some tens of them with the
// sanitizers on a loaded machine.
constexpr auto kRowLimit = std::chrono::seconds(300);

enum class Environment
{
    AsGiven,
    // A tmpfs mounted over /proc in a mount namespace of the probe's own.
    NoProc,
    // The probe is pid 1 of a pid namespace of its own, and /proc is still
    // the one of the namespace it came from.
    OtherPidNamespace,
    // SIGCHLD ignored, as a launcher that ignores it leaves it through exec.
    ChildSignalIgnored,
    // Run as a user without privilege whose limit of processes and threads
    // leaves `amount` beyond the probe and what the user runs already.
    FewThreads,
    // `amount` descriptors left beyond those open at the probe's start.
    FewDescriptors,
};

enum class Outcome
{
    // The check passed, and both compiles compiled.
    Compiles,
    // The check ended naming its cause: every word given.
    CheckEnds,
    // Either, the check's cause naming one of the words given.
    CompilesOrCheckEnds,
};

struct Row
{
    const char* name;
    Environment environment;
    int amount;
    // The stand-in's mode (null: the real compile program); a mode that
    // ends in ':' is given a marker file of the row's.
    const char* mode;
    Outcome outcome;
    // "{program}" stands for the compile program's path.
    std::array<const char*, 3> words;
};

// The stand-in's silent mode waits this long, without progress, before the
// check may end. A row whose compile's processes are stopped past the window
// has a window its check's ready word meets on any machine, and stops them
// twice as long; any other row gets the runtime's own window.
constexpr int kShortReadyWindow = 3;
constexpr int kStoppedRowWindow = 10;
constexpr int kStopPastTheWindow = 2 * kStoppedRowWindow;

// clang-format off
const Row kRows[] = {
    // As given: what the others are held to.
    {"AsGivenGood",                     Environment::AsGiven,            0, nullptr,           Outcome::Compiles,  {}},
    {"AsGivenSilent",                   Environment::AsGiven,            0, "silent",          Outcome::CheckEnds, {"{program}", "made no progress", "before it was ready"}},
    {"AsGivenKilledUnready",            Environment::AsGiven,            0, "killed-unready:", Outcome::Compiles,  {}},
    {"AsGivenKilledMidCompile",         Environment::AsGiven,            0, "killed-once:",    Outcome::Compiles,  {}},
    // No /proc: the processes' progress cannot be seen, which a start that
    // never says ready is ended for, after its window on the clock; past the
    // start's check, a process slow to say it is ready is held as one seen
    // stopped is, and the compile waits for it.
    {"NoProcGood",                      Environment::NoProc,             0, nullptr,           Outcome::Compiles,  {}},
    {"NoProcSilent",                    Environment::NoProc,             0, "silent",          Outcome::CheckEnds, {"{program}", "ready", "/proc"}},
    {"NoProcKilledUnready",             Environment::NoProc,             0, "killed-unready:", Outcome::Compiles,  {}},
    {"NoProcKilledMidCompile",          Environment::NoProc,             0, "killed-once:",    Outcome::Compiles,  {}},
    {"NoProcKilledThenStopped",         Environment::NoProc,             0, "killed-then-stopped:", Outcome::Compiles, {}},
    // A /proc whose entries under the processes' pids are other processes:
    // the same.
    {"OtherPidNamespaceGood",           Environment::OtherPidNamespace,  0, nullptr,           Outcome::Compiles,  {}},
    {"OtherPidNamespaceSilent",         Environment::OtherPidNamespace,  0, "silent",          Outcome::CheckEnds, {"{program}", "ready", "/proc"}},
    {"OtherPidNamespaceKilledUnready",  Environment::OtherPidNamespace,  0, "killed-unready:", Outcome::Compiles,  {}},
    {"OtherPidNamespaceKilledMidCompile", Environment::OtherPidNamespace, 0, "killed-once:",   Outcome::Compiles,  {}},
    // SIGCHLD ignored: ends are read as with its default.
    {"ChildSignalIgnoredGood",          Environment::ChildSignalIgnored, 0, nullptr,           Outcome::Compiles,  {}},
    {"ChildSignalIgnoredSilent",        Environment::ChildSignalIgnored, 0, "silent",          Outcome::CheckEnds, {"{program}", "made no progress", "before it was ready"}},
    {"ChildSignalIgnoredKilledUnready", Environment::ChildSignalIgnored, 0, "killed-unready:", Outcome::Compiles,  {}},
    {"ChildSignalIgnoredKilledMidCompile", Environment::ChildSignalIgnored, 0, "killed-once:", Outcome::Compiles,  {}},
};
// clang-format on

// The tasks (processes and threads) the user runs now, which its limit of
// processes counts.
int TasksOfUser(uid_t user)
{
    int tasks = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        const std::string status = Plinth::ReadSmallSystemFile(entry.path() / "status");
        unsigned long long realUser = 0, threads = 0;
        if (Plinth::StatusNumber(status, "Uid", realUser) && realUser == user &&
            Plinth::StatusNumber(status, "Threads", threads))
            tasks += int(threads);
    }
    return tasks;
}

// What the keeper tells the test besides the probe's end: a step of the
// environment that could not be made and its errno, or that the probe ran
// past its limit.
struct NotMade
{
    int step = 0;
    int error = 0;
};

constexpr int kTimedOut = 9;

// clang-format off
const char* const kSteps[] = {
    "",
    "unshare(CLONE_NEWNS)",
    "mount(/, MS_REC | MS_PRIVATE)",
    "mount(tmpfs, /proc)",
    "unshare(CLONE_NEWPID)",
    "fork",
    "setrlimit(RLIMIT_NPROC)",
    "setgroups, setresgid, setresuid to user 65534",
    "execve of the probe",
    "",  // kTimedOut
};
// clang-format on

// Between fork and exec, in a child of a program that runs threads, only
// system calls are made: no allocation, no lock.
void Tell(int report, int step, int error)
{
    const NotMade notMade{step, error};
    if (write(report, &notMade, sizeof(notMade)) < 0)
        _exit(126);
}

[[noreturn]] void Fail(int report, int step)
{
    Tell(report, step, errno);
    _exit(127);
}

// The probe: makes the row's environment, then runs it.
[[noreturn]] void RunProbe(const Row& row, int output, int report, int nprocLimit, char** argv,
                           char** envp)
{
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    if (nothing >= 0)
        dup2(nothing, STDIN_FILENO);
    // Only what the probe is given reaches it.
    close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC);
    switch (row.environment)
    {
        case Environment::AsGiven:
        case Environment::OtherPidNamespace:
        case Environment::FewDescriptors:
            break;
        case Environment::NoProc:
            if (unshare(CLONE_NEWNS) != 0)
                Fail(report, 1);
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                Fail(report, 2);
            if (mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                Fail(report, 3);
            break;
        case Environment::ChildSignalIgnored:
            signal(SIGCHLD, SIG_IGN);
            break;
        case Environment::FewThreads:
        {
            const rlimit limit = {rlim_t(nprocLimit), rlim_t(nprocLimit)};
            if (setrlimit(RLIMIT_NPROC, &limit) != 0)
                Fail(report, 6);
            // Root's processes are not held to the limit.
            if (geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                 setresuid(kNobody, kNobody, kNobody) != 0))
                Fail(report, 7);
            break;
        }
    }
    execve(argv[0], argv, envp);
    Fail(report, 8);
}

void OnAlarm(int) {}

// The processes the keeper was left: its children, as /proc lists them.
// Returns how many were found (at most capacity).
int Children(pid_t* children, int capacity)
{
    char path[64] = "/proc/self/task/";
    char* at = path + std::strlen(path);
    char digits[16];
    int count = 0;
    for (pid_t self = getpid(); self > 0; self /= 10)
        digits[count++] = char('0' + self % 10);
    while (count > 0)
        *at++ = digits[--count];
    std::memcpy(at, "/children", sizeof("/children"));
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return 0;
    char text[1024];
    const ssize_t length = read(file, text, sizeof(text) - 1);
    close(file);
    int found = 0;
    pid_t pid = 0;
    for (ssize_t i = 0; i < std::max<ssize_t>(length, 0) && found < capacity; ++i)
    {
        if (text[i] >= '0' && text[i] <= '9')
        {
            pid = pid * 10 + (text[i] - '0');
        }
        else if (pid > 0)
        {
            children[found++] = pid;
            pid = 0;
        }
    }
    return found;
}

// The child the test starts: runs the probe under the row's limit, takes in
// whatever it leaves behind (a subreaper) and ends it, then ends as the
// probe did. For a pid namespace's row the probe, its first process, is
// pid 1 there.
[[noreturn]] void Keep(const Row& row, int output, int report, int nprocLimit, char** argv,
                       char** envp)
{
    setpgid(0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (row.environment == Environment::OtherPidNamespace && unshare(CLONE_NEWPID) != 0)
        Fail(report, 4);
    const pid_t probe = fork();
    if (probe < 0)
        Fail(report, 5);
    if (probe == 0)
        RunProbe(row, output, report, nprocLimit, argv, envp);
    close(output);
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = OnAlarm;
    sigaction(SIGALRM, &alarmAction, nullptr);
    alarm(unsigned(kRowLimit.count()));
    int status = 0;
    while (waitpid(probe, &status, 0) < 0)
    {
        if (errno != EINTR)
            _exit(127);
        Tell(report, kTimedOut, 0);
        kill(probe, SIGKILL);
    }
    alarm(0);
    // A compile process runs in a process group of its own: each left is
    // ended with its group.
    for (pid_t left[64]; const int count = Children(left, 64);)
    {
        for (int i = 0; i < count; ++i)
        {
            kill(-left[i], SIGKILL);
            kill(left[i], SIGKILL);
        }
        while (waitpid(-1, nullptr, 0) > 0)
            continue;
    }
    if (WIFSIGNALED(status))
    {
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

struct ProbeEnd
{
    // Set when the environment could not be made: why.
    std::string notMade;
    bool timedOut = false;
    int status = 0;
    std::string output;
    Clock::duration took{};
};

ProbeEnd Probe(const Row& row, const std::vector<std::string>& arguments,
               const std::vector<std::string>& variables)
{
    ProbeEnd end;
    int nprocLimit = 0;
    if (row.environment == Environment::FewThreads)
    {
        if (geteuid() == 0 && getpwuid(kNobody) == nullptr)
        {
            end.notMade = "no user 65534 to run the probe as";
            return end;
        }
        nprocLimit = TasksOfUser(geteuid() == 0 ? kNobody : geteuid()) + 1 + row.amount;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : variables)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    int output[2];
    int report[2];
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0)
    {
        end.notMade = std::string("no pipe: ") + std::strerror(errno);
        return end;
    }
    const Clock::time_point start = Clock::now();
    const pid_t keeper = fork();
    if (keeper == 0)
        Keep(row, output[1], report[1], nprocLimit, argv.data(), envp.data());
    close(output[1]);
    close(report[1]);
    if (keeper < 0)
    {
        close(output[0]);
        close(report[0]);
        end.notMade = std::string("no fork: ") + std::strerror(errno);
        return end;
    }
    // The output until the keeper's end; the keeper ends the probe at its
    // limit, and this one, a minute later, ends the keeper should it hang.
    const Clock::time_point giveUp = start + kRowLimit + std::chrono::seconds(60);
    bool ended = false;
    bool open = true;
    while (!ended && Clock::now() < giveUp)
    {
        pollfd entry = {open ? output[0] : -1, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0)
        {
            char buffer[4096];
            const ssize_t count = read(output[0], buffer, sizeof(buffer));
            if (count > 0)
                end.output.append(buffer, std::size_t(count));
            open = count != 0;
        }
        ended = waitpid(keeper, &end.status, WNOHANG) == keeper;
    }
    if (!ended)
    {
        end.timedOut = true;
        kill(-keeper, SIGKILL);
        waitpid(keeper, &end.status, 0);
    }
    end.took = Clock::now() - start;
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (ssize_t count; (count = read(output[0], buffer, sizeof(buffer))) > 0;)
        end.output.append(buffer, std::size_t(count));
    close(output[0]);
    NotMade notMade;
    if (read(report[0], &notMade, sizeof(notMade)) == sizeof(notMade))
    {
        if (notMade.step == kTimedOut)
            end.timedOut = true;
        else if (notMade.step > 0 && notMade.step < kTimedOut)
            end.notMade = std::string(kSteps[notMade.step]) + ": " + std::strerror(notMade.error);
    }
    close(report[0]);
    return end;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
        text.replace(at, from.size(), to);
    return text;
}

// How often the words stand in the probe's own lines: the compile processes'
// notes, marked, hold what their driver and loader say of the same limit.
std::size_t CountInOwnLines(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind(Cgkit::kNotesMark, 0) == 0)
            continue;
        for (std::size_t at = line.find(what); at != std::string::npos;
             at = line.find(what, at + 1))
            ++count;
    }
    return count;
}

// The probe's line that starts so, without its end; empty when none.
std::string Line(const std::string& output, const std::string& start)
{
    std::size_t at = output.rfind(start, 0) == 0 ? 0 : output.find("\n" + start);
    if (at == std::string::npos)
        return {};
    at += output[at] == '\n' ? 1 : 0;
    return output.substr(at, output.find('\n', at) - at);
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Runs the probe as the row says; a marker file for a mode that takes one
// goes in folder.
ProbeEnd ProbeRow(const Row& row, const PlinthTest::TempFolder& folder)
{
    std::vector<std::string> arguments = {PLINTH_CGKIT_ENVIRONMENT_PROBE};
    // Three compiles at once need a process besides the two the runtime
    // keeps: one without a socket for it waits for or reuses one it has.
    if (row.environment == Environment::FewDescriptors)
    {
        arguments.push_back("--free-descriptors=" + std::to_string(row.amount));
        arguments.push_back("--at-once=3");
    }
    const std::string rowMode = row.mode != nullptr ? row.mode : "";
    const bool stopsPastTheWindow = rowMode == "killed-then-stopped:";
    if (rowMode == "silent")
        arguments.push_back("--ready-seconds=" + std::to_string(kShortReadyWindow));
    if (stopsPastTheWindow)
        arguments.push_back("--ready-seconds=" + std::to_string(kStoppedRowWindow));

    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text = *variable;
        if (text.rfind("CGKIT_STAND_IN=", 0) != 0)
            variables.push_back(text);
    }
    if (row.mode != nullptr)
    {
        std::string mode = row.mode;
        if (stopsPastTheWindow)
            mode += std::to_string(kStopPastTheWindow) + ":";
        if (mode.back() == ':')
            mode += folder.file("marker-" + std::string(row.name));
        variables.push_back("CGKIT_STAND_IN=" + mode);
    }
    return Probe(row, arguments, variables);
}

// How the probe ended, against what the row expects.
void ExpectRowEnd(const Row& row, const ProbeEnd& end)
{
    const std::string& output = end.output;
    SCOPED_TRACE("the probe's output, after " +
                 std::to_string(std::chrono::duration<double>(end.took).count()) + " s:\n" +
                 output);
    ASSERT_FALSE(end.timedOut) << "the probe did not end within " << kRowLimit.count() << " s";
    ASSERT_TRUE(WIFEXITED(end.status)) << "the probe was ended by signal " << WTERMSIG(end.status)
                                       << " (" << strsignal(WTERMSIG(end.status)) << ")";
    const int status = WEXITSTATUS(end.status);
    // An end not seen is never read as one.
    EXPECT_EQ(output.find("the compile process stopped"), std::string::npos);

    const std::string check = Line(output, "check: ");
    const bool compiles = row.outcome == Outcome::Compiles ||
                          (row.outcome == Outcome::CompilesOrCheckEnds && status == 0);
    if (compiles)
    {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(check, "check: passed");
        EXPECT_EQ(Line(output, "compile: "), "compile: compiled");
        EXPECT_EQ(Line(output, "ahead: "), "ahead: compiled");
        if (row.environment == Environment::FewDescriptors)
        {
            EXPECT_EQ(Line(output, "at once: "), "at once: compiled");
        }
        // A compile that could not have a process of its own says why once,
        // not once for each try.
        EXPECT_LE(CountInOwnLines(output, "Too many open files"), 1u);
        return;
    }
    ASSERT_NE(status, 2) << "a good program was refused after the check passed";
    ASSERT_EQ(status, 1);
    EXPECT_EQ(check.rfind("check: failed: ", 0), 0u) << check;
    bool namedOne = false;
    for (const char* word : row.words)
    {
        if (word == nullptr)
            continue;
        const std::string named = Replaced(word, "{program}", PLINTH_CG_COMPILER_STAND_IN);
        const bool found = check.find(named) != std::string::npos;
        namedOne = namedOne || found;
        if (row.outcome == Outcome::CheckEnds)
        {
            EXPECT_TRUE(found) << "the cause does not name \"" << named << "\"";
        }
    }
    if (row.outcome == Outcome::CompilesOrCheckEnds)
    {
        EXPECT_TRUE(namedOne) << "the cause names none of the row's words";
    }
}

class CgkitCompileEnvironment : public ::testing::TestWithParam<Row>
{
protected:
    PlinthTest::TempFolder m_folder;
};

TEST_P(CgkitCompileEnvironment, TheStartAndACompileEndAsTheRowSays)
{
    const Row& row = GetParam();
    const ProbeEnd end = ProbeRow(row, m_folder);
    if (!end.notMade.empty())
        GTEST_SKIP() << "the environment cannot be made here: " << end.notMade;
    ExpectRowEnd(row, end);
}

INSTANTIATE_TEST_SUITE_P(Rows, CgkitCompileEnvironment, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info)
                         { return std::string(info.param.name); });

// How many threads the start and a compile need depends on the machine (the
// GL driver starts one for each core in every compile process) and on what
// else the user runs, so every limit is tried in turn, from no thread left
// to one under which the probe compiles: each ends naming why, or compiles.
TEST(CgkitCompileEnvironmentLimits, EveryLimitOfThreadsEndsNamingWhyOrCompiles)
{
    const PlinthTest::TempFolder folder;
    int compiledInARow = 0;
    for (int left = 0; left <= 64 && compiledInARow < 2; ++left)
    {
        SCOPED_TRACE(std::to_string(left) + " threads left");
        const Row row = {"FewThreads",
                         Environment::FewThreads,
                         left,
                         nullptr,
                         Outcome::CompilesOrCheckEnds,
                         {"could not start a thread", "Resource temporarily unavailable"}};
        const ProbeEnd end = ProbeRow(row, folder);
        if (!end.notMade.empty())
            GTEST_SKIP() << "the environment cannot be made here: " << end.notMade;
        ExpectRowEnd(row, end);
        compiledInARow =
            WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0 ? compiledInARow + 1 : 0;
    }
    EXPECT_EQ(compiledInARow, 2) << "the probe compiled under no limit tried";
}

// The same for descriptors: with fewer than a socket's two nothing can
// compile, and the check says why; from there on up, each limit ends naming
// why or compiles, and one where a second process gets no socket compiles
// in the first. Never a refusal. Each limit is a test of its own, so that
// each has the time of one probe on a loaded machine.
constexpr int kMostDescriptorsLeft = 24;

class CgkitCompileDescriptorLimits : public ::testing::TestWithParam<int>
{
};

TEST_P(CgkitCompileDescriptorLimits, EachEndsNamingWhyOrCompiles)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the undefined behaviour sanitizer, built with the address sanitizer, tests "
                    "the memory behind a class it checks by writing it to a pipe: with no "
                    "descriptor left it reports a fault that is not there and ends the program "
                    "(the thread sanitizer's build runs this)";
#endif
    const PlinthTest::TempFolder folder;
    const int left = GetParam();
    const Outcome outcome = left < 2                      ? Outcome::CheckEnds
                            : left < kMostDescriptorsLeft ? Outcome::CompilesOrCheckEnds
                                                          : Outcome::Compiles;
    const Row row = {"FewDescriptors", Environment::FewDescriptors, left, nullptr,
                     outcome,          {"Too many open files"}};
    ExpectRowEnd(row, ProbeRow(row, folder));
}

INSTANTIATE_TEST_SUITE_P(DescriptorsLeft, CgkitCompileDescriptorLimits,
                         ::testing::Range(0, kMostDescriptorsLeft + 1));

}  // namespace
