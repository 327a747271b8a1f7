// The runtime's side of the compile processes: starting them, waiting for
// their word that they are ready, one request and one result per compile,
// all of a compile's processes watched at once, and telling why a process
// that stopped did. The processes are the POSIX layer of this kit.
#include "platform/cgkit/CgkitCompileProcess.h"

#include "platform/cgkit/CgkitCompileNotes.h"
#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitCompilerExit.h"
#include "platform/cgkit/CgkitProcessWatch.h"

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
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

// A stat line's state, and its user and system times (the 3rd, 14th and
// 15th fields; the name, the 2nd, may hold spaces and brackets). The line
// is read from the file at path in folder, into a buffer of its own: the
// watch looks ten times a second and takes no memory to do it.
bool ReadStat(int folder, const char* path, char& state, unsigned long long& ticks)
{
    const int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char line[1024];
    const ssize_t count = read(file, line, sizeof(line) - 1);
    close(file);
    if (count <= 0)
        return false;
    line[count] = '\0';
    const char* close = std::strrchr(line, ')');
    if (close == nullptr || close + 2 >= line + count)
        return false;
    state = close[2];
    const char* field = close + 2;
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

bool IsStopped(char state)
{
    return state == 'T' || state == 't';
}

// What the kernel shows of the process now: the processor time it took, and
// what its threads are about.
ProcessLook LookAt(pid_t pid, std::chrono::nanoseconds at)
{
    ProcessLook look;
    look.at = at;
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%d", int(pid));
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char state = 0;
    if (folder < 0 || !ReadStat(folder, "stat", state, look.ticks) || state == 'Z' || state == 'X')
    {
        if (folder >= 0)
            close(folder);
        look.exists = false;
        return look;
    }
    const int tasks = openat(folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    if (tasks < 0)
    {
        look.stopped = IsStopped(state);
        look.runnable = state == 'R';
        look.onDisk = state == 'D';
        return look;
    }
    look.stopped = true;
    alignas(dirent64) char entries[4096];
    for (ssize_t count; (count = getdents64(tasks, entries, sizeof(entries))) > 0;)
    {
        for (ssize_t offset = 0; offset < count;)
        {
            const auto* task = reinterpret_cast<const dirent64*>(entries + offset);
            offset += task->d_reclen;
            if (task->d_name[0] == '.')
                continue;
            std::snprintf(path, sizeof(path), "%.16s/stat", task->d_name);
            unsigned long long ticks = 0;
            if (!ReadStat(tasks, path, state, ticks))
                continue;
            look.stopped = look.stopped && IsStopped(state);
            look.runnable = look.runnable || state == 'R';
            look.onDisk = look.onDisk || state == 'D';
        }
    }
    close(tasks);
    return look;
}

// Processes ended and not yet reaped. A process is killed and left here, and
// reaped whenever the runtime next looks, so that nothing waits for its
// death: a debugger holds a traced process's end from its parent for as long
// as it likes.
class Reaper
{
public:
    void add(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_pids.push_back(pid);
        reapLocked();
    }

    void reap()
    {
        std::lock_guard lock(m_mutex);
        reapLocked();
    }

private:
    // Gone, or not this process's to reap (SIGCHLD ignored).
    void reapLocked()
    {
        std::erase_if(m_pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    }

    std::mutex m_mutex;
    std::vector<pid_t> m_pids;
};

Reaper& Reaped()
{
    static Reaper* const s_reaper = new Reaper;
    return *s_reaper;
}

// One compile process, and the exchange under way with it: its ready word,
// then a request and its result. Every call returns at once; the caller
// polls the socket for events() and calls step() when it is ready.
class CompileProcess
{
public:
    enum class Event
    {
        None,       // nothing whole yet
        SaidReady,  // its ready word came
        Result,     // a result's frame came whole
        Closed,     // it closed its end: it ended or is ending
        Garbage,    // something other than its ready word came
        PastBound,  // a result's length past its bound came
        Failed,     // the socket failed (errno says how)
    };

    // setting: the count of the pool's settings made before the start.
    static std::unique_ptr<CompileProcess> Start(const CompileLimits& limits, std::uint64_t setting,
                                                 std::string& error)
    {
        // Those ended before, once gone, leave with each start.
        Reaped().reap();
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        {
            error = std::string("no socket for a compile process: ") + std::strerror(errno);
            return nullptr;
        }
        ends[0] = AboveStandardStreams(ends[0]);
        ends[1] = AboveStandardStreams(ends[1]);
        if (ends[0] < 0 || ends[1] < 0)
        {
            error = std::string("no socket for a compile process: ") + std::strerror(errno);
            close(ends[0]);
            close(ends[1]);
            return nullptr;
        }
        std::string path = CompilerPath();
        const std::string memory = "--memory-mib=" + std::to_string(limits.memoryMiB);
        const std::string processor =
            "--processor-seconds=" + std::to_string(limits.processorSeconds);
        char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(memory.c_str()),
                              const_cast<char*>(processor.c_str()), nullptr};

        // The process reads and writes on its standard input, the socket's
        // other end; its standard output and error are the runtime's notes
        // pipe, and it keeps no other descriptor. It runs in a process group
        // of its own, so that a terminal's interrupt reaches the game alone,
        // with every signal's default action and none blocked.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        if (const int notes = CompileNotesDescriptor(); notes >= 0)
        {
            posix_spawn_file_actions_adddup2(&actions, notes, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, notes, STDERR_FILENO);
        }
        else
        {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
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
            new CompileProcess(pid, ends[0], limits, setting, std::move(path)));
    }

    // Its socket closed, a process between compiles ends by itself; one
    // still at work is ended.
    ~CompileProcess()
    {
        close(m_socket);
        end();
    }

    CompileProcess(const CompileProcess&) = delete;
    CompileProcess& operator=(const CompileProcess&) = delete;

    const CompileLimits& limits() const { return m_limits; }
    std::uint64_t setting() const { return m_setting; }
    const std::string& path() const { return m_path; }
    pid_t pid() const { return m_pid; }
    int socket() const { return m_socket; }
    bool saidReady() const { return m_saidReady; }
    // Given a request, and the whole of it sent.
    bool requested() const { return m_out != nullptr; }
    bool requestSent() const { return requested() && m_sent == kFrameHeaderBytes + m_out->size(); }
    // Some of the result came.
    bool inResult() const { return requestSent() && m_headerGot > 0; }

    // A process between compiles writes nothing once it said it is ready:
    // a socket that reads as ready or closed belongs to a process that
    // ended. One yet to say so is told by waiting for its word.
    bool isAlive() const
    {
        pollfd entry = {m_socket, POLLIN, 0};
        return !m_saidReady || poll(&entry, 1, 0) == 0;
    }

    // Starts sending a request's frame, whose body the processes of one
    // compile share; the process must have said it is ready.
    void request(std::shared_ptr<const std::string> body)
    {
        PutFrameLength(static_cast<std::uint32_t>(body->size()), m_outHeader);
        m_out = std::move(body);
        m_sent = 0;
    }

    short events() const { return requested() && !requestSent() ? POLLOUT : POLLIN; }

    // Moves what the socket takes or holds now.
    Event step()
    {
        if (!m_saidReady)
        {
            const Event event = receive(kReadyWord.size());
            if (event == Event::PastBound || (event == Event::Result && m_in != kReadyWord))
                return Event::Garbage;
            if (event != Event::Result)
                return event;
            m_saidReady = true;
            takeBody();
            return Event::SaidReady;
        }
        while (requested() && !requestSent())
        {
            const bool inHeader = m_sent < kFrameHeaderBytes;
            const char* from = inHeader ? reinterpret_cast<const char*>(m_outHeader) + m_sent
                                        : m_out->data() + (m_sent - kFrameHeaderBytes);
            const std::size_t left =
                inHeader ? kFrameHeaderBytes - m_sent : kFrameHeaderBytes + m_out->size() - m_sent;
            const ssize_t sent = ::send(m_socket, from, left, MSG_NOSIGNAL);
            if (sent > 0)
                m_sent += std::size_t(sent);
            else if (errno == EPIPE || errno == ECONNRESET)
                return Event::Closed;
            else if (errno == EAGAIN || errno == EINTR)
                return Event::None;
            else
                return Event::Failed;
        }
        return receive(kLargestResultFrame);
    }

    // The frame that came whole: its body, and the process ready for the
    // next request.
    std::string takeBody()
    {
        std::string body = std::move(m_in);
        m_in.clear();
        m_got = 0;
        m_headerGot = 0;
        m_out.reset();
        m_sent = 0;
        return body;
    }

    // The length in the frame's header, once it came.
    std::uint32_t frameLength() const { return FrameLength(m_header); }

    // Whether it has ended, and how; never waits.
    bool ended(int& status)
    {
        if (m_pid == 0)
            return false;
        const pid_t waited = waitpid(m_pid, &status, WNOHANG);
        if (waited == 0)
            return false;
        // Its end not seen here (SIGCHLD ignored): the status reads as
        // neither an exit nor a signal.
        if (waited < 0)
            status = 0x7f;
        m_pid = 0;
        return true;
    }

    // Ends it with its group; it is reaped once gone.
    void end()
    {
        if (m_pid != 0)
        {
            kill(-m_pid, SIGKILL);
            Reaped().add(m_pid);
            m_pid = 0;
        }
    }

private:
    CompileProcess(pid_t pid, int socket, const CompileLimits& limits, std::uint64_t setting,
                   std::string path)
        : m_pid(pid),
          m_socket(socket),
          m_limits(limits),
          m_setting(setting),
          m_path(std::move(path))
    {
    }

    // Reads toward a whole frame of at most bound bytes: its header, then
    // its body into m_in, sized once the header came.
    Event receive(std::size_t bound)
    {
        for (;;)
        {
            const bool inHeader = m_headerGot < kFrameHeaderBytes;
            if (!inHeader && m_got == m_in.size())
                return Event::Result;
            char* const into =
                inHeader ? reinterpret_cast<char*>(m_header) + m_headerGot : m_in.data() + m_got;
            const std::size_t wanted =
                inHeader ? kFrameHeaderBytes - m_headerGot : m_in.size() - m_got;
            const ssize_t received = ::recv(m_socket, into, wanted, 0);
            if (received == 0 || (received < 0 && errno == ECONNRESET))
                return Event::Closed;
            if (received < 0)
                return errno == EAGAIN || errno == EINTR ? Event::None : Event::Failed;
            if (!inHeader)
            {
                m_got += std::size_t(received);
                continue;
            }
            m_headerGot += std::size_t(received);
            if (m_headerGot < kFrameHeaderBytes)
                continue;
            if (frameLength() > bound)
                return Event::PastBound;
            m_in.assign(frameLength(), '\0');
            m_got = 0;
        }
    }

    pid_t m_pid;
    int m_socket;
    CompileLimits m_limits;
    std::uint64_t m_setting;
    std::string m_path;
    bool m_saidReady = false;
    // The request: its frame's header and body, and the bytes of both sent.
    unsigned char m_outHeader[kFrameHeaderBytes] = {};
    std::shared_ptr<const std::string> m_out;
    std::size_t m_sent = 0;
    // The frame coming: its header, and its body once the header came.
    unsigned char m_header[kFrameHeaderBytes] = {};
    std::size_t m_headerGot = 0;
    std::string m_in;
    std::size_t m_got = 0;
};

// Processes between compiles, and what the next ones start with. Never
// destroyed: the runtime's threads may compile until the program exits, and
// each process ends by itself once the program's end closes its socket.
class ProcessPool
{
public:
    // A process kept, ready ones first, or a new one (fresh: true).
    std::unique_ptr<CompileProcess> take(bool& fresh, std::string& error)
    {
        std::vector<std::unique_ptr<CompileProcess>> ended;
        CompileLimits limits;
        std::uint64_t setting = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_neverReady.empty())
            {
                error = m_neverReady;
                return nullptr;
            }
            for (auto kept = m_kept.begin(); kept != m_kept.end();)
            {
                if ((*kept)->isAlive())
                {
                    ++kept;
                    continue;
                }
                ended.push_back(std::move(*kept));
                kept = m_kept.erase(kept);
            }
            auto found = std::find_if(m_kept.begin(), m_kept.end(),
                                      [](const auto& kept) { return kept->saidReady(); });
            if (found == m_kept.end())
                found = m_kept.begin();
            if (found != m_kept.end())
            {
                std::unique_ptr<CompileProcess> process = std::move(*found);
                m_kept.erase(found);
                fresh = false;
                return process;
            }
            limits = m_limits;
            setting = m_settings;
            ++m_starts;
        }
        fresh = true;
        return CompileProcess::Start(limits, setting, error);
    }

    // Keeps a process for the next compile, unless two are kept already or
    // the limits or the compile program were set after it started: one
    // that a compile had while they were set is let go once it is given
    // back, even when the limits set are the same.
    void give(std::unique_ptr<CompileProcess> process)
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < kKept && process->setting() == m_settings)
            m_kept.push_back(std::move(process));
    }

    // Past the runtime's end, no compile needs one.
    void startOne()
    {
        CompileLimits limits;
        std::uint64_t setting = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_kept.empty() || !m_neverReady.empty() ||
                g_closing.load(std::memory_order_relaxed))
                return;
            limits = m_limits;
            setting = m_settings;
            ++m_starts;
        }
        std::string error;
        std::unique_ptr<CompileProcess> process = CompileProcess::Start(limits, setting, error);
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

    // The kept processes are let go, and so is each one a compile has now
    // once it is given back; the next compile starts one anew, of the
    // compile program set then.
    void setLimits(const CompileLimits& limits)
    {
        std::vector<std::unique_ptr<CompileProcess>> released;
        std::lock_guard lock(m_mutex);
        m_limits = limits;
        ++m_settings;
        m_neverReady.clear();
        released.swap(m_kept);
    }

    CompileLimits currentLimits()
    {
        std::lock_guard lock(m_mutex);
        return m_limits;
    }

    // What a test asks of the process that takes this request next.
    TestFault faultFor(const std::string& source)
    {
        std::lock_guard lock(m_mutex);
        if (m_abortingSource.has_value() && *m_abortingSource == source)
            return TestFault::Abort;
        if (m_hangingSource.has_value() && (m_hangingSource->empty() || *m_hangingSource == source))
        {
            m_hangingSource.reset();
            return TestFault::Hang;
        }
        return TestFault::None;
    }
    void abortCompilesOf(const char* source)
    {
        std::lock_guard lock(m_mutex);
        m_abortingSource.reset();
        if (source != nullptr)
            m_abortingSource = source;
    }
    void hangNextCompileOf(const char* source)
    {
        std::lock_guard lock(m_mutex);
        m_hangingSource.reset();
        if (source != nullptr)
            m_hangingSource = source;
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

    std::mutex m_mutex;
    std::vector<std::unique_ptr<CompileProcess>> m_kept;
    CompileLimits m_limits = kCompileLimits;
    // The limits and the compile program set so far, counted: a process
    // started under an earlier count is not kept.
    std::uint64_t m_settings = 0;
    std::size_t m_starts = 0;
    std::string m_neverReady;
    std::optional<std::string> m_abortingSource;
    std::optional<std::string> m_hangingSource;
};

