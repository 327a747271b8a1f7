// The runtime's side of the compile processes: starting them, waiting for
// their word that they are ready, one request and one result per compile
// under the clock's limit, telling why a process that stopped did, and
// trying a compile that something outside stopped once more. The processes
// are the POSIX layer of this kit.
#include "platform/cgkit/CgkitCompileProcess.h"

#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitCompilerExit.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace Cgkit
{
namespace
{

using Clock = std::chrono::steady_clock;

// Set at the runtime's end: compiles still running are stopped rather than
// waited for.
std::atomic<bool> g_closing{false};

// Set by SetCompilerProgram, which other files' static constructors call;
// empty: beside the executable.
std::mutex g_compilerPathMutex;
std::string& CompilerPathSetting()
{
    static std::string s_path;
    return s_path;
}

std::string CompilerPath()
{
    {
        std::lock_guard lock(g_compilerPathMutex);
        if (!CompilerPathSetting().empty())
            return CompilerPathSetting();
    }
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return kCompilerProgramName;
    const std::string executable(path, std::size_t(length));
    return executable.substr(0, executable.rfind('/') + 1) + kCompilerProgramName;
}

std::string LimitsText(const CompileLimits& limits)
{
    return "a compile may take " + std::to_string(limits.memoryMiB) + " MiB of memory and " +
           std::to_string(limits.processorSeconds) + " s of processor time";
}

// Signals a compile brings on itself: a crash, an abort, its processor time
// used up. Any other (SIGKILL from a user or the kernel's out-of-memory
// killer, SIGTERM, SIGINT, SIGHUP) came from outside the compile.
bool IsCompilesOwnSignal(int signal)
{
    switch (signal)
    {
        case SIGSEGV:
        case SIGBUS:
        case SIGFPE:
        case SIGILL:
        case SIGABRT:
        case SIGTRAP:
        case SIGSYS:
        case SIGXCPU:
        case SIGXFSZ:
            return true;
        default:
            return false;
    }
}

// Why a compile process that ended did, for the listing; the limits that
// may explain it are named when it ended during a compile.
std::string DescribeEnd(int status, const CompileLimits& limits, bool compiling = true)
{
    const std::string limitsText = compiling ? " (" + LimitsText(limits) + ")" : "";
    if (WIFEXITED(status))
    {
        switch (WEXITSTATUS(status))
        {
            case kCompilerExitOutOfMemory:
                return "the compile needed more than " + std::to_string(limits.memoryMiB) +
                       " MiB of memory";
            case kCompilerExitBadRequest:
                return "the compile process could not read its request";
            case kCompilerExitNoThread:
                return "the compile process could not start a thread to compile on";
            case kCompilerExitMemoryLimit:
                return "the compile process could not set its memory limit";
            case kCompilerExitUsage:
                return "the compile process did not take its arguments";
            default:
                return "the compile process exited with status " +
                       std::to_string(WEXITSTATUS(status)) + limitsText;
        }
    }
    if (WIFSIGNALED(status))
    {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return "the compile took more than " + std::to_string(limits.processorSeconds) +
                   " s of processor time";
        const char* name = strsignal(signal);
        return "the compile process was ended by signal " + std::to_string(signal) + " (" +
               (name != nullptr ? name : "unknown") +
               (compiling ? "; " + LimitsText(limits) : std::string()) + ")";
    }
    return "the compile process stopped";
}

// What a process is doing, as the kernel sees it: the processor time it
// took, and what its threads are about.
struct Activity
{
    bool exists = false;
    unsigned long long ticks = 0;  // user and system time, in the scheduler's ticks
    bool stopped = false;          // every thread stopped (a SIGSTOP, a debugger)
    bool busy = false;             // a thread runs, waits to run, or waits on the disk
};

// The text of a small file under /proc, empty once the process is gone.
std::string ReadProcFile(const std::string& path)
{
    std::string text;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return text;
    char buffer[1024];
    for (ssize_t count; (count = read(file, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, std::size_t(count));
    close(file);
    return text;
}

// A stat line's state, and its user and system times (the 3rd, 14th and
// 15th fields; the name, the 2nd, may hold spaces and brackets).
bool ParseStat(const std::string& stat, char& state, unsigned long long& ticks)
{
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    state = stat[close + 2];
    const char* field = stat.c_str() + close + 2;
    for (int skipped = 0; skipped < 11 && field != nullptr; ++skipped)
    {
        field = std::strchr(field, ' ');
        if (field != nullptr)
            ++field;
    }
    if (field == nullptr)
        return false;
    char* end = nullptr;
    const unsigned long long user = std::strtoull(field, &end, 10);
    const unsigned long long system = std::strtoull(end, nullptr, 10);
    ticks = user + system;
    return true;
}

Activity ActivityOf(pid_t pid)
{
    Activity activity;
    const std::string folder = "/proc/" + std::to_string(pid);
    char state = 0;
    if (!ParseStat(ReadProcFile(folder + "/stat"), state, activity.ticks) || state == 'Z' ||
        state == 'X')
        return activity;
    activity.exists = true;
    activity.stopped = true;
    DIR* const tasks = opendir((folder + "/task").c_str());
    if (tasks == nullptr)
    {
        activity.stopped = state == 'T' || state == 't';
        activity.busy = state == 'R' || state == 'D';
        return activity;
    }
    while (const dirent* task = readdir(tasks))
    {
        if (task->d_name[0] == '.')
            continue;
        unsigned long long ticks = 0;
        if (!ParseStat(ReadProcFile(folder + "/task/" + task->d_name + "/stat"), state, ticks))
            continue;
        activity.stopped = activity.stopped && (state == 'T' || state == 't');
        activity.busy = activity.busy || state == 'R' || state == 'D';
    }
    closedir(tasks);
    return activity;
}

// Watches a process that the runtime waits for, so that the clock alone
// never decides a compile: a process is given up only when it makes no
// progress. Stopped from outside for kStoppedLimit, it is replaced (its
// work goes on in a new process, and no compile is charged for it). Taking
// no processor time for a whole window while none of its threads waits for
// the processor or the disk, it stalled on its own: its compile stops,
// charged to the program. A process that takes processor time, however
// little a loaded machine gives it, is waited for; its processor limit
// bounds it.
class Watchdog
{
public:
    enum class Verdict
    {
        Wait,
        Stopped,     // stopped from outside: replace it
        Stalled,     // no progress of its own for the window
        OverBudget,  // took its processor budget (ready waits only)
        Cancelled,   // the runtime is ending
    };

    static constexpr std::chrono::milliseconds kLookEvery{100};
    static constexpr std::chrono::milliseconds kStoppedLimit{1000};

    Watchdog(pid_t pid, std::chrono::seconds window, unsigned long long budgetTicks = 0)
        : m_pid(pid), m_window(window), m_budgetTicks(budgetTicks)
    {
    }

    Verdict look()
    {
        if (g_closing.load(std::memory_order_relaxed))
            return Verdict::Cancelled;
        const Clock::time_point now = Clock::now();
        if (now < m_nextLook)
            return Verdict::Wait;
        m_nextLook = now + kLookEvery;
        const Activity activity = ActivityOf(m_pid);
        if (!activity.exists)
            return Verdict::Wait;  // it ended: its socket tells
        if (m_first)
        {
            m_first = false;
            m_startTicks = m_ticks = activity.ticks;
            m_progressed = now;
        }
        if (m_budgetTicks != 0 && activity.ticks - m_startTicks >= m_budgetTicks)
            return Verdict::OverBudget;
        // Processor time taken since the last look: the process ran then,
        // whatever it is doing now.
        const bool ran = activity.ticks != m_ticks;
        m_ticks = activity.ticks;
        if (activity.stopped)
        {
            // Stopped at every look since the first, and never run between
            // them: a process stopped and resumed in turn (a machine that
            // shares the processor out so, a starving user) is not stopped.
            if (ran || m_stoppedSince == Clock::time_point{})
                m_stoppedSince = now;
            if (now - m_stoppedSince >= kStoppedLimit)
                return Verdict::Stopped;
            m_progressed = now;  // a stop is not the process's own stall
            return Verdict::Wait;
        }
        m_stoppedSince = {};
        if (ran || activity.busy)
        {
            m_progressed = now;
            return Verdict::Wait;
        }
        return now - m_progressed >= m_window ? Verdict::Stalled : Verdict::Wait;
    }

private:
    pid_t m_pid;
    std::chrono::seconds m_window;
    unsigned long long m_budgetTicks;
    bool m_first = true;
    unsigned long long m_startTicks = 0;
    unsigned long long m_ticks = 0;
    Clock::time_point m_progressed;
    Clock::time_point m_stoppedSince;
    Clock::time_point m_nextLook;
};

// How a compile that did not give a result stopped: its cause for the
// listing; whether it is tried once more in a new process (a stall or a
// signal from outside stopped it); whether the process, stopped from
// outside, is simply replaced; and whether the compile program never said
// it was ready on its own account (it stalled, or took its processor
// budget), which the start's check concludes from.
struct Stop
{
    std::string cause;
    bool tryAgain = false;
    bool neverReady = false;
    // Stopped from outside: the work goes on in a new process, charged to
    // nobody.
    bool replace = false;
    // The process took no processor time for the clock's limit, of itself.
    bool stalled = false;
};

class CompileProcess
{
public:
    // How a compile in the process went: a result read; the process gone
    // before it took the request (a ready process that died meanwhile); or
    // the compile stopped, and the process ended.
    enum class Outcome
    {
        Result,
        GoneBeforeRequest,
        Stopped,
    };

    static std::unique_ptr<CompileProcess> Start(const CompileLimits& limits, std::string& error)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        {
            error = std::string("no socket for a compile process: ") + std::strerror(errno);
            return nullptr;
        }
        std::string path = CompilerPath();
        const std::string memory = "--memory-mib=" + std::to_string(limits.memoryMiB);
        const std::string processor =
            "--processor-seconds=" + std::to_string(limits.processorSeconds);
        char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(memory.c_str()),
                              const_cast<char*>(processor.c_str()), nullptr};

        // The process reads and writes on its standard input, the socket's
        // other end; it keeps the caller's standard output and error and no
        // other descriptor. It runs in a process group of its own, so that a
        // terminal's interrupt reaches the game alone, with every signal's
        // default action and none blocked.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t signals;
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (spawned != 0)
        {
            close(ends[0]);
            error =
                "the compile program " + path + " could not be started: " + std::strerror(spawned);
            return nullptr;
        }
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        return std::unique_ptr<CompileProcess>(
            new CompileProcess(pid, ends[0], limits, std::move(path)));
    }

    ~CompileProcess()
    {
        // Its socket closed, a process between compiles ends at once; one
        // still compiling is not waited for.
        close(m_socket);
        if (m_pid != 0 && waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    CompileProcess(const CompileProcess&) = delete;
    CompileProcess& operator=(const CompileProcess&) = delete;

    const CompileLimits& limits() const { return m_limits; }

    // A process between compiles writes nothing once it said it is ready:
    // a socket that reads as ready or closed belongs to a process that
    // ended. One yet to say so is told by waiting for its word.
    bool isAlive() const
    {
        pollfd entry = {m_socket, POLLIN, 0};
        return !m_saidReady || poll(&entry, 1, 0) == 0;
    }

    // Waits for the process to say it is ready (at once when it said so
    // before), for as long as it makes progress (Watchdog). On failure the
    // process is ended and stop says why.
    bool awaitReady(Stop& stop)
    {
        if (m_saidReady)
            return true;
        const auto window = std::chrono::seconds(m_limits.readySeconds);
        // A start that takes as much processor time as the window has on the
        // clock is past any start of the compile program's.
        const unsigned long long budget =
            std::max<unsigned long long>(1, m_limits.readySeconds * sysconf(_SC_CLK_TCK));
        Watchdog watch(m_pid, window, budget);
        unsigned char header[kFrameHeaderBytes];
        Transfer transfer = receive(header, sizeof(header), watch);
        if (transfer == Transfer::Done)
        {
            const std::uint32_t length = FrameLength(header);
            if (length != kReadyWord.size())
                return unready("answered with something other than its ready word", stop);
            std::string body(length, '\0');
            transfer = receive(body.data(), body.size(), watch);
            if (transfer == Transfer::Done && body != kReadyWord)
                return unready("answered with something other than its ready word", stop);
        }
        switch (transfer)
        {
            case Transfer::Done:
                m_saidReady = true;
                return true;
            case Transfer::Closed:
            {
                int status = 0;
                if (!ended(Clock::now() + window, status))
                {
                    stop.neverReady = true;
                    return unready("closed its socket before it was ready and did not end", stop);
                }
                stop.tryAgain = WIFSIGNALED(status) && !IsCompilesOwnSignal(WTERMSIG(status));
                return unready("ended before it was ready: " + DescribeEnd(status, m_limits, false),
                               stop);
            }
            case Transfer::Late:
                stop.neverReady = true;
                return unready("did not say it was ready within " +
                                   std::to_string(m_limits.readySeconds) + " s",
                               stop);
            case Transfer::OverBudget:
                stop.neverReady = true;
                return unready("took " + std::to_string(m_limits.readySeconds) +
                                   " s of processor time and did not say it was ready",
                               stop);
            case Transfer::Stopped:
                stop.replace = true;
                stop.cause = "the compile process was stopped before it was ready";
                return unready(stop);
            case Transfer::Cancelled:
                stop.cause = "the compile was stopped at the program's end";
                return unready(stop);
            case Transfer::Failed:
                break;
        }
        stop.cause =
            "the socket of the compile program " + m_path + " failed: " + std::strerror(errno);
        return unready(stop);
    }

    // Waits for the process to be ready, then for the compile's result for
    // as long as it makes progress (Watchdog), the limits' clock time being
    // its window.
    Outcome compile(const std::string& request, Stage stage, CompileResult& result, Stop& stop)
    {
        if (!awaitReady(stop))
            return Outcome::Stopped;
        const auto window = std::chrono::seconds(m_limits.clockSeconds);
        Watchdog watch(m_pid, window);
        unsigned char header[kFrameHeaderBytes];
        PutFrameLength(static_cast<std::uint32_t>(request.size()), header);
        Transfer transfer = send(header, sizeof(header), watch);
        if (transfer == Transfer::Closed)
        {
            int status = 0;
            if (ended(Clock::now() + window, status) &&
                !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                stop.cause = DescribeEnd(status, m_limits);
            return Outcome::GoneBeforeRequest;
        }
        if (transfer == Transfer::Done)
            transfer = send(request.data(), request.size(), watch);
        if (transfer == Transfer::Done)
            transfer = receive(header, sizeof(header), watch);
        bool inResult = false;
        std::string body;
        if (transfer == Transfer::Done)
        {
            const std::uint32_t length = FrameLength(header);
            if (length > kLargestResultFrame)
                return malformed("a result of " + std::to_string(length) +
                                     " bytes, past its bound of " +
                                     std::to_string(kLargestResultFrame),
                                 stop);
            body.resize(length);
            inResult = true;
            transfer = receive(body.data(), body.size(), watch);
        }
        switch (transfer)
        {
            case Transfer::Done:
                return DecodeResult(body, stage, result)
                           ? Outcome::Result
                           : malformed("bytes that are no result", stop);
            case Transfer::Closed:
            {
                int status = 0;
                if (!ended(Clock::now() + window, status))
                    stop.cause = "the compile process closed its socket and did not end";
                else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    stop.cause = inResult ? "the compile process ended with its result cut short"
                                          : "the compile process ended during the compile";
                else
                {
                    stop.cause = DescribeEnd(status, m_limits);
                    stop.tryAgain = WIFSIGNALED(status) && !IsCompilesOwnSignal(WTERMSIG(status));
                }
                break;
            }
            case Transfer::Late:
            case Transfer::OverBudget:
                stop.cause = "the compile made no progress for " +
                             std::to_string(m_limits.clockSeconds) + " s and was stopped";
                stop.tryAgain = true;
                stop.stalled = true;
                break;
            case Transfer::Stopped:
                stop.cause = "the compile process was stopped during the compile";
                stop.replace = true;
                break;
            case Transfer::Cancelled:
                stop.cause = "the compile was stopped at the program's end";
                break;
            case Transfer::Failed:
                stop.cause =
                    std::string("the compile process's socket failed: ") + std::strerror(errno);
                break;
        }
        end();
        return Outcome::Stopped;
    }

private:
    enum class Transfer
    {
        Done,
        Closed,      // the process ended
        Late,        // the process stalled (Watchdog)
        OverBudget,  // the process took its processor budget
        Stopped,     // the process was stopped from outside
        Cancelled,   // the runtime is ending
        Failed,      // the socket failed (errno says how)
    };

    CompileProcess(pid_t pid, int socket, const CompileLimits& limits, std::string path)
        : m_pid(pid), m_socket(socket), m_limits(limits), m_path(std::move(path))
    {
    }

    // Waits until the socket is ready for events, looking at the process
    // and the runtime's end between polls.
    Transfer waitFor(short events, Watchdog& watch)
    {
        for (;;)
        {
            switch (watch.look())
            {
                case Watchdog::Verdict::Wait:
                    break;
                case Watchdog::Verdict::Stopped:
                    return Transfer::Stopped;
                case Watchdog::Verdict::Stalled:
                    return Transfer::Late;
                case Watchdog::Verdict::OverBudget:
                    return Transfer::OverBudget;
                case Watchdog::Verdict::Cancelled:
                    return Transfer::Cancelled;
            }
            pollfd entry = {m_socket, events, 0};
            const int ready = poll(&entry, 1, static_cast<int>(Watchdog::kLookEvery.count()));
            if (ready > 0)
                return Transfer::Done;
            if (ready < 0 && errno != EINTR)
                return Transfer::Failed;
        }
    }

    Transfer send(const void* data, std::size_t size, Watchdog& watch)
    {
        const auto* bytes = static_cast<const char*>(data);
        return move(size, POLLOUT, watch,
                    [&](std::size_t left)
                    {
                        const ssize_t sent = ::send(m_socket, bytes, left, MSG_NOSIGNAL);
                        bytes += sent > 0 ? sent : 0;
                        return sent;
                    });
    }

    Transfer receive(void* data, std::size_t size, Watchdog& watch)
    {
        auto* bytes = static_cast<char*>(data);
        return move(size, POLLIN, watch,
                    [&](std::size_t left)
                    {
                        const ssize_t received = ::recv(m_socket, bytes, left, 0);
                        bytes += received > 0 ? received : 0;
                        return received;
                    });
    }

    // Moves size bytes by step (a send or a receive of at most the bytes
    // left), waiting for events whenever the socket would block.
    template <class Step>
    Transfer move(std::size_t size, short events, Watchdog& watch, const Step& step)
    {
        while (size > 0)
        {
            const ssize_t count = step(size);
            if (count > 0)
            {
                size -= std::size_t(count);
            }
            else if (count == 0 || errno == EPIPE || errno == ECONNRESET)
            {
                return Transfer::Closed;
            }
            else if (errno != EAGAIN && errno != EINTR)
            {
                return Transfer::Failed;
            }
            else if (const Transfer waited = waitFor(events, watch); waited != Transfer::Done)
            {
                return waited;
            }
        }
        return Transfer::Done;
    }

    // The process closed its end: waits for it to end, until the deadline.
    // False when it did not, and it is ended.
    bool ended(Clock::time_point deadline, int& status)
    {
        for (;;)
        {
            const pid_t waited = waitpid(m_pid, &status, WNOHANG);
            if (waited == m_pid)
            {
                m_pid = 0;
                return true;
            }
            if (waited < 0 && errno != EINTR)
            {
                // Its end was not seen here (SIGCHLD ignored): the status
                // reads as neither an exit nor a signal.
                m_pid = 0;
                status = 0x7f;
                return true;
            }
            if (Clock::now() >= deadline)
            {
                end();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void end()
    {
        if (m_pid != 0)
        {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

    // The process failed to become ready: it is ended, and the compile
    // program named in the cause.
    bool unready(const std::string& what, Stop& stop)
    {
        stop.cause = "the compile program " + m_path + " " + what;
        return unready(stop);
    }
    bool unready(Stop&)
    {
        end();
        return false;
    }

    Outcome malformed(const std::string& what, Stop& stop)
    {
        end();
        stop.cause = "the compile process sent a malformed result (" + what + ")";
        return Outcome::Stopped;
    }

    pid_t m_pid;
    int m_socket;
    CompileLimits m_limits;
    std::string m_path;
    bool m_saidReady = false;
};

// Processes between compiles, and what the next ones start with. Never
// destroyed: the runtime's threads may compile until the program exits, and
// each process ends by itself once the program's end closes its socket.
class ProcessPool
{
public:
    // A process that was ready, or a new one (fresh: true).
    std::unique_ptr<CompileProcess> take(bool& fresh, std::string& error)
    {
        std::vector<std::unique_ptr<CompileProcess>> ended;
        CompileLimits limits;
        {
            std::lock_guard lock(m_mutex);
            if (!m_neverReady.empty())
            {
                error = m_neverReady;
                return nullptr;
            }
            while (!m_ready.empty())
            {
                std::unique_ptr<CompileProcess> process = std::move(m_ready.back());
                m_ready.pop_back();
                if (process->isAlive())
                {
                    fresh = false;
                    return process;
                }
                ended.push_back(std::move(process));
            }
            limits = m_limits;
            ++m_starts;
        }
        fresh = true;
        return CompileProcess::Start(limits, error);
    }

    // Keeps a process for the next compile, unless its limits are no longer
    // the ones compiles take or two are kept already.
    void give(std::unique_ptr<CompileProcess> process)
    {
        std::lock_guard lock(m_mutex);
        if (m_ready.size() < kKept && SameLimits(process->limits(), m_limits))
            m_ready.push_back(std::move(process));
    }

    // Past the runtime's end, no compile needs one.
    void startOne()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_ready.empty() || !m_neverReady.empty() ||
                g_closing.load(std::memory_order_relaxed))
                return;
            ++m_starts;
        }
        std::string error;
        std::unique_ptr<CompileProcess> process = CompileProcess::Start(currentLimits(), error);
        // A process that cannot start is told of by the compile that needs it.
        if (process != nullptr)
            give(std::move(process));
    }

    // A compile program that the start's check found unusable is not
    // started again; compiles fail at once with the cause.
    void setNeverReady(const std::string& cause)
    {
        std::lock_guard lock(m_mutex);
        m_neverReady = cause;
    }

    // The ready processes are let go, and the next compile starts one
    // anew, of the compile program set then.
    void setLimits(const CompileLimits& limits)
    {
        std::vector<std::unique_ptr<CompileProcess>> released;
        std::lock_guard lock(m_mutex);
        m_limits = limits;
        m_neverReady.clear();
        released.swap(m_ready);
    }

    CompileLimits currentLimits()
    {
        std::lock_guard lock(m_mutex);
        return m_limits;
    }

    bool abortsCompileOf(const std::string& source)
    {
        std::lock_guard lock(m_mutex);
        return m_abortingSource.has_value() && *m_abortingSource == source;
    }
    void abortCompilesOf(const char* source)
    {
        std::lock_guard lock(m_mutex);
        m_abortingSource.reset();
        if (source != nullptr)
            m_abortingSource = source;
    }

    std::size_t starts()
    {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

private:
    // One for the thread that compiles ahead, one for a thread that compiles
    // a program of its own meanwhile.
    static constexpr std::size_t kKept = 2;

    static bool SameLimits(const CompileLimits& a, const CompileLimits& b)
    {
        return a.memoryMiB == b.memoryMiB && a.processorSeconds == b.processorSeconds &&
               a.clockSeconds == b.clockSeconds && a.readySeconds == b.readySeconds;
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<CompileProcess>> m_ready;
    CompileLimits m_limits = kCompileLimits;
    std::size_t m_starts = 0;
    std::string m_neverReady;
    std::optional<std::string> m_abortingSource;
};

ProcessPool& Pool()
{
    static ProcessPool* const s_pool = new ProcessPool;
    return *s_pool;
}

bool RequestOf(Stage stage, const char* source, const char* entry, const char* const* arguments,
               CompileRequest& request, std::string& listing)
{
    request.stage = stage;
    request.source = source != nullptr ? source : "";
    request.entry = entry != nullptr ? entry : "main";
    std::size_t textBytes = request.source.size();
    for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
         ++argument)
    {
        request.arguments.emplace_back(*argument);
        textBytes += request.arguments.back().size();
    }
    if (textBytes + request.entry.size() > kLargestProgramText)
    {
        listing += "cgc: error: the program's text and arguments pass " +
                   std::to_string(kLargestProgramText) + " bytes\n";
        return false;
    }
    return true;
}

// Why a compile tried `tries` times failed: the last try's cause alone when
// there was one try, else with the first try's, the last after `between`
// when they differ.
std::string AllTries(const std::string& firstTry, const std::string& cause, int tries,
                     const char* between)
{
    if (tries < 2)
        return cause;
    if (firstTry == cause)
        return tries == 2 ? cause + ", twice (the second time in a new compile process)"
                          : cause + ", " + std::to_string(tries) +
                                " times (each time after the first in a new compile process)";
    return firstTry + "; tried again in a new compile process" + between + cause;
}

// How often a compile is tried in all before it is refused: one that stalls
// twice, in two processes, stalls on its own account; a signal from outside
// (a kill, the out-of-memory killer) may end a few processes in a row
// without the program being the cause.
constexpr int kTriesAfterStalls = 2;
constexpr int kTriesAfterOutsideEnds = 4;

// A compile's or a start's tries that failed.
class Tries
{
public:
    // Counts a try that failed as stop says; true when one more is made.
    bool again(const Stop& stop)
    {
        if (++m_count == 1)
            m_first = stop.cause;
        if (!stop.tryAgain)
            return false;
        return stop.stalled ? ++m_stalls < kTriesAfterStalls
                            : ++m_outsideEnds < kTriesAfterOutsideEnds;
    }

    // Why the last try failed, with the first's cause and the count.
    std::string why(const std::string& cause, const char* between) const
    {
        return AllTries(m_first, cause, m_count, between);
    }

private:
    int m_count = 0;
    int m_stalls = 0;
    int m_outsideEnds = 0;
    std::string m_first;
};

}  // namespace

bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompiledProgram& program, std::string& listing)
{
    listing.clear();
    program = CompiledProgram{};
    program.stage = stage;
    CompileRequest request;
    if (!RequestOf(stage, source, entry, arguments, request, listing))
        return false;
    request.abortForTests = Pool().abortsCompileOf(request.source);
    const std::string body = EncodeRequest(request);

    // A ready process that ended meanwhile is replaced; a new one that ends
    // before taking the request failed to start. A process stopped from
    // outside is replaced and the compile goes on in the new one, charged
    // to nobody. A compile that stalled or that a signal from outside ended
    // is tried once more in a new process.
    Tries tries;
    for (;;)
    {
        bool fresh = false;
        Stop stop;
        std::unique_ptr<CompileProcess> process = Pool().take(fresh, stop.cause);
        CompileResult result;
        switch (process == nullptr ? CompileProcess::Outcome::Stopped
                                   : process->compile(body, stage, result, stop))
        {
            case CompileProcess::Outcome::Result:
                Pool().give(std::move(process));
                program = std::move(result.program);
                listing = std::move(result.listing);
                return result.compiled;
            case CompileProcess::Outcome::GoneBeforeRequest:
                if (!fresh)
                    continue;
                if (stop.cause.empty())
                    stop.cause = "the compile process ended at its start";
                break;
            case CompileProcess::Outcome::Stopped:
                break;
        }
        const bool hadProcess = process != nullptr;
        process.reset();
        if (stop.replace)
            continue;
        if (tries.again(stop))
            continue;
        // The next compile finds a process started.
        if (hadProcess)
            StartCompileProcess();
        listing += "cgc: error: " + tries.why(stop.cause, ":\ncgc: error: ") + "\n";
        return false;
    }
}

bool PrepareCompileProcess()
{
    for (;;)
    {
        // Past the runtime's end, no compile needs one.
        if (g_closing.load(std::memory_order_relaxed))
            return false;
        bool fresh = false;
        std::string error;
        std::unique_ptr<CompileProcess> process = Pool().take(fresh, error);
        if (process == nullptr)
            return false;
        Stop stop;
        if (process->awaitReady(stop))
        {
            Pool().give(std::move(process));
            return true;
        }
        // A process stopped from outside is replaced; any other failure is
        // the next compile's to meet and name.
        if (!stop.replace)
            return false;
    }
}

bool CheckCompileProcess(std::string& cause)
{
    // A process stopped from outside before it said it was ready is
    // replaced; one ended from outside (a kill, the out-of-memory killer) is
    // started again, as a compile's would be. Only a process that stalls or
    // spends its processor budget on its own before it is ready tells that
    // the compile program cannot be used, and later compiles then fail at
    // once, naming why.
    Tries tries;
    for (;;)
    {
        bool fresh = false;
        Stop stop;
        std::unique_ptr<CompileProcess> process = Pool().take(fresh, stop.cause);
        if (process != nullptr && process->awaitReady(stop))
        {
            Pool().give(std::move(process));
            return true;
        }
        if (stop.replace)
            continue;
        if (stop.neverReady)
            Pool().setNeverReady(stop.cause);
        if (tries.again(stop))
            continue;
        cause = tries.why(stop.cause, ": ");
        return false;
    }
}

void SetCompilerProgram(const char* path)
{
    {
        std::lock_guard lock(g_compilerPathMutex);
        CompilerPathSetting() = path != nullptr ? path : "";
    }
    Pool().setLimits(Pool().currentLimits());
}

void StartCompileProcess()
{
    Pool().startOne();
}

void SetCompileLimitsForTests(const CompileLimits& limits)
{
    Pool().setLimits(limits);
}

void AbortCompilesOfForTests(const char* source)
{
    Pool().abortCompilesOf(source);
}

void StopCompiles()
{
    g_closing.store(true);
}

std::size_t CompileProcessStarts()
{
    return Pool().starts();
}

}  // namespace Cgkit
