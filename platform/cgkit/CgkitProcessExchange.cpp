#include "platform/cgkit/CgkitProcessExchange.h"

#include "platform/cgkit/CgkitCompileNotes.h"
#include "platform/cgkit/CgkitCompilerExit.h"
#include "platform/cgkit/CgkitReaper.h"
#include "rendering/platform/GL/PlinthContextNeedGL.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

extern char** environ;

namespace Cgkit
{
namespace
{

// Set by SetCompilerProgram, which other files' static constructors call;
// empty: beside the executable.
std::mutex g_compilerPathMutex;
std::string& CompilerPathSetting()
{
    static std::string s_path;
    return s_path;
}

std::atomic<std::size_t> g_living{0};

// Failures for want of the system's resources, which pass as others end.
bool IsShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM ||
           error == ENOBUFS;
}

// A program started with SIGCHLD ignored (or told not to wait for its
// children) has its children reaped by the kernel and their ends lost:
// the runtime reads every end of its processes, so it sets the default
// back, once, before its first process.
void ReadChildrensEnds()
{
    static std::once_flag s_once;
    std::call_once(s_once,
                   []
                   {
                       struct sigaction action = {};
                       if (sigaction(SIGCHLD, nullptr, &action) != 0)
                           return;
                       if (action.sa_handler != SIG_IGN && (action.sa_flags & SA_NOCLDWAIT) == 0)
                           return;
                       if (action.sa_handler == SIG_IGN)
                           action.sa_handler = SIG_DFL;
                       action.sa_flags &= ~SA_NOCLDWAIT;
                       sigaction(SIGCHLD, &action, nullptr);
                   });
}

}  // namespace

std::string CompilerPath()
{
    {
        std::lock_guard lock(g_compilerPathMutex);
        if (!CompilerPathSetting().empty())
            return CompilerPathSetting();
    }
    // The executable's own path; without /proc, the one it was started by.
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string executable;
    if (length > 0)
        executable.assign(path, std::size_t(length));
    else if (const auto started = reinterpret_cast<const char*>(getauxval(AT_EXECFN)))
        executable = started;
    return executable.substr(0, executable.rfind('/') + 1) + kCompilerProgramName;
}

void SetCompilerPath(const char* path)
{
    std::lock_guard lock(g_compilerPathMutex);
    CompilerPathSetting() = path != nullptr ? path : "";
}

std::string LimitsText(const CompileLimits& limits)
{
    return "a compile may take " + std::to_string(limits.memoryMiB) + " MiB of memory and " +
           std::to_string(limits.processorSeconds) + " s of processor time";
}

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

std::string DescribeEnd(int status, const CompileLimits& limits, bool compiling)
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
            case kCompilerExitNoContext:
                return std::string(
                           "the compile process had no GL context that the game "
                           "draws with (it needs ") +
                       Plinth::PPlatform::kContextNeedGL + ")";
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
    // Only an exit or a signal is read (no WUNTRACED): never reached.
    return "the compile process ended in a way not told";
}

std::unique_ptr<CompileProcess> CompileProcess::Start(const CompileLimits& limits,
                                                      std::uint64_t setting, std::string& error,
                                                      bool& starved)
{
    starved = false;
    ReadChildrensEnds();
    // Those ended before, once gone, leave with each start.
    Reaped().reap();
    // One process at a time is the caller's start's own; one beside it is
    // started later, and done without where no room is left for it of what
    // the start left for later tasks (a compile waits for the processes it
    // has).
    ProcessRoom room;
    if (std::string cause; !room.take(cause))
    {
        starved = true;
        error = "no compile process could be started beside the others: " + cause;
        return nullptr;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    {
        starved = IsShortage(errno);
        error = std::string("no socket for a compile process: ") + std::strerror(errno);
        return nullptr;
    }
    ends[0] = AboveStandardStreams(ends[0]);
    ends[1] = AboveStandardStreams(ends[1]);
    if (ends[0] < 0 || ends[1] < 0)
    {
        starved = IsShortage(errno);
        error = std::string("no socket for a compile process: ") + std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return nullptr;
    }
    std::string path = CompilerPath();
    const std::string memory = "--memory-mib=" + std::to_string(limits.memoryMiB);
    const std::string processor = "--processor-seconds=" + std::to_string(limits.processorSeconds);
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
        error = "the compile program " + path + " could not be started: " + std::strerror(spawned);
        // For want of tasks, the limit that may lie behind it.
        if (const std::string limit = spawned == EAGAIN ? Plinth::DescribeTaskRefusal() : "";
            !limit.empty())
            error += ": " + limit;
        starved = IsShortage(spawned);
        return nullptr;
    }
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    // Without one (no descriptor left for it, an old kernel) an end is read
    // by a wait that does not hang, as before such descriptors.
    const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    return std::unique_ptr<CompileProcess>(
        new CompileProcess(pid, ends[0], pidfd >= 0 ? AboveStandardStreams(pidfd) : -1, limits,
                           setting, std::move(path), std::move(room)));
}

