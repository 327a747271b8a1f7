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
    int32_t chosen;
    bool fits;
    uint32_t count;
    uint32_t needed;
};

// On eight processors the start needs 19 (8 workers, 9 more, 2 to spare),
// and 43 leave room for what is started later; each driver thread a context
// takes 3. On one, no worker: 11 and 35.
// clang-format off
const Row kRows[] = {
    // Unchosen: the most that fits beside everything else, one a processor.
    {"short of the start's own",         8, 18,   -1, false, 0,  19},
    {"the start's own, no more",         8, 19,   -1, true,  0,  19},
    {"room for the later ones only",     8, 45,   -1, true,  0,  19},
    {"one driver thread",                8, 46,   -1, true,  1,  19},
    {"seven",                            8, 66,   -1, true,  7,  19},
    {"one a processor",                  8, 67,   -1, true,  8,  19},
    {"never past one a processor",       8, 1000, -1, true,  8,  19},
    {"one processor, no worker",         1, 11,   -1, true,  0,  11},
    {"one processor, one thread",        1, 38,   -1, true,  1,  11},
    {"one processor, never two",         1, 500,  -1, true,  1,  11},
    // Chosen by the user: kept, and the start fits only with all of them.
    {"the user's eight do not fit",      8, 42,   8,  false, 8,  43},
    {"the user's eight fit",             8, 43,   8,  true,  8,  43},
    {"the user's none",                  8, 19,   0,  true,  0,  19},
    {"the user's many on one processor", 1, 101,  30, true,  30, 101},
};
// clang-format on

TEST(PFrameworkThreadBudget, DriverThreadsFitTheBudget)
{
    EXPECT_EQ(PStartThreads::Needed(8), 17u);
    EXPECT_EQ(PStartThreads::Needed(1), 9u);
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.name);
        PThreadBudget budget;
        budget.processorCount = row.processors;
        budget.threadsLeft = row.threadsLeft;
        budget.chosenDriverThreads = row.chosen;
        const auto choice = ChooseDriverThreads(budget);
        EXPECT_EQ(choice.fits, row.fits);
        EXPECT_EQ(choice.count, row.count);
        EXPECT_EQ(choice.needed, row.needed);
    }
}

}  // namespace