ProcessPool& Pool()
{
    static ProcessPool* const s_pool = new ProcessPool;
    return *s_pool;
}

// Why a process's part in a compile, or in a wait for a ready process,
// ended short of what was waited for.
struct Stop
{
    std::string cause;
    // A signal from outside ended it, or it stalled: another process may
    // take its work.
    bool tryAgain = false;
    bool stalled = false;
    // The compile program failed on its own account before it was ready
    // (it stalled, took its processor budget, or closed its socket and
    // stayed), which the start's check concludes from.
    bool neverReady = false;
    // A kept process that ended between compiles: another takes its place,
    // counted nowhere.
    bool gone = false;
    // It could not be started, or its socket failed: the work goes on in
    // the compile's other processes, if it has any.
    bool lost = false;
};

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

    // No more tries are made: the compile stalled or was ended from
    // outside as often as it may be.
    bool spent() const
    {
        return m_stalls >= kTriesAfterStalls || m_outsideEnds >= kTriesAfterOutsideEnds;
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

// The processes one compile, or one wait for a ready process, is given, and
// what became of them: the first to say it is ready, or to send the
// request's result, wins. While a caller waits and every process it has is
// held (ProcessWatch), one more is given; one ended from outside or stalled
// is replaced as Tries allows; anything else the program or the compile
// program brings on itself ends the race with its cause.
class Race
{
public:
    struct Finish
    {
        // The winner, ready, its result taken; null when none won.
        std::unique_ptr<CompileProcess> process;
        std::string body;
        // Others given no work and not held, worth keeping after the winner.
        std::vector<std::unique_ptr<CompileProcess>> spares;
        Stop stop;
        // Processes were given: the next compile should find one started.
        bool hadProcess = false;
    };

    // Without a request, waits for a ready process.
    // held (unless null) is kept set while every process is held.
    Race(const CompileRequest* request, const std::atomic<bool>& waited, const char* between,
         std::atomic<bool>* held = nullptr)
        : m_request(request), m_waited(waited), m_between(between), m_held(held)
    {
    }

    Finish run()
    {
        add();
        Clock::time_point nextLook = m_start;
        while (!m_finish.has_value())
        {
            if (g_closing.load(std::memory_order_relaxed))
            {
                finish({"the compile was stopped at the program's end"});
                break;
            }
            for (std::size_t i = 0; i < m_runners.size() && !m_finish.has_value();)
                i += checkEnding(i) ? 1 : 0;
            if (m_finish.has_value())
                break;
            exchange(nextLook);
            if (m_finish.has_value())
                break;
            const Clock::time_point now = Clock::now();
            if (now >= nextLook)
            {
                nextLook = now + ProcessWatch::kLookEvery;
                look(now);
                Reaped().reap();
            }
            if (!m_finish.has_value())
                addBesideHeld(now);
        }
        m_runners.clear();
        return std::move(*m_finish);
    }

private:
    struct Runner
    {
        std::unique_ptr<CompileProcess> process;
        bool fresh = false;  // started for this race
        ProcessWatch watch;
        bool ending = false;  // it closed its socket: its end is awaited
        Clock::time_point endingSince;
    };

    bool wantsResult() const { return m_request != nullptr; }

    // The watch of a process's start, or of a compile in it.
    ProcessWatch watchFor(const CompileProcess& process) const
    {
        const CompileLimits& limits = process.limits();
        if (process.saidReady())
            return ProcessWatch(std::chrono::seconds(limits.clockSeconds));
        // A start that takes as much processor time as its window has on
        // the clock is past any start of the compile program's.
        const unsigned long long budget =
            std::max<unsigned long long>(1, limits.readySeconds * sysconf(_SC_CLK_TCK));
        return ProcessWatch(std::chrono::seconds(limits.readySeconds), budget);
    }

    // Gives the race one more process; false when none could be had, the
    // race told why.
    bool add()
    {
        ++m_given;
        bool fresh = false;
        Stop stop;
        std::unique_ptr<CompileProcess> process = Pool().take(fresh, stop.cause);
        if (process == nullptr)
        {
            stop.lost = true;
            lose(stop);
            return false;
        }
        m_hadProcess = true;
        ProcessWatch watch = watchFor(*process);
        m_runners.push_back({std::move(process), fresh, watch, false, {}});
        // A kept process may be ready already.
        if (m_runners.back().process->saidReady())
            onReady(m_runners.size() - 1);
        return true;
    }

    void onReady(std::size_t index)
    {
        Runner& runner = m_runners[index];
        if (!wantsResult())
            return win(index);
        runner.watch = watchFor(*runner.process);
        // One body for every process, but those a test asks a fault of.
        const TestFault fault = Pool().faultFor(m_request->source);
        if (fault != TestFault::None)
        {
            CompileRequest faulty = *m_request;
            faulty.fault = fault;
            runner.process->request(std::make_shared<const std::string>(EncodeRequest(faulty)));
            return;
        }
        if (m_body == nullptr)
            m_body = std::make_shared<const std::string>(EncodeRequest(*m_request));
        runner.process->request(m_body);
    }

    // The first to finish: the others are spares for later compiles when
    // they were given nothing yet and are not held, else ended.
    void win(std::size_t index)
    {
        Finish finish;
        finish.process = std::move(m_runners[index].process);
        if (wantsResult())
            finish.body = finish.process->takeBody();
        m_runners.erase(m_runners.begin() + std::ptrdiff_t(index));
        for (Runner& other : m_runners)
        {
            if (!other.ending && !other.process->requested() && !other.watch.held())
                finish.spares.push_back(std::move(other.process));
        }
        m_runners.clear();
        finish.hadProcess = true;
        m_finish = std::move(finish);
    }

    // The race ends without a winner.
    void finish(Stop stop)
    {
        m_runners.clear();
        Finish finish;
        finish.stop = std::move(stop);
        finish.hadProcess = m_hadProcess;
        m_finish = std::move(finish);
    }

    // A process that failed as stop says is gone from the race. A failure
    // the program or the compile program brought on itself ends the race;
    // any other leaves it to the race's other processes, or, when none is
    // left, to a new one as the tries allow. Tries used up start no more
    // processes, but end none that may still finish.
    void fail(std::size_t index, Stop stop)
    {
        m_runners.erase(m_runners.begin() + std::ptrdiff_t(index));
        lose(stop);
    }

    void lose(const Stop& stop)
    {
        const bool othersLeft = !m_runners.empty();
        if (stop.gone || (stop.lost && othersLeft))
        {
            if (!othersLeft)
                add();
            return;
        }
        const bool again = m_tries.again(stop);
        if (othersLeft && stop.tryAgain)
            return;
        if (again && m_given < kMostProcessesForOneCompile)
        {
            add();
            return;
        }
        Stop last = stop;
        last.cause = m_tries.why(stop.cause, m_between);
        finish(std::move(last));
    }

    // A runner whose process closed its socket: how it ended, once it did.
    // False when it is gone from the race.
    bool checkEnding(std::size_t index)
    {
        Runner& runner = m_runners[index];
        if (!runner.ending)
            return true;
        CompileProcess& process = *runner.process;
        int status = 0;
        if (!process.ended(status))
        {
            const std::uint32_t window =
                process.saidReady() ? process.limits().clockSeconds : process.limits().readySeconds;
            if (Clock::now() - runner.endingSince < std::chrono::seconds(window))
                return true;
            Stop stop;
            if (!process.saidReady())
            {
                stop.cause =
                    unready(process, "closed its socket before it was ready and did not end");
                stop.neverReady = true;
            }
            else
            {
                stop.cause = "the compile process closed its socket and did not end";
            }
            fail(index, std::move(stop));
            return false;
        }
        const bool outside = WIFSIGNALED(status) && !IsCompilesOwnSignal(WTERMSIG(status));
        const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        Stop stop;
        stop.tryAgain = outside;
        if (!process.saidReady())
        {
            stop.cause = unready(process, "ended before it was ready: " +
                                              DescribeEnd(status, process.limits(), false));
        }
        else if (!process.requestSent())
        {
            // A kept process that ended between compiles is replaced.
            stop.gone = !runner.fresh;
            stop.cause = exitedWell ? "the compile process ended at its start"
                                    : DescribeEnd(status, process.limits());
        }
        else if (exitedWell)
        {
            stop.cause = process.inResult() ? "the compile process ended with its result cut short"
                                            : "the compile process ended during the compile";
        }
        else
        {
            stop.cause = DescribeEnd(status, process.limits());
        }
        fail(index, std::move(stop));
        return false;
    }

    static std::string unready(const CompileProcess& process, const std::string& what)
    {
        return "the compile program " + process.path() + " " + what;
    }

    // Polls the processes' sockets until the next look, and moves what
    // they are ready for.
    void exchange(Clock::time_point nextLook)
    {
        std::vector<pollfd>& entries = m_polled;
        std::vector<const CompileProcess*>& polled = m_polledProcesses;
        entries.clear();
        polled.clear();
        bool ending = false;
        for (const Runner& runner : m_runners)
        {
            ending = ending || runner.ending;
            if (runner.ending)
                continue;
            entries.push_back({runner.process->socket(), runner.process->events(), 0});
            polled.push_back(runner.process.get());
        }
        const auto untilLook = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextLook - Clock::now() + std::chrono::milliseconds(1));
        // A process that closed its socket is looked for every few
        // milliseconds: it ends in a moment.
        const auto longest = ending ? std::chrono::milliseconds(5) : ProcessWatch::kLookEvery;
        const int timeout =
            int(std::clamp<std::chrono::milliseconds>(untilLook, {}, longest).count());
        const int ready = poll(entries.data(), entries.size(), timeout);
        if (ready <= 0)
            return;
        // A runner may leave the race while the others are moved.
        for (std::size_t i = 0; i < entries.size() && !m_finish.has_value(); ++i)
        {
            if (entries[i].revents == 0)
                continue;
            const auto runner =
                std::find_if(m_runners.begin(), m_runners.end(),
                             [&](const Runner& each) { return each.process.get() == polled[i]; });
            if (runner != m_runners.end())
                move(std::size_t(runner - m_runners.begin()));
        }
    }

    // Moves what one process's socket is ready for.
    void move(std::size_t index)
    {
        Runner& runner = m_runners[index];
        CompileProcess& process = *runner.process;
        for (;;)
        {
            switch (process.step())
            {
                case CompileProcess::Event::None:
                    return;
                case CompileProcess::Event::SaidReady:
                    onReady(index);
                    if (m_finish.has_value())
                        return;
                    continue;
                case CompileProcess::Event::Result:
                    return win(index);
                case CompileProcess::Event::Closed:
                    runner.ending = true;
                    runner.endingSince = Clock::now();
                    return;
                case CompileProcess::Event::Garbage:
                    return fail(
                        index,
                        {unready(process, "answered with something other than its ready word")});
                case CompileProcess::Event::PastBound:
                    return fail(
                        index,
                        {"the compile process sent a malformed result (a result of " +
                         std::to_string(process.frameLength()) + " bytes, past its bound of " +
                         std::to_string(kLargestResultFrame) + ")"});
                case CompileProcess::Event::Failed:
                {
                    Stop stop;
                    stop.cause = process.saidReady()
                                     ? std::string("the compile process's socket failed: ") +
                                           std::strerror(errno)
                                     : "the socket of the compile program " + process.path() +
                                           " failed: " + std::strerror(errno);
                    stop.lost = true;
                    return fail(index, std::move(stop));
                }
            }
        }
    }

    // Looks at each process: one that stalled, or took its budget before it
    // was ready, leaves the race.
    void look(Clock::time_point now)
    {
        for (std::size_t i = 0; i < m_runners.size() && !m_finish.has_value();)
        {
            Runner& runner = m_runners[i];
            if (runner.ending)
            {
                ++i;
                continue;
            }
            const CompileProcess& process = *runner.process;
            const WatchVerdict verdict = runner.watch.see(LookAt(process.pid(), now - m_start));
            Stop stop;
            if (verdict == WatchVerdict::Stalled && !process.saidReady())
            {
                stop.cause = unready(process, "made no progress for " +
                                                  std::to_string(process.limits().readySeconds) +
                                                  " s before it was ready");
                stop.neverReady = true;
            }
            else if (verdict == WatchVerdict::Stalled)
            {
                stop.cause = "the compile made no progress for " +
                             std::to_string(process.limits().clockSeconds) + " s and was stopped";
                stop.tryAgain = true;
                stop.stalled = true;
            }
            else if (verdict == WatchVerdict::OverBudget)
            {
                stop.cause =
                    unready(process, "took " + std::to_string(process.limits().readySeconds) +
                                         " s of processor time and did not say it was ready");
                stop.neverReady = true;
            }
            else
            {
                ++i;
                continue;
            }
            fail(i, std::move(stop));
        }
    }

    bool held(const Runner& runner, Clock::time_point now) const
    {
        return runner.ending ? now - runner.endingSince >= ProcessWatch::kHeldLimit
                             : runner.watch.held();
    }

    // While a caller waits and every process the race has is held, one more.
    void addBesideHeld(Clock::time_point now)
    {
        const bool allHeld = !m_runners.empty() &&
                             std::all_of(m_runners.begin(), m_runners.end(),
                                         [&](const Runner& runner) { return held(runner, now); });
        if (m_held != nullptr)
            m_held->store(allHeld, std::memory_order_relaxed);
        if (!allHeld || !m_waited.load(std::memory_order_relaxed) ||
            m_runners.size() >= kMostProcessesAtOnce || m_given >= kMostProcessesForOneCompile ||
            m_tries.spent())
            return;
        add();
    }

    const CompileRequest* m_request;
    std::shared_ptr<const std::string> m_body;
    const std::atomic<bool>& m_waited;
    const char* m_between;
    std::atomic<bool>* m_held;
    const Clock::time_point m_start = Clock::now();
    std::vector<Runner> m_runners;
    Tries m_tries;
    std::size_t m_given = 0;
    bool m_hadProcess = false;
    // The sockets polled, and whose, kept from one poll to the next.
    std::vector<pollfd> m_polled;
    std::vector<const CompileProcess*> m_polledProcesses;
    std::optional<Finish> m_finish;
};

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

