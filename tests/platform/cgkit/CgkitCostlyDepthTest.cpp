// The costly program's depth chosen from measured compiles, on machines
// given as tables: what each depth's compile costs, and how far a compile
// measured strays from that on them. Whatever the first compiles say, the
// program chosen costs within the bounds a test asks for.
#include "tests/platform/cgkit/CgkitCostlyDepth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{

using CgkitTest::CompileCost;
using CgkitTest::CostlyDepths;

constexpr int kLevels = CostlyDepths::kDeepest - CostlyDepths::kShallowest;
constexpr double kRefused = std::numeric_limits<double>::infinity();
// The processor limit a depth is chosen to pass, and the least cost chosen
// past it: twice what the limit lets a compile take, as a loaded machine's
// compile measures up to twice a quiet one's.
constexpr double kLimit = 1.0;
constexpr double kPastTheLimit = 4.0;

struct Machine
{
    const char* what;
    double atTwelve;  // a compile at depth 12, in seconds
    // Each level's cost over the one below, from 10 over 9 to 16 over 15.
    std::array<double, kLevels> levels;
    // The n-th compile measured at a depth costs strays[n] times the depth's
    // cost (the last for any after), at every depth or at strayDepth alone;
    // from refusedFrom on, compiles are refused at their limit.
    std::vector<double> strays = {1.0};
    int strayDepth = 0;
    int refusedFrom = CostlyDepths::kDeepest + 1;
    // From this depth on, a compile under the limit a depth is chosen to
    // pass is refused for its memory before its processor time.
    int memoryFrom = CostlyDepths::kDeepest + 1;

    CostlyDepths::AtTheLimit atTheLimit(int depth) const
    {
        if (depth >= memoryFrom)
            return CostlyDepths::AtTheLimit::Otherwise;
        return cost(depth) >= kLimit ? CostlyDepths::AtTheLimit::Refused
                                     : CostlyDepths::AtTheLimit::Passed;
    }

    double measured(int depth, std::size_t n) const
    {
        const double stray = strays[std::min(n, strays.size() - 1)];
        return cost(depth) * (strayDepth == 0 || strayDepth == depth ? stray : 1.0);
    }

    double cost(int depth) const
    {
        if (depth >= refusedFrom)
            return kRefused;
        double seconds = atTwelve;
        for (int d = 12; d < depth; ++d)
            seconds *= levels[std::size_t(d - CostlyDepths::kShallowest)];
        for (int d = 12; d > depth; --d)
            seconds /= levels[std::size_t(d - 1 - CostlyDepths::kShallowest)];
        return seconds;
    }
};

// clang-format off
const Machine kMachines[] = {
    // The compiles that chose depth 14 here, past the limit of 4 s: 0.15 s at
    // 11 and 0.31 at 12, a ratio of 2.07, where a level costs 3 times the one
    // below.
    {"a level costing 3 times, the first compile at 12 measured at 0.69 of its cost",
                                             0.45, {3, 3, 3, 3, 3, 3, 3}, {0.69, 1.0}, 12},
    // Measured here in a release build at load 15: 0.09 s at 11, 0.33 at 12,
    // 1.4 at 13, 8.2 at 14, the first compile of each depth up to 1.6 times
    // the next.
    {"release here, the first compile of a size paying for its memory",
                                             0.33, {2.5, 2.5, 3.7, 4.2, 5.9, 6, 6}, {1.6, 1.0}},
    // The same at load 40, where a compile took twice the processor time.
    {"release here at load 40",              0.7,  {2.5, 2.5, 3.7, 4.2, 5.9, 6, 6}, {1.6, 1.0}},
    // ASan here: 0.73 s at 11, 1.4 at 12, 2.9 at 13, 8 at 14.
    {"the address sanitizer here",           1.4,  {2, 2, 1.9, 2.1, 2.8, 3, 3}, {1.2, 0.8, 1.0}},
    // TSan here: 0.46 s at 11, 0.8 at 12, 2.4 at 13, 9 at 14, the first
    // compile of each depth twice the next.
    {"the thread sanitizer here",            0.8,  {2, 2, 1.7, 3, 3.8, 4, 4}, {2.3, 1.0}},
    {"four times as fast: no depth costs from 0.5 to 2 s",
                                             0.09, {2.5, 2.5, 3.7, 4, 6, 6, 6}},
    {"one compile in three twice its cost",  0.45, {3, 3, 3, 3, 3, 3, 3}, {1.0, 2.0, 1.0}},
    {"one compile in three half its cost",   0.6,  {3, 3, 3, 3, 3, 3, 3}, {0.5, 1.0, 1.0}},
    {"slow: 6 s at 12",                      6,    {2.8, 2.8, 2.8, 3, 3, 3, 3}},
    {"slow, refused past its limit from 12", 6,    {2.8, 2.8, 2.8, 3, 3, 3, 3}, {1.0}, 0, 12},
    // A level costing 3.5 to 5 times the one below, as the address sanitizer
    // here measured, and a compile at 16 refused for its memory at the limit:
    // a cost doubled from 13 chose 16 wherever 13's compiles measured under
    // a second, and wherever the search settled on 12 under half a second.
    // One compile at 13 measured twice as long, at 1.9 s: a search for a
    // second or more takes 13's median, not that one, and so 14. (Where
    // every compile of a depth measured twice its cost, no search could tell
    // it from a level twice as dear.)
    {"3.5 to 5 times a level, 13 under a second",
                                             0.21, {2.5, 2.5, 3.5, 4.5, 5, 5, 5}, {1.0}, 0, 17, 16},
    {"the same, 13's first compile measured twice as long",
                                             0.21, {2.5, 2.5, 3.5, 4.5, 5, 5, 5}, {2.0, 1.0}, 13, 17, 16},
    {"3.5 to 5 times a level, the search settling on 12",
                                             0.45, {2.5, 2.5, 3.5, 4.9, 5, 5, 5}, {1.0}, 0, 17, 16},
    // Doubling, with memory that runs out at 15: the level below is taken.
    {"doubling, refused for its memory from 15",
                                             0.6,  {2, 2, 2, 2, 2, 2, 2}, {1.0}, 0, 17, 15},
};
// clang-format on

