// What a compile does next with its processes, as a table: how a process's
// part ended, what the race held then, and the move; and what a refused
// compile's listing says of its tries.
#include "platform/cgkit/CgkitRaceDecision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Cgkit::AddBesideHeld;
using Cgkit::AfterLook;
using Cgkit::AfterPartEnd;
using Cgkit::AllTries;
using Cgkit::FailedTry;
using Cgkit::LookEnd;
using Cgkit::PartEnd;
using Cgkit::RaceCounts;
using Cgkit::RaceMove;
using Cgkit::WatchVerdict;

// The race's counts: processes running besides the one that ended, given,
// stalls and outside ends counted before, compile or start, other compile
// processes in the game.
RaceCounts Counts(std::size_t running, std::size_t given, int stalls, int outsideEnds,
                  bool compiles = true, bool othersInGame = false)
{
    RaceCounts counts;
    counts.running = running;
    counts.given = given;
    counts.stalls = stalls;
    counts.outsideEnds = outsideEnds;
    counts.compiles = compiles;
    counts.othersInGame = othersInGame;
    return counts;
}

const char* Name(RaceMove move)
{
    switch (move)
    {
        case RaceMove::GoOn:
            return "go on";
        case RaceMove::AddProcess:
            return "add a process";
        case RaceMove::AwaitProcess:
            return "await a process";
        case RaceMove::End:
            return "end";
    }
    return "?";
}

TEST(CgkitRaceDecision, EachEndLeavesTheWorkToOthersRetriesWhileTriesAreLeftOrEnds)
{
    struct Row
    {
        const char* what;
        PartEnd end;
        RaceCounts counts;
        RaceMove move;
    };
    // clang-format off
    const Row rows[] = {
        // The program's own cause ends the race, whatever else runs.
        {"own cause, alone",                  PartEnd::OwnCause,    Counts(0, 1, 0, 0), RaceMove::End},
        {"own cause, two others running",     PartEnd::OwnCause,    Counts(2, 3, 0, 0), RaceMove::End},
        // An end from outside: others carry the work, else a new process
        // while outside ends are below four and processes below six.
        {"outside, others running",           PartEnd::FromOutside, Counts(1, 2, 0, 3), RaceMove::GoOn},
        {"outside, alone, first",             PartEnd::FromOutside, Counts(0, 1, 0, 0), RaceMove::AddProcess},
        {"outside, alone, third",             PartEnd::FromOutside, Counts(0, 3, 0, 2), RaceMove::AddProcess},
        {"outside, alone, fourth",            PartEnd::FromOutside, Counts(0, 4, 0, 3), RaceMove::End},
        {"outside, alone, six given",         PartEnd::FromOutside, Counts(0, 6, 0, 1), RaceMove::End},
        {"outside, a start's check",          PartEnd::FromOutside, Counts(0, 1, 0, 0, false), RaceMove::AddProcess},
        // A stall: once more, in a new process; the second ends it. A new
        // process stalled before its ready word beside a healthy one leaves
        // the compile to it.
        {"stall, alone, first",               PartEnd::Stalled,     Counts(0, 1, 0, 0), RaceMove::AddProcess},
        {"stall, another running, first",     PartEnd::Stalled,     Counts(1, 2, 0, 0), RaceMove::GoOn},
        {"stall, alone, second",              PartEnd::Stalled,     Counts(0, 2, 1, 0), RaceMove::End},
        {"stall, others running, second",     PartEnd::Stalled,     Counts(1, 3, 1, 0), RaceMove::GoOn},
        {"stall after outside ends",          PartEnd::Stalled,     Counts(0, 4, 0, 3), RaceMove::AddProcess},
        // Tries are spent by either kind: four outside ends or two stalls
        // leave no try to the other kind.
        {"stall after four outside ends",     PartEnd::Stalled,     Counts(0, 5, 0, 4), RaceMove::End},
        {"outside after two stalls",          PartEnd::FromOutside, Counts(0, 3, 2, 0), RaceMove::End},
        {"outside after a stall",             PartEnd::FromOutside, Counts(0, 2, 1, 0), RaceMove::AddProcess},
        // A kept process found ended is replaced, counted toward no try,
        // while another may be given.
        {"gone, alone",                       PartEnd::Gone,        Counts(0, 1, 0, 0), RaceMove::AddProcess},
        {"gone, others running",              PartEnd::Gone,        Counts(1, 2, 0, 0), RaceMove::GoOn},
        {"gone, alone, five given",           PartEnd::Gone,        Counts(0, 5, 0, 3), RaceMove::AddProcess},
        {"gone, alone, six given",            PartEnd::Gone,        Counts(0, 6, 0, 0), RaceMove::End},
        {"gone after four outside ends",      PartEnd::Gone,        Counts(0, 5, 0, 4), RaceMove::End},
        {"gone after two stalls",             PartEnd::Gone,        Counts(0, 3, 2, 0), RaceMove::End},
        // A process not had: others carry the work, else the race ends.
        {"unhad, others running",             PartEnd::Unhad,       Counts(1, 1, 0, 0), RaceMove::GoOn},
        {"unhad, alone",                      PartEnd::Unhad,       Counts(0, 0, 0, 0, true, true), RaceMove::End},
        // The system short of resources: a compile waits for a process
        // while others exist in the game, which come back as their
        // compiles end; a start's check, or a game with none, ends.
        {"starved, others running",           PartEnd::Starved,     Counts(1, 1, 0, 0), RaceMove::GoOn},
        {"starved, others in the game",       PartEnd::Starved,     Counts(0, 0, 0, 0, true, true), RaceMove::AwaitProcess},
        {"starved, none in the game",         PartEnd::Starved,     Counts(0, 0, 0, 0, true, false), RaceMove::End},
        {"starved, a start's check",          PartEnd::Starved,     Counts(0, 0, 0, 0, false, true), RaceMove::End},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_STREQ(Name(AfterPartEnd(row.end, row.counts)), Name(row.move));
    }
}

