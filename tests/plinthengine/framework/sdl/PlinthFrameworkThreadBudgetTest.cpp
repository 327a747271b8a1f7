#include "framework/PlinthFrameworkThreadBudget.h"

#include <gtest/gtest.h>

namespace
{

using Plinth::PFramework::ChooseDriverThreads;
using Plinth::PFramework::PStartThreads;
using Plinth::PFramework::PThreadBudget;

struct Row
{
    const char* name;
    uint32_t processors;
    uint32_t threadsLeft;
    uint32_t keptRoom;
    int32_t chosen;
    bool fits;
    uint32_t count;
    uint32_t needed;
};

// On eight processors with one thread's room kept the start needs 26 (8
// workers, 16 more, 2 to spare), and 52 leave room for what is started later;
// each driver thread a context takes 3. On one, no worker: 18 and 44, and
// the driver's default is none.
// clang-format off
const Row kRows[] = {
    // Unchosen: the most that fits beside everything else, at most the
    // driver's default.
    {"short of the start's own",          8, 25,   1, -1, false, 0,  26},
    {"the start's own, no more",          8, 26,   1, -1, true,  0,  26},
    {"room for the later ones only",      8, 54,   1, -1, true,  0,  26},
    {"one driver thread",                 8, 55,   1, -1, true,  1,  26},
    {"seven",                             8, 73,   1, -1, true,  7,  26},
    {"one a processor",                   8, 76,   1, -1, true,  8,  26},
    {"never past one a processor",        8, 1000, 1, -1, true,  8,  26},
    {"one processor, no worker",          1, 18,   1, -1, true,  0,  18},
    {"one processor, the driver's none",  1, 500,  1, -1, true,  0,  18},
    // The room kept is the start's own.
    {"no room kept",                      8, 25,   0, -1, true,  0,  25},
    {"two kept, short",                   8, 26,   2, -1, false, 0,  27},
    {"two kept, one driver thread",       8, 56,   2, -1, true,  1,  27},
    // Chosen by the user: kept, and the start fits only with all of them.
    {"the user's eight do not fit",       8, 49,   1, 8,  false, 8,  50},
    {"the user's eight fit",              8, 50,   1, 8,  true,  8,  50},
    {"the user's none",                   8, 26,   1, 0,  true,  0,  26},
    {"the user's many on one processor",  1, 108,  1, 30, true,  30, 108},
};
// clang-format on

TEST(PFrameworkThreadBudget, DriverThreadsFitTheBudget)
{
    // What the modules state: 8 workers, the render thread, the heap
    // warm-up's, the compile notes', the ordered compile lane's, the compile
    // process's three and its driver's four shader-cache threads at most,
    // the game's driver's four, and the room kept.
    EXPECT_EQ(PStartThreads::Needed(8, 1), 24u);
    EXPECT_EQ(PStartThreads::Needed(1, 1), 16u);
    EXPECT_EQ(PStartThreads::Driver(4), 12u);
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.name);
        PThreadBudget budget;
        budget.processorCount = row.processors;
        budget.threadsLeft = row.threadsLeft;
        budget.keptRoom = row.keptRoom;
        budget.chosenDriverThreads = row.chosen;
        const auto choice = ChooseDriverThreads(budget);
        EXPECT_EQ(choice.fits, row.fits);
        EXPECT_EQ(choice.count, row.count);
        EXPECT_EQ(choice.needed, row.needed);
    }
}

}  // namespace
