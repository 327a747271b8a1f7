// The start's thread budget: under a limit of tasks (the user's process
// limit, `ulimit -u`, or a pids control group's `pids.max`:
// OS/PlinthTaskLimits.h), the start learns how many more threads and
// processes it may have before the GL driver is loaded, and sizes the
// driver's own threads (rendering/platform/GL/PlinthDriverThreadsGL.h) to
// what is left once the engine's and the application's are counted. The
// driver never checks that its threads started: it must never be left short.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PFramework
{

// What the choice is made from.
struct PThreadBudget
{
    // The processors the process may run on: the job pool's workers, and the
    // driver's threads where nobody chose their number.
    uint32_t processorCount = 1;
    // How many more threads and processes the system lets the process start
    // now.
    uint32_t threadsLeft = 0;
    // The application's own threads, started when needed, whose room the
    // start keeps for the run (GetKeptTaskRoom: the save workers).
    uint32_t keptRoom = 0;
    // The driver's thread count as the driver reads the user's
    // LP_NUM_THREADS, or -1 where the user did not set it.
    int32_t chosenDriverThreads = -1;
};

struct PDriverThreads
{
    // Whether the start fits: what it cannot do without, and the driver's
    // threads when the user chose their number.
    bool fits = false;
    // The driver's thread count: the user's, else the most that leaves room
    // for every thread the engine starts, at most the driver's default.
    uint32_t count = 0;
    // The threads and processes the start needs at least.
    uint32_t needed = 0;
};

// What the engine and the application start beside the main thread, summed
// from what each module's header states, and what the driver starts for a
// thread count of n.
struct PStartThreads
{
    // Without these the start ends, or the game cannot store a world: the
    // job pool's workers, the render thread, the heap warm-up's thread, the
    // compile notes' thread, the ordered compile lane (so that a program a
    // frame waits for is always compiled where the frame's wait is bounded),
    // the first compile process's threads, the driver's shader-cache threads
    // in the game and in that process, and the application's kept room.
    static uint32_t Needed(uint32_t processorCount, uint32_t keptRoom);
    // What the start leaves room for before it gives the driver threads of
    // its own: the tasks started later, each done without when refused or
    // when no room is left for it of what the start left them (the
    // waited-for compile lane and two helpers, three more compile processes,
    // the waited-for lane's and the helpers', each with its threads and its
    // driver's, and the sound's two threads, its output's and the sound
    // renderer's).
    static uint32_t Later();
    // The driver's threads for n in the game: n for each of the two contexts
    // the start makes one after the other (the first one's may still be
    // leaving), and n in the screen's pool. The compile processes' contexts
    // never draw and start none (their program asks the driver for none).
    static uint32_t Driver(uint32_t n);
    // Threads ended just before that the system may still count.
    static constexpr uint32_t kMargin = 2;
};

// The choice, a pure function of the budget.
PDriverThreads ChooseDriverThreads(const PThreadBudget& budget);

// Where a limit of tasks binds this process, measures the budget, sets the
// driver's thread count (LP_NUM_THREADS, unless the user set it) and leaves
// what is left beyond the start's own and the driver's to the tasks started
// later (SetLaterTaskRoom); where the start does not fit, reports the limit
// met, what is left and what the start needs, and fails. Does nothing where
// no limit binds. Before the GL driver is loaded and before the engine
// starts a thread.
PResult FitDriverThreadsToTaskLimits();

}  // namespace Plinth::PFramework
