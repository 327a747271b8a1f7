// The compile processes between compiles, and what the next ones start
// with: the limits and the compile program set, and whether the start's
// check found the compile program unusable. At most two are kept for the
// next compiles, ready or still starting (a race's winner, its spares, a
// process started ahead); the rest of a race's processes are ended. A kept
// process may end meanwhile: one seen ended is dropped when a process is
// taken, and one that ends unseen is found gone by the race that took it.
// Never destroyed: the runtime's threads may compile until the program
// exits, and each kept process ends by itself once the program's end closes
// its socket.
#pragma once

#include "platform/cgkit/CgkitCompileProcess.h"
#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitProcessExchange.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Cgkit
{

class ProcessPool
{
public:
    // A process kept, ready ones first, or a new one (fresh: true); null
    // with the cause when none could be had, starved telling whether the
    // system lacked resources for a new one. Without startNew, only a kept
    // one is taken (none: starved).
    std::unique_ptr<CompileProcess> take(bool& fresh, std::string& error, bool& starved,
                                         bool startNew = true);

    // Keeps a process for the next compile, unless two are kept already or
    // the limits or the compile program were set after it started: one
    // that a compile had while they were set is let go once it is given
    // back, even when the limits set are the same.
    void give(std::unique_ptr<CompileProcess> process);

    // Starts one to keep, unless one is kept. Past the runtime's end, no
    // compile needs one.
    void startOne();

    // At the runtime's end: compiles still running stop, and later ones
    // fail.
    void close() { m_closing.store(true); }
    bool closing() const { return m_closing.load(std::memory_order_relaxed); }

    // A compile program that the start's check found unusable is not
    // started again; compiles fail at once with the cause.
    void setNeverReady(const std::string& cause);

    // The kept processes are let go, and so is each one a compile has now
    // once it is given back; the next compile starts one anew, of the
    // compile program set then.
    void setLimits(const CompileLimits& limits);

    CompileLimits currentLimits();

    // What a test asks of the process that takes this request next.
    TestFault faultFor(const std::string& source);

    void abortCompilesOf(const char* source);

    void hangNextCompileOf(const char* source);

    // Processes started so far.
    std::size_t starts();

private:
    // One for the thread that compiles ahead, one for a thread that compiles
    // a program of its own meanwhile.
    static constexpr std::size_t kKept = 2;

    std::atomic<bool> m_closing{false};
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

// The runtime's one pool.
ProcessPool& Pool();

}  // namespace Cgkit
