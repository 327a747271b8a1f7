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

// On eight processors with one thread's room kept the start needs 21 (8
// workers, 11 more, 2 to spare), and 42 leave room for what is started later;
// each driver thread a context takes 3. On one, no worker: 13 and 34, and
// the driver's default is none.
// clang-format off
const Row kRows[] = {
    // Unchosen: the most that fits beside everything else, at most the
    // driver's default.
    {"short of the start's own",          8, 20,   1, -1, false, 0,  21},
    {"the start's own, no more",          8, 21,   1, -1, true,  0,  21},
    {"room for the later ones only",      8, 44,   1, -1, true,  0,  21},
    {"one driver thread",                 8, 45,   1, -1, true,  1,  21},
    {"seven",                             8, 63,   1, -1, true,  7,  21},
    {"one a processor",                   8, 66,   1, -1, true,  8,  21},
    {"never past one a processor",        8, 1000, 1, -1, true,  8,  21},
    {"one processor, no worker",          1, 13,   1, -1, true,  0,  13},
    {"one processor, the driver's none",  1, 500,  1, -1, true,  0,  13},
    // The room kept is the start's own.
    {"no room kept",                      8, 20,   0, -1, true,  0,  20},
    {"two kept, short",                   8, 21,   2, -1, false, 0,  22},
    {"two kept, one driver thread",       8, 46,   2, -1, true,  1,  22},
    // Chosen by the user: kept, and the start fits only with all of them.
    {"the user's eight do not fit",       8, 44,   1, 8,  false, 8,  45},
    {"the user's eight fit",              8, 45,   1, 8,  true,  8,  45},
    {"the user's none",                   8, 21,   1, 0,  true,  0,  21},
    {"the user's many on one processor",  1, 103,  1, 30, true,  30, 103},
};
// clang-format on

TEST(PFrameworkThreadBudget, DriverThreadsFitTheBudget)
{
    // What the modules state: 8 workers, the render thread, the heap
    // warm-up's, the compile notes', the compile process's three and its
    // driver's two shader-cache threads, the game's driver's two, and the
    // room kept.
    EXPECT_EQ(PStartThreads::Needed(8, 1), 19u);
    EXPECT_EQ(PStartThreads::Needed(1, 1), 11u);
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
