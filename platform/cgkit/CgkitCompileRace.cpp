#include "platform/cgkit/CgkitCompileRace.h"

#include "platform/cgkit/CgkitCompilerExit.h"
#include "platform/cgkit/CgkitProcessLook.h"
#include "platform/cgkit/CgkitProcessPool.h"
#include "platform/cgkit/CgkitReaper.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Cgkit
{
namespace
{

// A compile that the system cannot give a process goes on waiting (for a
// process of another compile, or for those it has, held) and says so once
// in the run, on the program's standard error.
std::atomic<bool> g_toldStarved{false};

void TellStarvedOnce(const std::string& cause)
{
    if (!g_toldStarved.exchange(true))
        std::fprintf(stderr,
                     "cgkit: a compile waits for the compile processes the game has, as no "
                     "other can be had: %s\n",
                     cause.c_str());
}

}  // namespace

Race::Race(const CompileRequest* request, const std::atomic<bool>& waited, const char* between,
           std::atomic<bool>* held, bool checksStart)
    : m_request(request),
      m_waited(waited),
      m_between(between),
      m_held(held),
      m_checksStart(checksStart)
{
    m_counts.compiles = wantsResult();
}

Race::Finish Race::run()
{
    // Those ended before, once gone, leave with each compile, however soon
    // its result comes.
    Reaped().reap();
    add();
    Clock::time_point nextLook = m_start;
    while (!m_finish.has_value())
    {
        if (Pool().closing())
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
            if (m_awaiting && !m_finish.has_value())
                addAwaited(now);
        }
        if (!m_finish.has_value())
            addBesideHeld(now);
    }
    m_runners.clear();
    if (m_held != nullptr)
        m_held->store(false, std::memory_order_relaxed);
    return std::move(*m_finish);
}

// The watch of a process's start, or of a compile in it.
ProcessWatch Race::watchFor(const CompileProcess& process) const
{
    const CompileLimits& limits = process.limits();
    if (process.saidReady())
        return ProcessWatch(std::chrono::seconds(limits.clockSeconds));
    // A start that takes as much processor time as its window has on the
    // clock is past any start of the compile program's.
    const unsigned long long budget =
        std::max<unsigned long long>(1, limits.readySeconds * sysconf(_SC_CLK_TCK));
    return ProcessWatch(std::chrono::seconds(limits.readySeconds), budget);
}

// While the system cannot give the race a process, it takes one that another
// compile gives back, and tries a start of its own once a compile process
// has ended since (its descriptors and threads are free again), or every
// kStartAgainAfter: a start that failed may have started a process in vain.
void Race::addAwaited(Clock::time_point now)
{
    const bool start = CompileProcess::Living() < m_livingWhenStarved || now >= m_startAgainAt;
    m_awaiting = false;
    add(start);
}

// Gives the race one more process (a kept one, or, with startNew, a new one
// if none is kept), or tells it why none could be had.
void Race::add(bool startNew)
{
    bool fresh = false;
    bool starved = false;
    Stop stop;
    std::unique_ptr<CompileProcess> process = Pool().take(fresh, stop.cause, starved, startNew);
    if (process == nullptr && !startNew)
    {
        // Nothing given back yet: not a try.
        m_awaiting = true;
        return;
    }
    if (process == nullptr)
    {
        stop.end = starved ? PartEnd::Starved : PartEnd::Unhad;
        lose(stop, false);
        return;
    }
    ++m_counts.given;
    m_hadProcess = true;
    ProcessWatch watch = watchFor(*process);
    m_runners.push_back({std::move(process), fresh, watch, false, {}});
    // A kept process may be ready already.
    if (m_runners.back().process->saidReady())
        onReady(m_runners.size() - 1);
}

void Race::onReady(std::size_t index)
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

// The first to finish: the others are spares for later compiles when they
// were given nothing yet and are not held, else ended.
void Race::win(std::size_t index)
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
void Race::finish(Stop stop)
{
    m_runners.clear();
    Finish finish;
    finish.stop = std::move(stop);
    finish.hadProcess = m_hadProcess;
    m_finish = std::move(finish);
}

// A process that failed as stop says is gone from the race.
void Race::fail(std::size_t index, Stop stop)
{
    m_runners.erase(m_runners.begin() + std::ptrdiff_t(index));
    lose(stop, true);
}

void Race::lose(const Stop& stop, bool hadProcess)
{
    RaceCounts counts = m_counts;
    counts.running = m_runners.size();
    counts.othersInGame = CompileProcess::Living() > m_runners.size();
    const RaceMove move = AfterPartEnd(stop.end, counts);
    Count(stop.end, m_counts);
    // A try failed: an end counted toward the tries, or the end that ends
    // the race. A kept process found gone and replaced, a process not had
    // while the race goes on, and a wait for a process are none.
    if (move == RaceMove::End || stop.end == PartEnd::FromOutside || stop.end == PartEnd::Stalled)
        m_failedTries.push_back({stop.cause, hadProcess});
    // Starved, the race goes on with what it has, or waits for a process
    // of another compile: said once, whatever else holds it. A race that
    // ends names the cause itself.
    if (stop.end == PartEnd::Starved && move != RaceMove::End)
        TellStarvedOnce(stop.cause);
    switch (move)
    {
        case RaceMove::GoOn:
            return;
        case RaceMove::AddProcess:
            return add();
        case RaceMove::AwaitProcess:
            // The next look asks again.
            m_awaiting = true;
            m_livingWhenStarved = CompileProcess::Living();
            m_startAgainAt = Clock::now() + kStartAgainAfter;
            return;
        case RaceMove::End:
        {
            Stop last = stop;
            last.cause = AllTries(m_failedTries, m_between);
            return finish(std::move(last));
        }
    }
}

