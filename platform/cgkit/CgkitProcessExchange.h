// One process of the compile program, and the exchange under way with it:
// its ready word, then one request and one result at a time, each a frame
// (CgkitCompileProtocol.h) on a socket that is the process's standard
// input. Every call returns at once; the race (CgkitCompileRace.h) polls
// the socket for events() and calls step() when it is ready. How a process
// that ended did is read here, and only as the kernel tells it: the runtime
// sets SIGCHLD back to its default before its first process, so that an
// inherited disposition cannot hide its children's ends.
#pragma once

#include "platform/cgkit/CgkitCompileProcess.h"
#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitReaper.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Cgkit
{

// The compile program the processes run: the one set, else the one beside
// this program's executable.
std::string CompilerPath();
void SetCompilerPath(const char* path);

// What the limits let a compile take, for a listing.
std::string LimitsText(const CompileLimits& limits);

// Signals a compile brings on itself: a crash, an abort, its processor time
// used up. Any other (SIGKILL from a user or the kernel's out-of-memory
// killer, SIGTERM, SIGINT, SIGHUP) came from outside the compile.
bool IsCompilesOwnSignal(int signal);

// Why a compile process that ended did, for the listing; the limits that
// may explain it are named when it ended during a compile.
std::string DescribeEnd(int status, const CompileLimits& limits, bool compiling = true);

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

    // How it ended, as far as this program can read it.
    enum class End
    {
        Running,  // not ended yet
        Read,     // ended; status holds how
        Unread,   // ended, but its end went elsewhere (a tracer holds it)
    };

    // setting: the count of the pool's settings made before the start. Null
    // with the cause when it could not be started; starved then tells
    // whether the system lacked resources for it (a descriptor, a process,
    // memory) rather than the compile program failing.
    static std::unique_ptr<CompileProcess> Start(const CompileLimits& limits, std::uint64_t setting,
                                                 std::string& error, bool& starved);

    // A process not yet ended is killed and left to the reaper.
    ~CompileProcess();

    CompileProcess(const CompileProcess&) = delete;
    CompileProcess& operator=(const CompileProcess&) = delete;

    const CompileLimits& limits() const { return m_limits; }
    std::uint64_t setting() const { return m_setting; }
    const std::string& path() const { return m_path; }
    pid_t pid() const { return m_pid; }
    int socket() const { return m_socket; }
    // A descriptor that polls readable once the process has ended, -1
    // without one (a kernel that lacks it, or no descriptor left).
    int endDescriptor() const { return m_pidfd; }
    bool saidReady() const { return m_saidReady; }
    // Given a request, and the whole of it sent.
    bool requested() const { return m_out != nullptr; }
    bool requestSent() const;
    // Some of the result came.
    bool inResult() const { return requestSent() && m_headerGot > 0; }

    // A process between compiles writes nothing once it said it is ready:
    // a socket that reads as ready or closed belongs to a process that
    // ended. One yet to say so is told by waiting for its word.
    bool isAlive() const;

    // Starts sending a request's frame, whose body the processes of one
    // compile share; the process must have said it is ready.
    void request(std::shared_ptr<const std::string> body);

    short events() const;

    // Moves what the socket takes or holds now.
    Event step();

    // The frame that came whole: its body, and the process ready for the
    // next request.
    std::string takeBody();

    // The length in the frame's header, once it came.
    std::uint32_t frameLength() const;

    // Whether it has ended, and how; never waits. Once Read, the process is
    // gone; once Unread, it is left to the reaper.
    End ended(int& status);

    // Kills it with its group and leaves it to the reaper.
    void end();

    // Compile processes that exist now, of every compile.
    static std::size_t Living();

private:
    CompileProcess(pid_t pid, int socket, int pidfd, const CompileLimits& limits,
                   std::uint64_t setting, std::string path, ProcessRoom room);

    Event receive(std::size_t bound);

    pid_t m_pid;
    int m_socket;
    int m_pidfd;
    CompileLimits m_limits;
    std::uint64_t m_setting;
    std::string m_path;
    // Held until it is reaped, here or by the reaper.
    ProcessRoom m_room;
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

}  // namespace Cgkit
