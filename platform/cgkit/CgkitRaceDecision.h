// What a compile does next with its processes, decided from what it saw
// alone: how a process's part in it ended, and how many processes it has,
// was given and lost, so that the decisions are a function of those, tested
// as a table; and what a refused compile's listing says of its tries. The
// race (CgkitCompileRace.h) acts on them; a start's check is such a race
// too, with no request to send.
//
// The rule, for a compile and for a start alike:
// - A process whose part ended for a cause of the program's own (a crash,
//   a limit, a malformed answer, a start that failed on its own) ends the
//   race: the program is refused, or the start's check fails, naming why.
// - One ended from outside (a signal from outside, a closed socket whose
//   end the game cannot read) or stalled on its own leaves its work to the
//   race's other processes, or to another one while another may be given.
//   So does a kept process found ended before it took any work, which
//   counts toward no try.
// - A stall before the ready word is the process's, as after it, in every
//   race but the start's check: the program it was given never reached it.
//   The start's check ends on it as the compile program's own failure, as
//   on a process yet to say it is ready that could not be seen for its
//   window; a start that took its processor budget ends any race.
// - Tries are used up once kTriesAfterOutsideEnds ends from outside or
//   kTriesAfterStalls stalls were counted, whichever comes first. Another
//   process is given, for any cause, only while tries are left and fewer
//   than kMostProcessesForOneCompile were given; past that, the race ends
//   when none of those it has is left.
// - A process that could not be had leaves the work to the others; with
//   none left, a compile whose process could not be had for want of the
//   system's resources (descriptors, processes, memory) waits for one while
//   other compile processes exist, since they come back as their compiles
//   end; otherwise the race ends naming why.
// - While a caller waits and every process the race has is held, one more
//   is given, up to kMostProcessesAtOnce at once, while another may be.
#pragma once

#include "platform/cgkit/CgkitProcessWatch.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Cgkit
{

// A compile's processes: at most this many at once, its first and two
// beside it while every one it has is held (a debugger on one, a stop on the
// next); past that, something holds each new process as it comes, and more
// would only add starts (a second of processor time and some 90 MiB each).
inline constexpr std::size_t kMostProcessesAtOnce = 3;
// Tries of one compile: one that stalls twice, in two processes, stalls on
// its own account; a signal from outside may end a few processes in a row
// without the program being the cause.
inline constexpr int kTriesAfterStalls = 2;
inline constexpr int kTriesAfterOutsideEnds = 4;
// And in all: those held at once, and one more for each try after the first
// that a signal from outside ended. A compile given that many waits for
// those it has.
inline constexpr std::size_t kMostProcessesForOneCompile =
    kMostProcessesAtOnce + kTriesAfterOutsideEnds - 1;

// How a process's part in the race ended.
enum class PartEnd
{
    OwnCause,     // the program or the compile program brought it on itself
    FromOutside,  // a signal from outside, or an end the game cannot read
    Stalled,      // no progress of its own for the stall window
    Gone,         // a kept process found ended before it was given work
    Unhad,        // it could not be had: not started, or its socket failed
    Starved,      // as Unhad, for want of the system's resources
};

// What the race holds when it decides.
struct RaceCounts
{
    // Its processes, the one whose part ended no longer among them.
    std::size_t running = 0;
    // Processes given so far (a kept one found gone among them), and the
    // tries counted.
    std::size_t given = 0;
    int stalls = 0;
    int outsideEnds = 0;
    // It compiles a request (false: a start's check, or readying a process).
    bool compiles = false;
    // Other compile processes exist in the game, which may come back free.
    bool othersInGame = false;
};

enum class RaceMove
{
    GoOn,          // its other processes carry the work
    AddProcess,    // give it one more process
    AwaitProcess,  // none to be had now: try again at the next look
    End,           // no winner: the race ends with the part's cause
};

// What a look at a process means for its part: the watch's verdict, whether
// the process said it is ready, and whether the race is the start's check.
struct LookEnd
{
    bool ends = false;  // false: it goes on
    PartEnd end = PartEnd::OwnCause;
    // The compile program failed on its own before its ready word, which
    // only the start's check concludes from.
    bool neverReady = false;
};
LookEnd AfterLook(WatchVerdict verdict, bool saidReady, bool checksStart);

// The move after a process's part ended as `end`; counts are before this
// end is counted, which Count does.
RaceMove AfterPartEnd(PartEnd end, const RaceCounts& counts);
// Counts an end toward the tries.
void Count(PartEnd end, RaceCounts& counts);
// Whether to give one more process beside those it has, all of them held
// (allHeld: the race has processes and each is held).
bool AddBesideHeld(bool allHeld, bool waited, const RaceCounts& counts);

// A try of a compile that failed: why, and whether a process was had for it
// (false: none could be, which only the last try may be).
struct FailedTry
{
    std::string cause;
    bool hadProcess = true;
};

// Why a compile whose tries failed so, in order, failed: only what
// happened. The tries in processes: one's cause alone; alike, the cause and
// how many times; else the first's, how many more, and the last's after
// `between`. Then, when no process could be had for the last try, that it
// could not and why.
std::string AllTries(const std::vector<FailedTry>& tries, const char* between);

}  // namespace Cgkit
