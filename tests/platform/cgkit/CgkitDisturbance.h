// Disturbances of the compile processes from outside, at moments drawn from a
// seed: a process stopped and resumed (a debugger, a terminal's stop), left
// stopped, killed (the out-of-memory killer, a user) or starved (a machine
// loaded many times over), picked as the first or the second one started or
// whichever is in the phase, before it says it is ready, mid-compile or
// between compiles; every process stopped and continued in turn for seconds
// at a time (a job control script, a frozen group thawed now and then); or
// the next compile hung in its process, asleep with no processor time (a
// deadlock in the driver, a write into a full pipe). A Disturber carries a
// seed's plan out on a thread of its own, watching the processes through
// /proc, and ends it within a bounded time: every process it stopped is
// continued then, at its destruction, at the test program's exit or
// sanitizer report, and before its watchdog ends a test that hangs; a hang
// no compile took is cleared then too.
#pragma once

#include "tests/platform/cgkit/CgkitCompileProcesses.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace CgkitTest
{

enum class DisturbedProcess
{
    First,   // the first started since the disturbance began
    Second,  // the second
    Any,     // whichever is in the phase at the moment, the newest first
};

enum class DisturbedPhase
{
    BeforeReady,      // as soon as it appears, before it says it is ready
    MidCompile,       // while a compile's processor time grows in it
    BetweenCompiles,  // while it waits for a request
};

enum class DisturbanceAction
{
    Pause,   // SIGSTOP, SIGCONT after the span
    Hold,    // SIGSTOP, left until the disturbance ends (the span at least)
    Kill,    // SIGKILL
    Starve,  // stopped three quarters of every 100 ms, for the span
    // From the moment the picked process is in its phase, every compile
    // process alive (new ones too) stopped for stopFor and continued for
    // runFor, in turn, for the span.
    Cycle,
    // At the moment, the next compile sent to any process hangs it, until
    // the runtime ends that process; the disturbance lasts until then (the
    // process and phase are any and mid-compile).
    Hang,
};

struct Disturbance
{
    DisturbedProcess process;
    DisturbedPhase phase;
    DisturbanceAction action;
    // The earliest moment, from the disturbance's start; later when the one
    // before it in the plan takes longer.
    std::chrono::milliseconds at;
    std::chrono::milliseconds span;
    // A cycle's stops and runs.
    std::chrono::milliseconds stopFor{};
    std::chrono::milliseconds runFor{};
};

// A disturbance whose moment has not come this long after the start is let
// go (a loaded machine's process takes seconds to start, and its compiles
// several times their processor time); by the longest, every process is
// running again.
inline constexpr std::chrono::milliseconds kLastDisturbanceStart{20000};
inline constexpr std::chrono::milliseconds kLongestDisturbance{35000};
// A process first seen this recently has just appeared.
inline constexpr std::chrono::milliseconds kJustAppeared{250};

inline std::string Describe(const Disturbance& disturbance)
{
    static constexpr const char* kProcesses[] = {
        "the first compile process", "the second compile process", "any compile process"};
    static constexpr const char* kPhases[] = {"before its ready word", "mid-compile",
                                              "between compiles"};
    if (disturbance.action == DisturbanceAction::Hang)
        return "from " + Seconds(disturbance.at) +
               ": the next compile sent to any compile process hangs it, asleep with no "
               "processor time, until the runtime ends it";
    std::string text = std::string(kProcesses[int(disturbance.process)]) + ", " +
                       kPhases[int(disturbance.phase)] + ", from " + Seconds(disturbance.at) + ": ";
    switch (disturbance.action)
    {
        case DisturbanceAction::Pause:
            return text + "stopped, continued after " + Seconds(disturbance.span);
        case DisturbanceAction::Hold:
            return text + "stopped until the disturbance ends (" + Seconds(disturbance.span) +
                   " at least)";
        case DisturbanceAction::Kill:
            return text + "killed";
        case DisturbanceAction::Starve:
            return text + "starved to a quarter for " + Seconds(disturbance.span);
        case DisturbanceAction::Cycle:
            return text + "every compile process, new ones too, stopped " +
                   Seconds(disturbance.stopFor) + " and continued " + Seconds(disturbance.runFor) +
                   " in turn, for " + Seconds(disturbance.span);
        case DisturbanceAction::Hang:
            break;
    }
    return text;
}

// A seed's plan: one to three disturbances, carried out in turn, at most one
// of them a hang: a second could hang the same compile again in a new
// process, and a compile that stalls twice is refused by design. Drawn from
// the generator's own words (std::mt19937's are the same everywhere), so
// that a seed names the same plan on every machine.
inline std::vector<Disturbance> DrawDisturbances(std::uint32_t seed)
{
    std::mt19937 generator(seed);
    const auto draw = [&](std::uint32_t count) { return std::uint32_t(generator() % count); };
    std::vector<Disturbance> plan(1 + draw(3));
    bool hangDrawn = false;
    for (Disturbance& disturbance : plan)
    {
        disturbance.process = DisturbedProcess(draw(3));
        disturbance.phase = DisturbedPhase(draw(3));
        // Hang is the last action: left out once drawn.
        disturbance.action = DisturbanceAction(draw(hangDrawn ? 5 : 6));
        if (disturbance.action == DisturbanceAction::Hang)
        {
            hangDrawn = true;
            disturbance.process = DisturbedProcess::Any;
            disturbance.phase = DisturbedPhase::MidCompile;
        }
        // Before its ready word is as soon as a process appears.
        disturbance.at = std::chrono::milliseconds(
            disturbance.phase == DisturbedPhase::BeforeReady ? 0 : draw(3000));
        switch (disturbance.action)
        {
            case DisturbanceAction::Pause:
                disturbance.span = std::chrono::milliseconds(200 + draw(9800));
                break;
            case DisturbanceAction::Hold:
                disturbance.span = std::chrono::milliseconds(1000 + draw(9000));
                break;
            case DisturbanceAction::Kill:
                disturbance.span = {};
                break;
            case DisturbanceAction::Starve:
                disturbance.span = std::chrono::milliseconds(1000 + draw(7000));
                break;
            case DisturbanceAction::Cycle:
                // Stops past the runtime's second for a held process, runs
                // from a fraction of a compile to a few.
                disturbance.span = std::chrono::milliseconds(4000 + draw(8000));
                disturbance.stopFor = std::chrono::milliseconds(1000 + draw(2000));
                disturbance.runFor = std::chrono::milliseconds(500 + draw(2500));
                break;
            case DisturbanceAction::Hang:
                disturbance.span = {};
                break;
        }
    }
    return plan;
}

inline std::string DescribePlan(std::uint32_t seed, const std::vector<Disturbance>& plan)
{
    std::string text = "disturbance seed " + std::to_string(seed) +
                       " (PLINTH_DISTURBANCE_SEEDS=" + std::to_string(seed) + " runs it again):";
    for (std::size_t i = 0; i < plan.size(); ++i)
        text += "\n  " + std::to_string(i + 1) + ". " + Describe(plan[i]);
    return text;
}

// The processes a disturber has stopped, continued at the test program's
// exit however it exits (a failed check, a sanitizer's report, a watchdog),
// so that none is left stopped behind it.
inline std::array<std::atomic<pid_t>, 32>& StoppedProcesses()
{
    static std::array<std::atomic<pid_t>, 32> s_stopped{};
    return s_stopped;
}

inline void ContinueStoppedProcesses()
{
    for (std::atomic<pid_t>& pid : StoppedProcesses())
    {
        const pid_t stopped = pid.exchange(0);
        if (stopped > 0)
            kill(stopped, SIGCONT);
    }
}

class Disturber
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts carrying the plan out. Past the watchdog's time the stopped
    // processes are continued and the test program ends, failed, with the
    // plan and what was done.
    Disturber(std::string described, std::vector<Disturbance> plan,
              std::chrono::milliseconds watchdog)
        : m_described(std::move(described)),
          m_plan(std::move(plan)),
          m_start(Clock::now()),
          m_watchdog(m_start + watchdog)
    {
        static const bool s_registered = []
        {
            std::atexit(ContinueStoppedProcesses);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
            __sanitizer_set_death_callback(ContinueStoppedProcesses);
#endif
            return true;
        }();
        (void)s_registered;
        // Processes of before the disturbance are not its.
        for (const pid_t pid : CompileProcesses())
            m_processes[pid].index = 0;
        m_thread = std::thread([this] { run(); });
    }

    ~Disturber()
    {
        m_finishing.store(true);
        m_thread.join();
    }

    Disturber(const Disturber&) = delete;
    Disturber& operator=(const Disturber&) = delete;

    // Whether every disturbance of the plan is done or let go and every
    // process it stopped is running again.
    bool ended() const
    {
        return m_ended.load();
    }
    // When it ended, from its start; the longest disturbance while it lasts.
    Clock::duration endedAfter() const
    {
        std::lock_guard lock(m_mutex);
        return m_ended.load() ? m_endedAt - m_start : kLongestDisturbance;
    }

    // The test's programs are all compiled: a disturbance still waiting for
    // a process to start or to compile is let go.
    void workDone()
    {
        m_workDone.store(true);
    }

    // What was done, and when.
    std::string log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

private:
    struct Process
    {
        int index = 0;  // 1 for the first started since the start; 0: not its
        Clock::time_point appeared;
        bool alive = true;
        bool seenReady = false;
        bool waiting = false;
        bool compiling = false;
        bool stopped = false;  // by this disturber
        bool hung = false;     // it took the hang
        unsigned long long idleTicks = 0;
        std::string firstLimit;
    };

    void note(const std::string& what)
    {
        std::lock_guard lock(m_mutex);
        m_log += "\n  " + Seconds(Clock::now() - m_start) + ": " + what;
    }

    std::string name(pid_t pid) const
    {
        const Process& process = m_processes.at(pid);
        return "compile process " + std::to_string(process.index) + " (pid " + std::to_string(pid) +
               ")";
    }

    void observe()
    {
        const std::vector<pid_t> pids = CompileProcesses();
        for (auto& [pid, process] : m_processes)
        {
            const bool alive = std::find(pids.begin(), pids.end(), pid) != pids.end();
            if (process.hung && process.alive && !alive)
                note(name(pid) + ", hung, was ended");
            process.alive = alive;
        }
        for (const pid_t pid : pids)
        {
            if (m_processes.count(pid) == 0)
            {
                Process& process = m_processes[pid];
                process.index = ++m_started;
                process.appeared = Clock::now();
                process.firstLimit = ProcessorTimeLimit(pid);
                note(name(pid) + " appeared");
            }
            Process& process = m_processes[pid];
            // A process that took the hang sleeps in pause from the moment
            // it read the request.
            if (process.index != 0 && m_hangSet && m_hungProcess == 0 && SleepsInPause(pid))
            {
                process.hung = true;
                m_hungProcess = pid;
                note(name(pid) + " took the hang: asleep with no processor time, mid-compile");
            }
            if (process.index == 0 || process.stopped)
                continue;
            process.waiting = WaitsForRequest(pid);
            const unsigned long long ticks = ProcessorTicks(pid);
            // Waiting for a request, or past its first: ready.
            if (!process.seenReady &&
                (process.waiting || ProcessorTimeLimit(pid) != process.firstLimit))
            {
                note(name(pid) + (process.waiting ? " waits for a request" : " took a request"));
                process.seenReady = true;
            }
            if (process.waiting)
                process.idleTicks = ticks;
            process.compiling = process.seenReady && !process.waiting && ticks > process.idleTicks;
        }
    }

    bool inPhase(const Process& process, DisturbedPhase phase) const
    {
        switch (phase)
        {
            case DisturbedPhase::BeforeReady:
                return !process.seenReady && Clock::now() - process.appeared < kJustAppeared;
            case DisturbedPhase::MidCompile:
                return process.compiling;
            case DisturbedPhase::BetweenCompiles:
                return process.waiting;
        }
        return false;
    }

    // The first or the second process has started and ended.
    bool gone(DisturbedProcess which) const
    {
        const int index = which == DisturbedProcess::First ? 1 : 2;
        return which != DisturbedProcess::Any &&
               std::any_of(m_processes.begin(), m_processes.end(),
                           [&](const auto& entry)
                           { return entry.second.index == index && !entry.second.alive; });
    }

    bool anyAlive() const
    {
        return std::any_of(m_processes.begin(), m_processes.end(),
                           [](const auto& entry)
                           { return entry.second.index != 0 && entry.second.alive; });
    }

    // The process the disturbance picks now, or 0.
    pid_t pick(const Disturbance& disturbance) const
    {
        pid_t picked = 0;
        for (const auto& [pid, process] : m_processes)
        {
            const bool stopAgain = process.stopped && disturbance.action != DisturbanceAction::Kill;
            if (process.index == 0 || !process.alive || stopAgain ||
                !inPhase(process, disturbance.phase))
                continue;
            const bool wanted =
                disturbance.process == DisturbedProcess::Any ||
                process.index == (disturbance.process == DisturbedProcess::First ? 1 : 2);
            if (wanted && (picked == 0 || process.index > m_processes.at(picked).index))
                picked = pid;
        }
        return picked;
    }

    void stop(pid_t pid)
    {
        kill(pid, SIGSTOP);
        m_processes[pid].stopped = true;
        for (std::atomic<pid_t>& slot : StoppedProcesses())
        {
            pid_t empty = 0;
            if (slot.compare_exchange_strong(empty, pid))
                break;
        }
    }

    void resume(pid_t pid)
    {
        kill(pid, SIGCONT);
        m_processes[pid].stopped = false;
        for (std::atomic<pid_t>& slot : StoppedProcesses())
        {
            pid_t stopped = pid;
            if (slot.compare_exchange_strong(stopped, 0))
                break;
        }
    }

    // Every process stopped is continued.
    void resumeAll()
    {
        for (auto& [pid, process] : m_processes)
        {
            if (process.stopped)
            {
                resume(pid);
                note(name(pid) + " continued");
            }
        }
    }

    // One step of the disturbance under way: its moment waited for, or its
    // action carried on.
    void step()
    {
        const Clock::time_point now = Clock::now();
        if (m_next == m_plan.size())
        {
            if (now >= m_holdUntil && (m_hungProcess == 0 || !m_processes.at(m_hungProcess).alive))
                end();
            return;
        }
        const Disturbance& disturbance = m_plan[m_next];
        if (!m_acting)
        {
            if (now - m_start < disturbance.at)
                return;
            // Past the last moment, or once it cannot come: the process it
            // names has ended, or the test's compiles are done and it waits
            // for a start or a compile, or for an idle process and none is.
            const bool needsWork = disturbance.phase != DisturbedPhase::BetweenCompiles;
            const char* why = now - m_start > kLastDisturbanceStart ? "its moment did not come"
                              : gone(disturbance.process)           ? "its process ended"
                              : m_workDone.load() && (needsWork || !anyAlive())
                                  ? "the compiles are done"
                                  : nullptr;
            if (why != nullptr)
            {
                note(std::string("let go, ") + why + ": " + Describe(disturbance));
                ++m_next;
                return;
            }
            if (disturbance.action == DisturbanceAction::Hang)
            {
                Cgkit::HangNextCompileOfForTests("");
                m_hangSet = true;
                m_acting = true;
                m_actionStart = now;
                note("the next compile sent to a compile process hangs it");
                return;
            }
            m_target = pick(disturbance);
            if (m_target == 0)
                return;
            m_acting = true;
            m_actionStart = now;
            const std::string what =
                name(m_target) +
                (m_processes[m_target].seenReady ? " (seen ready)" : " (not seen ready)");
            switch (disturbance.action)
            {
                case DisturbanceAction::Pause:
                    stop(m_target);
                    note(what + " stopped, for " + Seconds(disturbance.span));
                    return;
                case DisturbanceAction::Hold:
                    stop(m_target);
                    m_holdUntil = std::max(m_holdUntil, now + disturbance.span);
                    note(what + " stopped, until the disturbance ends");
                    return finish();
                case DisturbanceAction::Kill:
                    kill(m_target, SIGKILL);
                    note(what + " killed");
                    return finish();
                case DisturbanceAction::Starve:
                    note(what + " starved, for " + Seconds(disturbance.span));
                    return;
                case DisturbanceAction::Cycle:
                    note(what + " in its phase: the cycles start, for " +
                         Seconds(disturbance.span));
                    return;
                case DisturbanceAction::Hang:
                    return;
            }
        }
        const Clock::duration into = now - m_actionStart;
        const bool over =
            into >= disturbance.span || (m_target != 0 && !m_processes.at(m_target).alive);
        switch (disturbance.action)
        {
            case DisturbanceAction::Pause:
                if (over)
                {
                    resume(m_target);
                    note(name(m_target) + " continued");
                    finish();
                }
                return;
            case DisturbanceAction::Starve:
            {
                // Running for the first quarter of each 100 ms.
                const bool running =
                    into % std::chrono::milliseconds(100) < std::chrono::milliseconds(25);
                if (over || running)
                {
                    if (m_processes[m_target].stopped)
                        resume(m_target);
                }
                else if (!m_processes[m_target].stopped)
                {
                    stop(m_target);
                }
                if (over)
                {
                    note(name(m_target) + " no longer starved");
                    finish();
                }
                return;
            }
            case DisturbanceAction::Cycle:
                return cycle(disturbance, into);
            case DisturbanceAction::Hang:
                // Done once a process took it (the disturbance ends once
                // the runtime has ended that process), or once no compile
                // is left to take it; cleared when the disturbance ends.
                if (m_hungProcess != 0)
                    return finish();
                // A compile sent late (a retry, a process beside a held
                // one) may still take it: it waits past the last moment.
                if (m_workDone.load())
                {
                    note("no compile took the hang: the compiles are done");
                    return finish();
                }
                return;
            case DisturbanceAction::Hold:
            case DisturbanceAction::Kill:
                return;
        }
    }

    // The cycles, from their start: in each, every process of the
    // disturbance's that runs is stopped for the stop's part (one that
    // appears then too), and those are continued for the run's part. A
    // process held or paused otherwise is left as it is.
    void cycle(const Disturbance& disturbance, Clock::duration into)
    {
        const Clock::duration period = disturbance.stopFor + disturbance.runFor;
        const std::int64_t number = into / period;
        const bool stopping = into < disturbance.span && into % period < disturbance.stopFor;
        if (stopping)
        {
            std::string stopped;
            for (auto& [pid, process] : m_processes)
            {
                if (process.index == 0 || !process.alive || process.stopped)
                    continue;
                stop(pid);
                m_cycled.push_back(pid);
                stopped += (stopped.empty() ? "" : ", ") + name(pid);
            }
            if (!stopped.empty())
                note("cycle " + std::to_string(number + 1) + ": stopped " + stopped);
        }
        else if (!m_cycled.empty())
        {
            for (const pid_t pid : m_cycled)
                resume(pid);
            m_cycled.clear();
            note("cycle " + std::to_string(number + 1) + ": continued");
        }
        if (into >= disturbance.span)
        {
            note("the cycles are over");
            finish();
        }
    }

    void finish()
    {
        m_acting = false;
        m_target = 0;
        ++m_next;
    }

    void end()
    {
        resumeAll();
        // A hang no compile took would hang a later compile, of this case or
        // the next.
        if (m_hangSet)
        {
            Cgkit::HangNextCompileOfForTests(nullptr);
            if (m_hungProcess == 0)
                note("the hang was cleared, taken by no compile");
        }
        std::lock_guard lock(m_mutex);
        m_endedAt = Clock::now();
        m_log += "\n  " + Seconds(m_endedAt - m_start) + ": the disturbance ended";
        m_ended.store(true);
    }

    void run()
    {
        while (!m_ended.load())
        {
            observe();
            step();
            if (m_finishing.load() || Clock::now() - m_start >= kLongestDisturbance)
            {
                if (!m_ended.load())
                    end();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A watchdog until the test is done with it.
        while (!m_finishing.load())
        {
            if (Clock::now() > m_watchdog)
            {
                ContinueStoppedProcesses();
                std::fprintf(stderr, "FAILED: the disturbed case did not end in its time\n%s%s\n",
                             m_described.c_str(), log().c_str());
                std::fflush(stderr);
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    const std::string m_described;
    const std::vector<Disturbance> m_plan;
    const Clock::time_point m_start;
    const Clock::time_point m_watchdog;
    // The disturber's thread's own.
    std::map<pid_t, Process> m_processes;
    int m_started = 0;
    std::size_t m_next = 0;
    // The disturbance m_next is under way; its process, for those that
    // pick one.
    bool m_acting = false;
    pid_t m_target = 0;
    // Stopped for a cycle's stop.
    std::vector<pid_t> m_cycled;
    bool m_hangSet = false;
    pid_t m_hungProcess = 0;
    Clock::time_point m_actionStart;
    Clock::time_point m_holdUntil;

    mutable std::mutex m_mutex;
    std::string m_log;
    Clock::time_point m_endedAt;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_finishing{false};
    std::atomic<bool> m_workDone{false};
    std::thread m_thread;
};

}  // namespace CgkitTest
