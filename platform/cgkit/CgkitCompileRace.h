// The processes one compile, or one wait for a ready process, is given, and
// what became of them: the first to say it is ready, or to send the
// request's result, wins. The race polls its processes' sockets, looks at
// each ten times a second (CgkitProcessLook.h, judged by
// CgkitProcessWatch.h), and does what CgkitRaceDecision.h decides from what
// it saw: another process beside those held while a caller waits, another
// in place of one ended from outside or stalled, a wait for a process while
// the system has none to give, or the end with a part's cause. A race that
// goes on while the system has no process to give it (none at all, or none
// beside those it has, held) says so on standard error, once in the run.
//
// A process that closes its socket has ended its part: its end is read
// when the kernel tells it, at once when it is already told or a tracer
// holds it. One seen on its way out (or, without /proc, not yet gone by its
// end descriptor) is waited for until its end is told, however long its
// exit takes (a core written out, a thread held in the kernel): its end
// tells whose cause it was. Such a wait holds the race as a held process
// does: after kHeldLimit, a race a caller waits for is given another
// beside it. A process that closed its socket and lives on is ended. No
// clock decides any of it.
#pragma once

#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitProcessExchange.h"
#include "platform/cgkit/CgkitProcessWatch.h"
#include "platform/cgkit/CgkitRaceDecision.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

namespace Cgkit
{

// Why a process's part in a compile, or in a wait for a ready process,
// ended short of what was waited for.
struct Stop
{
    std::string cause;
    PartEnd end = PartEnd::OwnCause;
    // The compile program failed on its own account before it was ready
    // (it stalled, took its processor budget, or could not be seen for the
    // window), which the start's check concludes from.
    bool neverReady = false;
};

class Race
{
public:
    using Clock = std::chrono::steady_clock;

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

    // Without a request, waits for a ready process; checksStart: that wait
    // is the start's check, the one race that ends a process yet to say it
    // is ready for not being seen for its window. `between` joins the
    // causes of two tries in a listing. held (unless null) is kept set
    // while every process is held, and while the race waits for a process
    // it cannot have.
    Race(const CompileRequest* request, const std::atomic<bool>& waited, const char* between,
         std::atomic<bool>* held = nullptr, bool checksStart = false);

    Finish run();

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
    ProcessWatch watchFor(const CompileProcess& process) const;
    void add(bool startNew = true);
    void addAwaited(Clock::time_point now);
    void onReady(std::size_t index);
    void win(std::size_t index);
    void finish(Stop stop);
    void fail(std::size_t index, Stop stop);
    void lose(const Stop& stop, bool hadProcess);
    bool checkEnding(std::size_t index);
    Stop endOf(const Runner& runner, CompileProcess::End end, int status) const;
    static std::string unready(const CompileProcess& process, const std::string& what);
    void exchange(Clock::time_point nextLook);
    void move(std::size_t index);
    void look(Clock::time_point now);
    bool held(const Runner& runner, Clock::time_point now) const;
    void addBesideHeld(Clock::time_point now);

    const CompileRequest* m_request;
    std::shared_ptr<const std::string> m_body;
    const std::atomic<bool>& m_waited;
    const char* m_between;
    std::atomic<bool>* m_held;
    const bool m_checksStart;
    const Clock::time_point m_start = Clock::now();
    std::vector<Runner> m_runners;
    RaceCounts m_counts;
    // Tries that failed, for the listing.
    std::vector<FailedTry> m_failedTries;
    // No process could be had: another is asked for at each look, a new one
    // only once a compile process ended since, or after a while.
    static constexpr std::chrono::seconds kStartAgainAfter{2};
    bool m_awaiting = false;
    std::size_t m_livingWhenStarved = 0;
    Clock::time_point m_startAgainAt;
    bool m_hadProcess = false;
    // The sockets polled, and whose, kept from one poll to the next.
    std::vector<pollfd> m_polled;
    std::vector<const CompileProcess*> m_polledProcesses;
    std::optional<Finish> m_finish;
};

}  // namespace Cgkit