// A caller that waits for what it asked.
const std::atomic<bool> g_waited{true};

// Keeps a race's winner for the next compile, then its spares.
void Keep(Race::Finish& finish)
{
    Pool().give(std::move(finish.process));
    for (std::unique_ptr<CompileProcess>& spare : finish.spares)
        Pool().give(std::move(spare));
}

// A ready process from a race, or why none became ready.
bool AwaitReadyProcess(const std::atomic<bool>& waited, std::string& cause, bool& neverReady)
{
    Race::Finish finish = Race(nullptr, waited, ": ").run();
    if (finish.process == nullptr)
    {
        cause = std::move(finish.stop.cause);
        neverReady = finish.stop.neverReady;
        return false;
    }
    Keep(finish);
    return true;
}

}  // namespace

bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompiledProgram& program, std::string& listing)
{
    CompileFlags flags;
    flags.waited.store(true, std::memory_order_relaxed);
    return Compile(stage, source, entry, arguments, flags, program, listing);
}

bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompileFlags& flags, CompiledProgram& program, std::string& listing)
{
    listing.clear();
    program = CompiledProgram{};
    program.stage = stage;
    CompileRequest request;
    if (!RequestOf(stage, source, entry, arguments, request, listing))
        return false;
    Race::Finish finish = Race(&request, flags.waited, ":\ncgc: error: ", &flags.held).run();
    flags.held.store(false, std::memory_order_relaxed);
    if (finish.process != nullptr)
    {
        CompileResult result;
        if (DecodeResult(finish.body, stage, result))
        {
            Keep(finish);
            program = std::move(result.program);
            listing = std::move(result.listing);
            return result.compiled;
        }
        finish.process.reset();
        finish.stop.cause =
            "the compile process sent a malformed result (bytes that are no result)";
    }
    // The next compile finds a process started.
    if (finish.hadProcess)
        StartCompileProcess();
    listing += "cgc: error: " + finish.stop.cause + "\n";
    return false;
}

bool PrepareCompileProcess(bool waited)
{
    // Past the runtime's end, no compile needs one. Any failure is the next
    // compile's to meet and name.
    if (g_closing.load(std::memory_order_relaxed))
        return false;
    static const std::atomic<bool> s_notWaited{false};
    std::string cause;
    bool neverReady = false;
    return AwaitReadyProcess(waited ? g_waited : s_notWaited, cause, neverReady);
}

bool CheckCompileProcess(std::string& cause)
{
    // Only a compile program that fails on its own before it is ready tells
    // that it cannot be used; later compiles then fail at once, naming why.
    bool neverReady = false;
    if (AwaitReadyProcess(g_waited, cause, neverReady))
        return true;
    if (neverReady)
        Pool().setNeverReady(cause);
    return false;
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

void HangNextCompileOfForTests(const char* source)
{
    Pool().hangNextCompileOf(source);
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
