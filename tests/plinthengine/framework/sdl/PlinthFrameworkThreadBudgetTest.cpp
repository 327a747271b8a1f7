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

// On eight processors with one thread's room kept the start needs 25 (8
// workers, 15 more, 2 to spare), and 52 leave room for what is started later;
// each driver thread a context takes 3. On one, no worker: 17 and 44, and
// the driver's default is none.
// clang-format off
const Row kRows[] = {
    // Unchosen: the most that fits beside everything else, at most the
    // driver's default.
    {"short of the start's own",          8, 24,   1, -1, false, 0,  25},
    {"the start's own, no more",          8, 25,   1, -1, true,  0,  25},
    {"room for the later ones only",      8, 54,   1, -1, true,  0,  25},
    {"one driver thread",                 8, 55,   1, -1, true,  1,  25},
    {"seven",                             8, 73,   1, -1, true,  7,  25},
    {"one a processor",                   8, 76,   1, -1, true,  8,  25},
    {"never past one a processor",        8, 1000, 1, -1, true,  8,  25},
    {"one processor, no worker",          1, 17,   1, -1, true,  0,  17},
    {"one processor, the driver's none",  1, 500,  1, -1, true,  0,  17},
    // The room kept is the start's own.
    {"no room kept",                      8, 24,   0, -1, true,  0,  24},
    {"two kept, short",                   8, 25,   2, -1, false, 0,  26},
    {"two kept, one driver thread",       8, 56,   2, -1, true,  1,  26},
    // Chosen by the user: kept, and the start fits only with all of them.
    {"the user's eight do not fit",       8, 48,   1, 8,  false, 8,  49},
    {"the user's eight fit",              8, 49,   1, 8,  true,  8,  49},
    {"the user's none",                   8, 25,   1, 0,  true,  0,  25},
    {"the user's many on one processor",  1, 107,  1, 30, true,  30, 107},
};
// clang-format on

TEST(PFrameworkThreadBudget, DriverThreadsFitTheBudget)
{
    // What the modules state: 8 workers, the render thread, the heap
    // warm-up's, the compile notes', the compile process's three and its
    // driver's four shader-cache threads at most, the game's driver's four,
    // and the room kept.
    EXPECT_EQ(PStartThreads::Needed(8, 1), 23u);
    EXPECT_EQ(PStartThreads::Needed(1, 1), 15u);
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