// What a look ends: a stall is the process's own, before its ready word as
// after it, in every race but the start's check, which alone concludes that
// the compile program failed on its own account.
TEST(CgkitRaceDecision, AStallBeforeTheReadyWordEndsOnlyTheStartsCheck)
{
    struct Row
    {
        const char* what;
        WatchVerdict verdict;
        bool saidReady;
        bool checksStart;
        LookEnd lookEnd;
    };
    const LookEnd goesOn = {};
    const LookEnd stalled = {true, PartEnd::Stalled, false};
    const LookEnd compileProgramsOwn = {true, PartEnd::OwnCause, true};
    // clang-format off
    const Row rows[] = {
        {"progressing",                      WatchVerdict::Progressing, false, false, goesOn},
        {"held before ready",                WatchVerdict::Held,        false, false, goesOn},
        {"held, ready",                      WatchVerdict::Held,        true,  false, goesOn},
        // Stalls.
        {"stalled compiling",                WatchVerdict::Stalled,     true,  false, stalled},
        {"stalled before ready, a compile",  WatchVerdict::Stalled,     false, false, stalled},
        {"stalled before ready, the start",  WatchVerdict::Stalled,     false, true,  compileProgramsOwn},
        {"stalled ready, the start",         WatchVerdict::Stalled,     true,  true,  stalled},
        // Its start's processor budget taken.
        {"over budget, a compile",           WatchVerdict::OverBudget,  false, false, compileProgramsOwn},
        {"over budget, the start",           WatchVerdict::OverBudget,  false, true,  compileProgramsOwn},
        // Not seen for the window: held, but at the start's check.
        {"unseen before ready, a compile",   WatchVerdict::Unseen,      false, false, goesOn},
        {"unseen before ready, the start",   WatchVerdict::Unseen,      false, true,  compileProgramsOwn},
        {"unseen, ready, the start",         WatchVerdict::Unseen,      true,  true,  goesOn},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const LookEnd lookEnd = AfterLook(row.verdict, row.saidReady, row.checksStart);
        EXPECT_EQ(lookEnd.ends, row.lookEnd.ends);
        if (lookEnd.ends)
        {
            EXPECT_EQ(int(lookEnd.end), int(row.lookEnd.end));
            EXPECT_EQ(lookEnd.neverReady, row.lookEnd.neverReady);
        }
    }
}

TEST(CgkitRaceDecision, AProcessIsAddedBesideHeldOnesOnlyWhileACallerWaitsWithinTheBounds)
{
    struct Row
    {
        const char* what;
        bool allHeld;
        bool waited;
        RaceCounts counts;
        bool add;
    };
    // clang-format off
    const Row rows[] = {
        {"one held, waited",               true,  true,  Counts(1, 1, 0, 0), true},
        {"two held, waited",               true,  true,  Counts(2, 2, 0, 0), true},
        {"three held: at most three",      true,  true,  Counts(3, 3, 0, 0), false},
        {"not all held",                   false, true,  Counts(1, 1, 0, 0), false},
        {"held, nobody waits",             true,  false, Counts(1, 1, 0, 0), false},
        {"held, six given",                true,  true,  Counts(2, 6, 0, 0), false},
        {"held, outside ends spent",       true,  true,  Counts(1, 5, 0, 4), false},
        {"held, stalls spent",             true,  true,  Counts(1, 3, 2, 0), false},
        {"held, three outside ends",       true,  true,  Counts(1, 4, 0, 3), true},
        {"held, a stall, outside ends",    true,  true,  Counts(1, 4, 1, 3), true},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AddBesideHeld(row.allHeld, row.waited, row.counts), row.add);
    }
}

// A refused compile's listing says what became of each try, and no more: a
// try for which no process could be had is never told as a try in one.
TEST(CgkitRaceDecision, AListingSaysOnlyWhatHappened)
{
    struct Row
    {
        const char* what;
        std::vector<FailedTry> tries;
        std::string listing;
    };
    const FailedTry killed = {"killed", true};
    const FailedTry crashed = {"crashed", true};
    const FailedTry stalled = {"stalled", true};
    const FailedTry noSocket = {"no socket", false};
    // clang-format off
    const Row rows[] = {
        {"one try",                   {crashed},                          "crashed"},
        {"alike, twice",              {killed, killed},                   "killed, twice (the second time in a new compile process)"},
        {"alike, four times",         {killed, killed, killed, killed},   "killed, 4 times (each time after the first in a new compile process)"},
        {"two that differ",           {killed, crashed},                  "killed; tried again in a new compile process: crashed"},
        {"three that differ",         {killed, stalled, crashed},         "killed; tried 2 more times, each in a new compile process, the last: crashed"},
        // No process could be had for the last try.
        {"none had at all",           {noSocket},                         "no socket"},
        {"killed, then none had",     {killed, noSocket},                 "killed; no other compile process could be had: no socket"},
        {"killed twice, none had",    {killed, killed, noSocket},         "killed, twice (the second time in a new compile process); no other compile process could be had: no socket"},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AllTries(row.tries, ": "), row.listing);
    }
}

}  // namespace