CompileProcess::CompileProcess(pid_t pid, int socket, int pidfd, const CompileLimits& limits,
                               std::uint64_t setting, std::string path, ProcessRoom room)
    : m_pid(pid),
      m_socket(socket),
      m_pidfd(pidfd),
      m_limits(limits),
      m_setting(setting),
      m_path(std::move(path)),
      m_room(std::move(room))
{
    g_living.fetch_add(1, std::memory_order_relaxed);
}

CompileProcess::~CompileProcess()
{
    close(m_socket);
    end();
    if (m_pidfd >= 0)
        close(m_pidfd);
    g_living.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t CompileProcess::Living()
{
    return g_living.load(std::memory_order_relaxed);
}

bool CompileProcess::requestSent() const
{
    return requested() && m_sent == kFrameHeaderBytes + m_out->size();
}

bool CompileProcess::isAlive() const
{
    pollfd entry = {m_socket, POLLIN, 0};
    return !m_saidReady || poll(&entry, 1, 0) == 0;
}

void CompileProcess::request(std::shared_ptr<const std::string> body)
{
    PutFrameLength(static_cast<std::uint32_t>(body->size()), m_outHeader);
    m_out = std::move(body);
    m_sent = 0;
}

short CompileProcess::events() const
{
    return requested() && !requestSent() ? POLLOUT : POLLIN;
}

CompileProcess::Event CompileProcess::step()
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

std::string CompileProcess::takeBody()
{
    std::string body = std::move(m_in);
    m_in.clear();
    m_got = 0;
    m_headerGot = 0;
    m_out.reset();
    m_sent = 0;
    return body;
}

std::uint32_t CompileProcess::frameLength() const
{
    return FrameLength(m_header);
}

CompileProcess::End CompileProcess::ended(int& status)
{
    if (m_pid == 0)
        return End::Running;
    // Gone before the wait below: a wait that finds nothing then means
    // that a tracer holds its end.
    pollfd entry = {m_pidfd, POLLIN, 0};
    const bool gone = m_pidfd >= 0 && poll(&entry, 1, 0) == 1;
    const pid_t waited = waitpid(m_pid, &status, WNOHANG);
    if (waited == m_pid)
    {
        m_pid = 0;
        m_room.release();
        return End::Read;
    }
    if (waited < 0)
    {
        // Not this program's child to read (reaped elsewhere): its end is
        // not known, and never taken for any particular one.
        m_pid = 0;
        m_room.release();
        return End::Unread;
    }
    if (gone)
    {
        // The reaper reaps it once the tracer lets go.
        end();
        return End::Unread;
    }
    return End::Running;
}

void CompileProcess::end()
{
    if (m_pid != 0)
    {
        Reaped().end(m_pid, std::move(m_room));
        m_pid = 0;
    }
}

CompileProcess::Event CompileProcess::receive(std::size_t bound)
{
    for (;;)
    {
        const bool inHeader = m_headerGot < kFrameHeaderBytes;
        if (!inHeader && m_got == m_in.size())
            return Event::Result;
        char* const into =
            inHeader ? reinterpret_cast<char*>(m_header) + m_headerGot : m_in.data() + m_got;
        const std::size_t wanted = inHeader ? kFrameHeaderBytes - m_headerGot : m_in.size() - m_got;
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

}  // namespace Cgkit
