// Whether a compile process makes progress, judged from looks at it alone:
// what each look saw (its processor time, whether a thread of it was
// stopped, whether one ran, waited to run or waited on the disk, or that it
// could not be seen at all) and when, on the watcher's clock. No clock is
// read and no process is looked at here: the caller looks
// (CgkitProcessLook.h reads /proc) and passes what it saw, so that the
// verdicts are a function of the looks, tested as a table.
//
// Progress is processor time taken, and only that decides:
// - A process that took none for kHeldLimit, none of its threads waiting to
//   run, is held, whatever holds it (a stop, a debugger, a deadlock, a full
//   pipe, a frozen group): a compile that a caller waits for is then sent to
//   another process as well, and the first result taken. A held process is
//   never ended for being held; it goes on as soon as it runs. One that
//   waits to run is not held: the machine's load would hold another alike.
// - A process that took none for the whole window while no thread of it was
//   stopped, ran, waited to run or waited on the disk has stalled on its
//   own: it is ended, and its compile charged for it (tried once more).
//   A thread stopped (by a signal, or by a tracer, which stops only the
//   threads it attaches to) holds the others that wait on it: any one
//   stopped makes the process stopped, never stalled.
// - A process that cannot be seen (no /proc, or one that shows another
//   pid namespace's processes) shows no progress: it is held after
//   kHeldLimit like any other, never stalled, and unseen for the whole
//   window, which only the start's check ends a process yet to say it is
//   ready for.
// - Before its ready word a process may take at most a budget of processor
//   time.
// Time the watcher did not see (its own looks late, the game itself stopped
// or starved) counts for at most kLongestCountedGap of either spell, so that
// a watcher held for a minute does not find a process held or stalled for
// that minute.
#pragma once

#include <chrono>

namespace Cgkit
{

struct ProcessLook
{
    // When the look was made, on the watcher's clock.
    std::chrono::nanoseconds at{};
    // False once the process has ended (its socket tells the rest).
    bool exists = true;
    // False when nothing of it could be seen: the rest is unknown.
    bool seen = true;
    // Its user and system time, in the scheduler's ticks.
    unsigned long long ticks = 0;
    // A thread stopped: by a signal (T) or by a tracer (t).
    bool stopped = false;
    // A thread runs or waits to (R).
    bool runnable = false;
    // A thread waits on the disk (D), or a frozen group holds it there.
    bool onDisk = false;
};

enum class WatchVerdict
{
    Progressing,
    Held,        // no processor time for kHeldLimit, not waiting to run
    Stalled,     // no progress of its own for the window
    OverBudget,  // its budget of processor time taken
    Unseen,      // not seen for the window: whether it progresses is unknown
};

class ProcessWatch
{
public:
    static constexpr std::chrono::milliseconds kLookEvery{100};
    static constexpr std::chrono::milliseconds kHeldLimit{1000};
    static constexpr std::chrono::milliseconds kLongestCountedGap{2 * kLookEvery};

    // budgetTicks 0: no budget.
    explicit ProcessWatch(std::chrono::nanoseconds window, unsigned long long budgetTicks = 0)
        : m_window(window), m_budgetTicks(budgetTicks)
    {
    }

    WatchVerdict see(const ProcessLook& look);

    // Whether the last look found it held (or stalled).
    bool held() const { return m_sinceRan >= kHeldLimit; }

private:
    std::chrono::nanoseconds m_window;
    unsigned long long m_budgetTicks;
    bool m_first = true;
    // Whether a look has seen it yet.
    bool m_sight = false;
    std::chrono::nanoseconds m_lastAt{};
    unsigned long long m_startTicks = 0;
    unsigned long long m_ticks = 0;
    // Time seen since it last took processor time or waited to, and since
    // it last did anything but sleep on its own.
    std::chrono::nanoseconds m_sinceRan{};
    std::chrono::nanoseconds m_asleepOnItsOwn{};
    // Time seen since it was last seen at all.
    std::chrono::nanoseconds m_unseen{};
};

}  // namespace Cgkit
