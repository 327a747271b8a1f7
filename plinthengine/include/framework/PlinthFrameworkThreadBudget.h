// The start's thread budget: under a limit of processes and threads
// (`ulimit -u`), which counts every thread of the user in all its processes,
// the start learns how many more it may have before the GL driver is loaded,
// and sizes the driver's own threads to what is left once the engine's are
// counted. Mesa's software renderer starts its threads (for each context and
// a pool for each screen) without checking that they started, and waits for
// them for good when one did not: it must never be left short.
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
    // How many more threads and processes the user may start now.
    uint32_t threadsLeft = 0;
    // The driver's thread count the user chose (LP_NUM_THREADS), or -1.
    int32_t chosenDriverThreads = -1;
};

struct PDriverThreads
{
    // Whether the start fits: what it cannot do without, and the driver's
    // threads when the user chose their number.
    bool fits = false;
    // The driver's thread count: the user's, else the most that leaves room
    // for every thread the engine starts, at most one a processor.
    uint32_t count = 0;
    // The threads and processes the start needs at least.
    uint32_t needed = 0;
};

// What the engine and the game start beside the main thread, by the code
// that starts them, and what the driver starts for a thread count of n.
struct PStartThreads
{
    // Without these the start ends, or the game cannot store a world: the
    // job pool's workers (one a processor, none on one), the render thread,
    // the compile notes' thread, the heap warm-up's thread, the first compile
    // process with its serving and compiling threads, the driver's
    // shader-cache thread in the game and in that process (started with the
    // start, they would take the places of later ones), and a save worker.
    static uint32_t Needed(uint32_t processorCount);
    // Started later, each done without when refused: the compile lanes (two,
    // and two helpers), the sound kit's and SDL's audio threads, a second
    // save worker, a second shader-cache thread in the game and in the first
    // compile process, and three more compile processes (the second lane's
    // and the helpers'), each with its two threads and two of its driver's.
    static constexpr uint32_t kLater = 4 + 2 + 1 + 2 + 3 * 5;
    // The driver's threads for n: n for each of the two contexts the start
    // makes one after the other (the first one's may still be leaving), and
    // n in the screen's pool. The compile processes' contexts never draw and
    // start none (their program asks the driver for none).
    static uint32_t Driver(uint32_t n) { return 3 * n; }
    // Threads ended just before that the system may still count.
    static constexpr uint32_t kMargin = 2;
};

// The choice, a pure function of the budget.
PDriverThreads ChooseDriverThreads(const PThreadBudget& budget);

// Under a process limit that binds this process, measures the budget and
// sets the driver's thread count (LP_NUM_THREADS, unless the user set it);
// where the start does not fit, reports the limit, what is left and what the
// start needs, and fails. Does nothing where no limit binds. Before the GL
// driver is loaded and before the engine starts a thread.
PResult FitDriverThreadsToProcessLimit();

}  // namespace Plinth::PFramework
