// The watch's verdicts from looks alone: a process's life drawn as spells of
// what a look every 100 ms would see (running, stopped, traced, waiting for
// the processor or the disk, asleep, out of sight, or not looked at while
// the watcher was held), and the moments the watch first finds it held,
// stalled and unseen for the window.
#include "platform/cgkit/CgkitProcessWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace
{

using Cgkit::ProcessLook;
using Cgkit::ProcessWatch;
using Cgkit::WatchVerdict;
using std::chrono::milliseconds;

enum class Doing
{
    Running,     // takes processor time between looks
    Stopped,     // every thread stopped by a signal
    Traced,      // every thread stopped by a tracer
    OneTraced,   // one thread stopped by a tracer, the others asleep on it
    Runnable,    // waits for the processor, which it does not get
    DiskSleep,   // waits on the disk
    Asleep,      // sleeps on its own (a lock, a pipe, a deadlock)
    Unseen,      // the watcher makes no look (it was stopped or starved)
    OutOfSight,  // looked for, not seen (no /proc, another pid namespace's)
};

struct Spell
{
    Doing doing;
    milliseconds length;
};

// Stops and runs in turn, count times.
std::vector<Spell> Cycles(milliseconds stopped, milliseconds running, int count)
{
    std::vector<Spell> spells;
    for (int i = 0; i < count; ++i)
    {
        spells.push_back({Doing::Stopped, stopped});
        spells.push_back({Doing::Running, running});
    }
    return spells;
}

struct Seen
{
    std::optional<milliseconds> firstHeld;
    std::optional<milliseconds> firstStalled;
    std::optional<milliseconds> overBudget;
    std::optional<milliseconds> firstUnseen;
    bool heldAtTheEnd = false;
};

// Looks every 100 ms through the spells, from 0 to their end, but for the
// spells the watcher did not see; a running process takes a tick for each
// 10 ms it ran, as the scheduler counts.
Seen Watch(const std::vector<Spell>& spells, milliseconds window, unsigned long long budget = 0)
{
    milliseconds total{};
    for (const Spell& spell : spells)
        total += spell.length;
    ProcessWatch watch(window, budget);
    Seen seen;
    for (milliseconds at{}; at <= total; at += ProcessWatch::kLookEvery)
    {
        // What it does at the look (the last spell at the end), and the
        // time it ran before it.
        milliseconds start{};
        milliseconds ran{};
        const Spell* now = &spells.back();
        for (const Spell& spell : spells)
        {
            if (spell.doing == Doing::Running)
                ran += std::clamp(at - start, milliseconds{}, spell.length);
            if (at >= start && at < start + spell.length && now == &spells.back())
                now = &spell;
            start += spell.length;
        }
        if (now->doing == Doing::Unseen)
            continue;
        ProcessLook look;
        look.at = at;
        look.ticks = static_cast<unsigned long long>(ran / milliseconds(10));
        look.seen = now->doing != Doing::OutOfSight;
        look.stopped = now->doing == Doing::Stopped || now->doing == Doing::Traced ||
                       now->doing == Doing::OneTraced;
        look.runnable = now->doing == Doing::Running || now->doing == Doing::Runnable;
        look.onDisk = now->doing == Doing::DiskSleep;
        const WatchVerdict verdict = watch.see(look);
        if (verdict == WatchVerdict::Held && !seen.firstHeld)
            seen.firstHeld = at;
        if (verdict == WatchVerdict::Stalled && !seen.firstStalled)
            seen.firstStalled = at;
        if (verdict == WatchVerdict::OverBudget && !seen.overBudget)
            seen.overBudget = at;
        if (verdict == WatchVerdict::Unseen && !seen.firstUnseen)
            seen.firstUnseen = at;
        seen.heldAtTheEnd = verdict == WatchVerdict::Held || verdict == WatchVerdict::Unseen;
    }
    return seen;
}

std::string Text(const std::optional<milliseconds>& moment)
{
    return moment ? std::to_string(moment->count()) + " ms" : "never";
}

struct Row
{
    const char* what;
    std::vector<Spell> spells;
    std::optional<milliseconds> firstHeld;
    std::optional<milliseconds> firstStalled;
    bool heldAtTheEnd;
};

constexpr milliseconds kWindow{30000};
constexpr std::nullopt_t kNever = std::nullopt;

TEST(CgkitProcessWatch, OnlyProcessorTimeTellsProgressAndOnlyItsOwnSleepIsAStall)
{
    using M = milliseconds;
    // clang-format off
    const Row rows[] = {
        // A stop: held once it has lasted a second, never stalled, free
        // again at the first processor time after it.
        {"stopped half a second",        {{Doing::Running, M(500)}, {Doing::Stopped, M(500)}, {Doing::Running, M(500)}}, kNever, kNever, false},
        {"stopped a second and a half",  {{Doing::Running, M(500)}, {Doing::Stopped, M(1500)}, {Doing::Running, M(500)}}, M(1500), kNever, false},
        {"stopped a minute",             {{Doing::Stopped, M(60000)}}, M(1000), kNever, true},
        // Stops and runs in turn: held only in stops of a second or more.
        {"stopped 75 of every 100 ms",   Cycles(M(75), M(25), 600), kNever, kNever, false},
        {"stopped 0.9 s, run 0.9 s",     Cycles(M(900), M(900), 30), kNever, kNever, false},
        {"stopped 1.5 s, run 1.5 s",     Cycles(M(1500), M(1500), 20), M(1000), kNever, false},
        {"stopped 2 s, run 4 s",         Cycles(M(2000), M(4000), 10), M(1000), kNever, false},
        {"stopped 3 s, run 0.5 s",       Cycles(M(3000), M(500), 20), M(1000), kNever, false},
        // A debugger's stop, the disk (or a frozen group): held, neither its
        // own stall. Waiting for a processor the machine does not give it:
        // neither held nor a stall, as another process would wait alike.
        {"traced a minute",              {{Doing::Traced, M(60000)}}, M(1000), kNever, true},
        // A tracer holds only the threads it attaches to; the rest wait on
        // them, asleep: a stopped thread makes the process stopped.
        {"one thread traced a minute",   {{Doing::OneTraced, M(60000)}}, M(1000), kNever, true},
        {"asleep, one thread traced",    {{Doing::Asleep, M(20000)}, {Doing::OneTraced, M(20000)}, {Doing::Asleep, M(20000)}}, M(1000), kNever, true},
        {"on the disk a minute",         {{Doing::DiskSleep, M(60000)}}, M(1000), kNever, true},
        {"runnable a minute, no ticks",  {{Doing::Runnable, M(60000)}}, kNever, kNever, false},
        {"stopped, runnable, stopped",   {{Doing::Stopped, M(800)}, {Doing::Runnable, M(800)}, {Doing::Stopped, M(800)}}, kNever, kNever, false},
        // Asleep on its own: held after a second, stalled after the window.
        {"asleep for the window",        {{Doing::Asleep, kWindow}}, M(1000), kWindow, false},
        {"asleep just short of it",      {{Doing::Asleep, kWindow - M(100)}}, M(1000), kNever, true},
        {"asleep, a run, asleep",        {{Doing::Asleep, M(20000)}, {Doing::Running, M(100)}, {Doing::Asleep, M(20000)}}, M(1000), kNever, true},
        {"asleep, stopped, asleep",      {{Doing::Asleep, M(20000)}, {Doing::Stopped, M(100)}, {Doing::Asleep, M(20000)}}, M(1000), kNever, true},
        // The watcher held for a minute sees neither a hold nor a stall in
        // what it did not see: each counts from its next looks.
        {"unseen a minute, then asleep", {{Doing::Running, M(500)}, {Doing::Unseen, M(60000)}, {Doing::Asleep, M(2000)}}, M(61500), kNever, true},
        {"asleep, unseen, asleep",       {{Doing::Asleep, M(20000)}, {Doing::Unseen, M(60000)}, {Doing::Asleep, M(9900)}}, M(1000), M(89900), false},
        {"unseen a minute, then running",{{Doing::Running, M(500)}, {Doing::Unseen, M(60000)}, {Doing::Running, M(2000)}}, kNever, kNever, false},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const Seen seen = Watch(row.spells, kWindow);
        EXPECT_EQ(Text(seen.firstHeld), Text(row.firstHeld));
        EXPECT_EQ(Text(seen.firstStalled), Text(row.firstStalled));
        EXPECT_EQ(seen.heldAtTheEnd, row.heldAtTheEnd);
        EXPECT_FALSE(seen.overBudget);
        EXPECT_FALSE(seen.firstUnseen);
    }
}

// A process out of sight shows no progress and no stall of its own: it is
// held after a second, and unseen once the window passed without a look
// that saw it; a look that sees it starts both counts anew.
TEST(CgkitProcessWatch, AProcessOutOfSightIsHeldAndThenUnseenNeverStalled)
{
    using M = milliseconds;
    struct SightRow
    {
        const char* what;
        std::vector<Spell> spells;
        std::optional<milliseconds> firstHeld;
        std::optional<milliseconds> firstUnseen;
        bool heldAtTheEnd;
    };
    // clang-format off
    const SightRow rows[] = {
        {"out of sight a minute",        {{Doing::OutOfSight, M(60000)}}, M(1000), kWindow, true},
        {"out of sight short of it",     {{Doing::OutOfSight, kWindow - M(100)}}, M(1000), kNever, true},
        {"out of sight, seen running",   {{Doing::OutOfSight, M(20000)}, {Doing::Running, M(200)}, {Doing::OutOfSight, M(20000)}}, M(1000), kNever, true},
        {"asleep, then out of sight",    {{Doing::Asleep, M(20000)}, {Doing::OutOfSight, M(20000)}}, M(1000), kNever, true},
        {"running, briefly out of sight",{{Doing::Running, M(1000)}, {Doing::OutOfSight, M(500)}, {Doing::Running, M(1000)}}, kNever, kNever, false},
    };
    // clang-format on
    for (const SightRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        const Seen seen = Watch(row.spells, kWindow);
        EXPECT_EQ(Text(seen.firstHeld), Text(row.firstHeld));
        EXPECT_EQ(Text(seen.firstUnseen), Text(row.firstUnseen));
        EXPECT_EQ(Text(seen.firstStalled), "never");
        EXPECT_EQ(seen.heldAtTheEnd, row.heldAtTheEnd);
    }
}

// Before its ready word a process may take a budget of processor time,
// counted from the first look, however slowly it takes it.
TEST(CgkitProcessWatch, AStartPastItsBudgetIsToldWhateverItsPace)
{
    // A second of processor time: running, or a tenth of each 400 ms.
    constexpr unsigned long long kSecond = 100;
    EXPECT_EQ(Text(Watch({{Doing::Running, milliseconds(2000)}}, kWindow, kSecond).overBudget),
              "1000 ms");
    EXPECT_EQ(
        Text(Watch(Cycles(milliseconds(300), milliseconds(100), 20), kWindow, kSecond).overBudget),
        "4000 ms");
    EXPECT_EQ(Text(Watch({{Doing::Stopped, milliseconds(60000)}}, kWindow, kSecond).overBudget),
              "never");
}

// A process that ended is no verdict of the watch's: its socket tells.
TEST(CgkitProcessWatch, AnEndedProcessIsLeftToItsSocket)
{
    ProcessWatch watch(milliseconds(1000));
    ProcessLook look;
    look.ticks = 5;
    EXPECT_EQ(watch.see(look), WatchVerdict::Progressing);
    look.exists = false;
    look.ticks = 0;
    for (int count = 1; count <= 40; ++count)
    {
        look.at = milliseconds(100 * count);
        EXPECT_EQ(watch.see(look), WatchVerdict::Progressing);
    }
}

}  // namespace