std::string Race::unready(const CompileProcess& process, const std::string& what)
{
    return "the compile program " + process.path() + " " + what;
}

// How a runner's part ended, from its end as read.
Stop Race::endOf(const Runner& runner, CompileProcess::End end, int status) const
{
    const CompileProcess& process = *runner.process;
    Stop stop;
    if (end == CompileProcess::End::Unread)
    {
        stop.end = PartEnd::FromOutside;
        stop.cause = "the compile process ended and its end was not this program's to read";
        if (!process.saidReady())
            stop.cause = unready(process, "ended before it was ready, its end not told");
        return stop;
    }
    const bool outside = WIFSIGNALED(status) && !IsCompilesOwnSignal(WTERMSIG(status));
    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    stop.end = outside ? PartEnd::FromOutside : PartEnd::OwnCause;
    // A process that found no thread to compile on lacked the system's
    // resources, as one that could not be started does.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCompilerExitNoThread)
        stop.end = PartEnd::Starved;
    if (!process.saidReady())
    {
        stop.cause = unready(
            process, "ended before it was ready: " + DescribeEnd(status, process.limits(), false));
    }
    else if (!process.requestSent())
    {
        // A kept process that ended between compiles is replaced.
        if (!runner.fresh)
            stop.end = PartEnd::Gone;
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
    return stop;
}

// A runner whose process closed its socket: its part is over. False when it
// is gone from the race.
bool Race::checkEnding(std::size_t index)
{
    Runner& runner = m_runners[index];
    if (!runner.ending)
        return true;
    CompileProcess& process = *runner.process;
    int status = 0;
    const CompileProcess::End end = process.ended(status);
    if (end != CompileProcess::End::Running)
    {
        fail(index, endOf(runner, end, status));
        return false;
    }
    // On its way out and nobody else's to hold: its end comes in a moment.
    // Without /proc, its end descriptor says when it has gone.
    const EndingLook look = LookAtEnding(process.pid());
    if ((look.seen && look.exiting && !look.traced) || (!look.seen && process.endDescriptor() >= 0))
        return true;
    // Held by a tracer, or alive with its socket closed: its part ends now,
    // as by a signal from outside, and the process is left to the reaper.
    Stop stop;
    stop.end = PartEnd::FromOutside;
    const char* what = look.traced ? "closed its socket while a tracer held it"
                                   : "closed its socket and did not end";
    stop.cause = process.saidReady() ? std::string("the compile process ") + what
                                     : unready(process, std::string(what) + " before it was ready");
    process.end();
    fail(index, std::move(stop));
    return false;
}

// Polls the processes' sockets until the next look, and moves what they are
// ready for.
void Race::exchange(Clock::time_point nextLook)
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
    const int timeout = int(std::clamp<std::chrono::milliseconds>(untilLook, {}, longest).count());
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
void Race::move(std::size_t index)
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
                    index, {unready(process, "answered with something other than its ready word")});
            case CompileProcess::Event::PastBound:
                return fail(index,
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
                stop.end = PartEnd::Unhad;
                return fail(index, std::move(stop));
            }
        }
    }
}

// Looks at each process: one that stalled, took its budget before it was
// ready, or, at the start's check, could not be seen for its start's whole
// window, leaves the race as CgkitRaceDecision.h's AfterLook says.
void Race::look(Clock::time_point now)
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
        const LookEnd lookEnd = AfterLook(verdict, process.saidReady(), m_checksStart);
        if (!lookEnd.ends)
        {
            ++i;
            continue;
        }
        const std::string window = std::to_string(process.limits().readySeconds) + " s";
        Stop stop;
        stop.end = lookEnd.end;
        stop.neverReady = lookEnd.neverReady;
        if (verdict == WatchVerdict::Stalled && !process.saidReady())
        {
            stop.cause =
                unready(process, "made no progress for " + window + " before it was ready");
        }
        else if (verdict == WatchVerdict::Stalled)
        {
            stop.cause = "the compile made no progress for " +
                         std::to_string(process.limits().clockSeconds) + " s and was stopped";
        }
        else if (verdict == WatchVerdict::OverBudget)
        {
            stop.cause = unready(
                process, "took " + window + " of processor time and did not say it was ready");
        }
        else
        {
            // Its progress cannot be told from a stall: the window decides
            // whether the compile program can be used at all.
            stop.cause = unready(process, "did not say it was ready within " + window +
                                              ", and its progress cannot be seen (/proc does "
                                              "not show this program's processes)");
        }
        fail(i, std::move(stop));
    }
}

bool Race::held(const Runner& runner, Clock::time_point now) const
{
    return runner.ending ? now - runner.endingSince >= ProcessWatch::kHeldLimit
                         : runner.watch.held();
}

// While a caller waits and every process the race has is held, one more.
void Race::addBesideHeld(Clock::time_point now)
{
    const bool allHeld =
        !m_runners.empty() && std::all_of(m_runners.begin(), m_runners.end(),
                                          [&](const Runner& runner) { return held(runner, now); });
    if (m_held != nullptr)
        m_held->store(allHeld || m_awaiting, std::memory_order_relaxed);
    RaceCounts counts = m_counts;
    counts.running = m_runners.size();
    if (AddBesideHeld(allHeld, m_waited.load(std::memory_order_relaxed), counts))
        add();
}

}  // namespace Cgkit