// The bounds the tests ask for; and the least cost that the compile-wait
// tests ask for past their limit, found from the depth of about a second.
const CompileCost kCosts[] = {{0.2, 1.0}, {0.5, 2.0}, {0.4, 4.0}, {0.5, 2.5},
                              {0.6, 5.0}, {1.0, 2.5}, {0.5, 5.0}, {1.0, 10.0}};

std::string Text(const CompileCost& cost)
{
    return std::to_string(cost.least) + " to " + std::to_string(cost.below) + " s";
}

TEST(CgkitCostlyDepth, TheProgramChosenCostsWithinItsBoundsOnEveryMachine)
{
    for (const Machine& machine : kMachines)
    {
        SCOPED_TRACE(machine.what);
        std::map<int, std::size_t> compiles;
        CostlyDepths depths([&](int depth) { return machine.measured(depth, compiles[depth]++); });
        for (const CompileCost& cost : kCosts)
        {
            SCOPED_TRACE(Text(cost));
            const int depth = depths.costing(cost);
            ASSERT_GE(depth, CostlyDepths::kShallowest);
            ASSERT_LE(depth, CostlyDepths::kDeepest);
            bool fits = false;
            for (int d = CostlyDepths::kShallowest; d <= CostlyDepths::kDeepest; ++d)
                fits = fits || (machine.cost(d) >= cost.least && machine.cost(d) < cost.below);
            EXPECT_LT(machine.cost(depth), cost.below) << "depth " << depth;
            if (fits)
            {
                EXPECT_GE(machine.cost(depth), cost.least) << "depth " << depth;
            }
            else if (depth < CostlyDepths::kDeepest)
            {
                EXPECT_GE(machine.cost(depth + 1), cost.below)
                    << "depth " << depth << ": a deeper one is within the limit";
            }
        }
        // Past a limit, from the second's depth: refused at the limit, for
        // its processor time, wherever a level is; and costing twice what
        // the limit lets a compile take wherever such a level is refused so,
        // at most two levels deeper than the shallowest of them (the step
        // errs deep, and a level past it is refused at the limit all the
        // same). A check or two.
        const int from = depths.costing({0.5, 2.0});
        int checks = 0;
        const int past = depths.past(kPastTheLimit, from,
                                     [&](int depth)
                                     {
                                         ++checks;
                                         return machine.atTheLimit(depth);
                                     });
        std::optional<int> refused;
        std::optional<int> refusedPastTheMargin;
        for (int d = CostlyDepths::kDeepest; d > from; --d)
        {
            if (machine.atTheLimit(d) != CostlyDepths::AtTheLimit::Refused)
                continue;
            refused = d;
            if (machine.cost(d) >= kPastTheLimit)
                refusedPastTheMargin = d;
        }
        if (refused.has_value())
        {
            EXPECT_EQ(int(machine.atTheLimit(past)), int(CostlyDepths::AtTheLimit::Refused))
                << "depth " << past;
        }
        if (refusedPastTheMargin.has_value())
        {
            EXPECT_GE(machine.cost(past), kPastTheLimit) << "depth " << past;
            EXPECT_LE(past, *refusedPastTheMargin + 2);
        }
        EXPECT_LE(checks, 2);
        // Each depth compiled a few times at most: the search steps a level at
        // a time, and keeps what it measured.
        for (const auto& [depth, count] : compiles)
            EXPECT_LE(count, 3u) << "depth " << depth;
    }
}

}  // namespace
