// The runtime's side of the compile processes: starting them, one request
// and one result per compile under the clock's limit, and telling why a
// process that stopped did. The processes are the POSIX layer of this kit.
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

// Why a compile process that ended did, for the listing.
std::string DescribeEnd(int status, const CompileLimits& limits)
{
    if (WIFEXITED(status))
    {
        switch (WEXITSTATUS(status))
        {
            case kCompilerExitOutOfMemory:
                return "the compile needed more than " + std::to_string(limits.memoryMiB) +
                       " MiB of memory";
            case kCompilerExitBadRequest:
                return "the compile process could not read its request";
            default:
                return "the compile process exited with status " +
                       std::to_string(WEXITSTATUS(status)) + " (" + LimitsText(limits) + ")";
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
               (name != nullptr ? name : "unknown") + "; " + LimitsText(limits) + ")";
    }
    return "the compile process stopped";
}

class CompileProcess
{
public:
    // How a compile in the process went: a result read; the process gone
    // before it took the request (a ready process that died meanwhile); or
    // the compile stopped, its cause in the listing, and the process ended.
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
        const std::string path = CompilerPath();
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
        return std::unique_ptr<CompileProcess>(new CompileProcess(pid, ends[0], limits));
    }

    ~CompileProcess()
    {
        // Its socket closed, a process between compiles ends at once; one
        // still compiling is not waited for.
        close(m_socket);
        if (m_pid != 0 && waitpid(m_pid, nullptr, WNOHANG) == 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    CompileProcess(const CompileProcess&) = delete;
    CompileProcess& operator=(const CompileProcess&) = delete;

    const CompileLimits& limits() const { return m_limits; }

    // A process between compiles writes nothing: a socket that reads as
    // ready or closed belongs to a process that ended.
    bool isAlive() const
    {
        pollfd entry = {m_socket, POLLIN, 0};
        return poll(&entry, 1, 0) == 0;
    }

    // Stops the compile at the limits' clock time or at the caller's
    // deadline, whichever comes first.
    Outcome compile(const std::string& request, Stage stage, CompileResult& result,
                    std::string& listing, Clock::time_point callersDeadline)
    {
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(m_limits.clockSeconds);
        const bool callersFirst = callersDeadline < limit;
        const Clock::time_point deadline = callersFirst ? callersDeadline : limit;
        unsigned char header[kFrameHeaderBytes];
        PutFrameLength(static_cast<std::uint32_t>(request.size()), header);
        Transfer transfer = send(header, sizeof(header), deadline);
        if (transfer == Transfer::Closed)
        {
            end(listing, deadline);
            return Outcome::GoneBeforeRequest;
        }
        if (transfer == Transfer::Done)
            transfer = send(request.data(), request.size(), deadline);
        if (transfer == Transfer::Done)
            transfer = receive(header, sizeof(header), deadline);
        std::string body;
        if (transfer == Transfer::Done)
        {
            const std::uint32_t length = FrameLength(header);
            if (length > kLargestResultFrame)
                return malformed(listing);
            body.resize(length);
            transfer = receive(body.data(), body.size(), deadline);
        }
        switch (transfer)
        {
            case Transfer::Done:
                return DecodeResult(body, stage, result) ? Outcome::Result : malformed(listing);
            case Transfer::Closed:
                if (end(listing, deadline))
                    listing += "cgc: error: the compile process ended during the compile\n";
                break;
            case Transfer::Late:
                stop();
                listing +=
                    callersFirst
                        ? std::string("cgc: error: the compile was stopped at its deadline\n")
                        : "cgc: error: the compile took longer than " +
                              std::to_string(m_limits.clockSeconds) + " s and was stopped\n";
                break;
            case Transfer::Cancelled:
                stop();
                listing += "cgc: error: the compile was stopped at the program's end\n";
                break;
            case Transfer::Failed:
                listing += std::string("cgc: error: the compile process's socket failed: ") +
                           std::strerror(errno) + "\n";
                stop();
                break;
        }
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

    CompileProcess(pid_t pid, int socket, const CompileLimits& limits)
        : m_pid(pid), m_socket(socket), m_limits(limits)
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

    // The process closed its end: waits for it to end (before the deadline)
    // and lists why. True when it ended cleanly, as a process does when it
    // leaves between compiles.
    bool end(std::string& listing, Clock::time_point deadline)
    {
        int status = 0;
        for (;;)
        {
            const pid_t ended = waitpid(m_pid, &status, WNOHANG);
            if (ended == m_pid)
                break;
            if (ended < 0 && errno != EINTR)
            {
                m_pid = 0;
                listing += "cgc: error: the compile process stopped\n";
                return false;
            }
            if (Clock::now() >= deadline)
            {
                stop();
                listing += "cgc: error: the compile process closed its socket and did not end\n";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_pid = 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return true;
        listing += "cgc: error: " + DescribeEnd(status, m_limits) + "\n";
        return false;
    }

    void stop()
    {
        if (m_pid != 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }

    Outcome malformed(std::string& listing)
    {
        stop();
        listing += "cgc: error: the compile process sent a malformed result\n";
        return Outcome::Stopped;
    }

    pid_t m_pid;
    int m_socket;
    CompileLimits m_limits;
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

    void startOne()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_ready.empty())
                return;
            ++m_starts;
        }
        std::string error;
        std::unique_ptr<CompileProcess> process = CompileProcess::Start(currentLimits(), error);
        // A process that cannot start is told of by the compile that needs it.
        if (process != nullptr)
            give(std::move(process));
    }

    void setLimits(const CompileLimits& limits)
    {
        std::vector<std::unique_ptr<CompileProcess>> released;
        std::lock_guard lock(m_mutex);
        m_limits = limits;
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
               a.clockSeconds == b.clockSeconds;
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<CompileProcess>> m_ready;
    CompileLimits m_limits = kCompileLimits;
    std::size_t m_starts = 0;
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

}  // namespace

bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompiledProgram& program, std::string& listing, Clock::time_point deadline)
{
    listing.clear();
    program = CompiledProgram{};
    program.stage = stage;
    CompileRequest request;
    if (!RequestOf(stage, source, entry, arguments, request, listing))
        return false;
    if (Clock::now() >= deadline)
    {
        listing += "cgc: error: the compile was stopped at its deadline\n";
        return false;
    }
    request.abortForTests = Pool().abortsCompileOf(request.source);
    const std::string body = EncodeRequest(request);

    // A ready process that ended meanwhile is replaced once; a new one that
    // ends before taking the request failed to start.
    for (;;)
    {
        bool fresh = false;
        std::string error;
        std::unique_ptr<CompileProcess> process = Pool().take(fresh, error);
        if (process == nullptr)
        {
            listing += "cgc: error: " + error + "\n";
            return false;
        }
        CompileResult result;
        std::string stopped;
        switch (process->compile(body, stage, result, stopped, deadline))
        {
            case CompileProcess::Outcome::Result:
                Pool().give(std::move(process));
                program = std::move(result.program);
                listing = std::move(result.listing);
                return result.compiled;
            case CompileProcess::Outcome::GoneBeforeRequest:
                if (!fresh)
                    continue;
                listing += stopped.empty() ? "cgc: error: the compile process ended at its start\n"
                                           : stopped;
                return false;
            case CompileProcess::Outcome::Stopped:
                listing += stopped;
                // The next compile finds a process started.
                process.reset();
                StartCompileProcess();
                return false;
        }
    }
}

void SetCompilerProgram(const char* path)
{
    std::lock_guard lock(g_compilerPathMutex);
    CompilerPathSetting() = path != nullptr ? path : "";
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
