// The depth of a costly program (CgkitHostilePrograms.h's CostlyProgram)
// whose compile costs what a test needs, found by compiling it on the
// machine that runs the test. The choice is a function of the compiles'
// measured costs, and of how a compile ended at a limit, alone, so a test
// can feed it any machine's.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace CgkitTest
{

// What a test needs of a costly program's compile, in seconds of the
// driver's processor time in a compile process: at least `least`, to show
// what the test is about, and less than `below`, far enough within the
// processor limit the test's compiles run under that a loaded machine's
// compile of it stays within.
struct CompileCost
{
    double least;
    double below;
};

// The costs of the depths, measured. No model of a level's cost holds from
// one machine or build to the next: a level costs from 1.7 to six times the
// one below (its code is twice the one below's, and the driver's passes over
// it grow by less or by more), one compile's processor time can be twice
// another's at the same depth on a loaded machine, and the first compile of
// a size in a process pays for the memory it takes anew. So each depth is
// judged by its own compiles, a few of them, and the search steps a level at
// a time.
class CostlyDepths
{
public:
    // One compile of the program at a depth, a new variant each time: its
    // cost in seconds, or infinity when it was refused (past the limits of
    // the compile).
    using Measure = std::function<double(int depth)>;

    // Where the search starts: a compile of about a second in the builds
    // here.
    static constexpr int kFirstDepth = 12;
    static constexpr int kShallowest = 9;
    // No test needs a deeper one; far deeper ones take gigabytes of the
    // driver's memory (HostilePrograms).
    static constexpr int kDeepest = 16;

    explicit CostlyDepths(Measure measure) : m_measure(std::move(measure)) {}

    // A depth whose compiles cost within `cost`: from kFirstDepth down while
    // they cost `below` or more, up while they cost less than `least`. Where
    // a level's step is wider than the bounds, so that no depth is within
    // them, the deepest that costs less than `below`.
    int costing(const CompileCost& cost)
    {
        int depth = kFirstDepth;
        int stepped = 0;  // +1 after a step up, -1 after a step down
        for (;;)
        {
            const Side side = sideOf(depth, cost);
            if (side == Side::Within)
                return depth;
            if (side == Side::Over)
            {
                if (stepped > 0)
                    return depth - 1;
                if (depth == kShallowest)
                    return depth;
                --depth;
                stepped = -1;
            }
            else
            {
                if (stepped < 0 || depth == kDeepest)
                    return depth;
                ++depth;
                stepped = 1;
            }
        }
    }

    // How a compile of the program at a depth, a new variant, ended under
    // the limit a depth is chosen to pass.
    enum class AtTheLimit
    {
        Passed,     // within it
        Refused,    // refused for its processor time, at that limit
        Otherwise,  // refused for another cause first (its memory, a crash)
    };
    using Check = std::function<AtTheLimit(int depth)>;

    // A depth past `depth` that costs `seconds` or more, and is refused at
    // the limit it is to pass. Its cost is stepped from the cheapest compile
    // measured at `depth` by the ratio of that to the dearest of two at the
    // level below, or by two where that is less (a level measured no dearer
    // than the one below, or one that grew by less: 1.7 times at the least
    // here). The step relies on the levels past `depth` growing by that
    // ratio a level or more, taken together: a level costs more over the one
    // below the deeper it is, and a compile measured long at the level below
    // is not taken for a steep level, so the step errs deep; compiles that
    // only need to pass a limit are not run to measure them. The depth so
    // chosen is checked once at the limit: one that passes is too shallow,
    // and the level above is checked; one refused for another cause (a deep
    // level's memory) too deep, and the level below is. Where no level is
    // refused at the limit, the last one checked.
    int past(double seconds, int depth, const Check& check)
    {
        const double cost = cheapest(depth);
        const std::vector<double>& belowSamples = samplesOf(depth - 1, 2);
        const double below = *std::max_element(belowSamples.begin(), belowSamples.end());
        const double ratio = below > 0 && below < cost ? std::max(2.0, cost / below) : 2.0;
        int chosen = depth;
        for (double step = cost; chosen < kDeepest && step < seconds; step *= ratio)
            ++chosen;
        int stepped = 0;  // +1 after a step up, -1 after a step down
        for (;;)
        {
            const AtTheLimit end = check(chosen);
            if (end == AtTheLimit::Refused)
                return chosen;
            if (end == AtTheLimit::Otherwise)
            {
                if (stepped > 0 || chosen == kShallowest)
                    return chosen;
                --chosen;
                stepped = -1;
            }
            else
            {
                if (stepped < 0 || chosen == kDeepest)
                    return chosen;
                ++chosen;
                stepped = 1;
            }
        }
    }

private:
    enum class Side
    {
        Under,
        Within,
        Over,
    };

    static Side sideOf(double seconds, const CompileCost& cost)
    {
        return seconds >= cost.below  ? Side::Over
               : seconds < cost.least ? Side::Under
                                      : Side::Within;
    }

    // The median of three compiles; the third is run only when the first two
    // fall on different sides of a bound, since the median lies between them
    // otherwise.
    Side sideOf(int depth, const CompileCost& cost)
    {
        std::vector<double>& samples = samplesOf(depth, 2);
        const Side first = sideOf(samples[0], cost);
        if (first == sideOf(samples[1], cost))
            return first;
        samplesOf(depth, 3);
        std::vector<double> three(samples.begin(), samples.begin() + 3);
        std::nth_element(three.begin(), three.begin() + 1, three.end());
        return sideOf(three[1], cost);
    }

    // The cheapest of two compiles at a depth.
    double cheapest(int depth)
    {
        const std::vector<double>& samples = samplesOf(depth, 2);
        return *std::min_element(samples.begin(), samples.end());
    }

    std::vector<double>& samplesOf(int depth, std::size_t count)
    {
        std::vector<double>& samples = m_samples[depth];
        while (samples.size() < count)
            samples.push_back(m_measure(depth));
        return samples;
    }

    Measure m_measure;
    std::map<int, std::vector<double>> m_samples;
};

}  // namespace CgkitTest
