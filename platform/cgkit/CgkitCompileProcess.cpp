// The runtime's side of the compile processes: starting them, waiting for
// their word that they are ready, one request and one result per compile
// under the clock's limit, telling why a process that stopped did, and
// trying a compile that something outside stopped once more. The processes
// are the POSIX layer of this kit.
#include "platform/cgkit/CgkitCompileProcess.h"

#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitCompilerExit.h"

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

// How a compile that did not give a result stopped: its cause for the
// listing, whether it is tried once more in a new process (the clock's limit
// or a signal from outside stopped it, neither the program's doing), and
// whether the compile program never said it was ready within the clock's
// limit, which later compiles are not made to wait for again.
struct Stop
{
    std::string cause;
    bool tryAgain = false;
    bool neverReady = false;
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

    // Waits until the deadline for the process to say it is ready (at
    // once when it said so before). On failure the process is ended and
    // stop says why.
    bool awaitReady(Clock::time_point deadline, Stop& stop)
    {
        if (m_saidReady)
            return true;
        unsigned char header[kFrameHeaderBytes];
        Transfer transfer = receive(header, sizeof(header), deadline);
        if (transfer == Transfer::Done)
        {
            const std::uint32_t length = FrameLength(header);
            if (length != kReadyWord.size())
                return unready("answered with something other than its ready word", stop);
            std::string body(length, '\0');
            transfer = receive(body.data(), body.size(), deadline);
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
                if (!ended(deadline, status))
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

    // Waits for the process to be ready, then stops the compile at the
    // limits' clock time.
    Outcome compile(const std::string& request, Stage stage, CompileResult& result, Stop& stop)
    {
        if (!awaitReady(Clock::now() + std::chrono::seconds(m_limits.readySeconds), stop))
            return Outcome::Stopped;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::seconds(m_limits.clockSeconds);
        unsigned char header[kFrameHeaderBytes];
        PutFrameLength(static_cast<std::uint32_t>(request.size()), header);
        Transfer transfer = send(header, sizeof(header), deadline);
        if (transfer == Transfer::Closed)
        {
            int status = 0;
            if (ended(deadline, status) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                stop.cause = DescribeEnd(status, m_limits);
            return Outcome::GoneBeforeRequest;
        }
        if (transfer == Transfer::Done)
            transfer = send(request.data(), request.size(), deadline);
        if (transfer == Transfer::Done)
            transfer = receive(header, sizeof(header), deadline);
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
            transfer = receive(body.data(), body.size(), deadline);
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
                if (!ended(deadline, status))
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
                stop.cause = "the compile took longer than " +
                             std::to_string(m_limits.clockSeconds) + " s and was stopped";
                stop.tryAgain = true;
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
        Closed,     // the process ended
        Late,       // the deadline passed
        Cancelled,  // the runtime is ending
        Failed,     // the socket failed (errno says how)
    };

    CompileProcess(pid_t pid, int socket, const CompileLimits& limits, std::string path)
        : m_pid(pid), m_socket(socket), m_limits(limits), m_path(std::move(path))
    {
    }

    // Waits until the socket is ready for events, looking at the runtime's
    // end every kClosingCheck.
    Transfer waitFor(short events, Clock::time_point deadline)
    {
        constexpr std::chrono::milliseconds kClosingCheck{100};
        for (;;)
        {
            if (g_closing.load(std::memory_order_relaxed))
                return Transfer::Cancelled;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0)
                return Transfer::Late;
            pollfd entry = {m_socket, events, 0};
            const int ready =
                poll(&entry, 1, static_cast<int>(std::min(left, kClosingCheck).count()) + 1);
            if (ready > 0)
                return Transfer::Done;
            if (ready < 0 && errno != EINTR)
                return Transfer::Failed;
        }
    }

    Transfer send(const void* data, std::size_t size, Clock::time_point deadline)
    {
        const auto* bytes = static_cast<const char*>(data);
        return move(size, POLLOUT, deadline,
                    [&](std::size_t left)
                    {
                        const ssize_t sent = ::send(m_socket, bytes, left, MSG_NOSIGNAL);
                        bytes += sent > 0 ? sent : 0;
                        return sent;
                    });
    }

    Transfer receive(void* data, std::size_t size, Clock::time_point deadline)
    {
        auto* bytes = static_cast<char*>(data);
        return move(size, POLLIN, deadline,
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
    Transfer move(std::size_t size, short events, Clock::time_point deadline, const Step& step)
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
            else if (const Transfer waited = waitFor(events, deadline); waited != Transfer::Done)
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

    // A compile program that did not say it was ready within the clock's
    // limit is not started again; compiles fail at once with the cause.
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

// Why a stop that was tried twice failed: the second try's cause alone when
// there was no first, else both, the second after `between` when they differ.
std::string BothTries(const std::string& firstTry, const std::string& cause, const char* between)
{
    if (firstTry.empty())
        return cause;
    if (firstTry == cause)
        return cause + ", twice (the second time in a new compile process)";
    return firstTry + "; tried again in a new compile process" + between + cause;
}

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
    // before taking the request failed to start. A compile that the clock's
    // limit or a signal from outside stopped is tried once more in a new
    // process.
    std::string firstTry;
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
        if (stop.neverReady)
            Pool().setNeverReady(stop.cause);
        else if (process != nullptr)
            // The next compile finds a process started.
            StartCompileProcess();
        process.reset();
        if (stop.tryAgain && firstTry.empty())
        {
            firstTry = std::move(stop.cause);
            continue;
        }
        listing += "cgc: error: " + BothTries(firstTry, stop.cause, ":\ncgc: error: ") + "\n";
        return false;
    }
}

bool CheckCompileProcess(std::string& cause)
{
    // A process ended from outside before it said it was ready (a kill, the
    // out-of-memory killer) is started once more, as a compile would be.
    std::string firstTry;
    for (;;)
    {
        bool fresh = false;
        std::unique_ptr<CompileProcess> process = Pool().take(fresh, cause);
        if (process == nullptr)
        {
            cause = BothTries(firstTry, cause, ": ");
            return false;
        }
        Stop stop;
        const Clock::time_point limit =
            Clock::now() + std::chrono::seconds(process->limits().readySeconds);
        if (process->awaitReady(limit, stop))
        {
            Pool().give(std::move(process));
            return true;
        }
        if (stop.neverReady)
            Pool().setNeverReady(stop.cause);
        if (stop.tryAgain && firstTry.empty())
        {
            firstTry = std::move(stop.cause);
            continue;
        }
        cause = BothTries(firstTry, stop.cause, ": ");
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
