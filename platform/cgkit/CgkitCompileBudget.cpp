// The budget counts the union of the intervals in which work runs: the
// interval of the work running now opened when the first of it began, and
// closes (adding to what was spent) when the last of it ends. Every work of
// one interval therefore shares one deadline.
#include "platform/cgkit/CgkitCompileBudget.h"

#include <cstdio>
#include <mutex>

namespace Cgkit
{
namespace
{

using Clock = std::chrono::steady_clock;

class RunBudget
{
public:
    Clock::time_point begin()
    {
        std::lock_guard lock(m_mutex);
        if (m_running++ == 0)
            m_busySince = Clock::now();
        return m_busySince + (m_budget - m_spent);
    }

    void end()
    {
        std::lock_guard lock(m_mutex);
        if (--m_running == 0)
            m_spent += Clock::now() - m_busySince;
    }

    std::chrono::nanoseconds spent()
    {
        std::lock_guard lock(m_mutex);
        return spentLocked();
    }

    bool isSpent()
    {
        std::lock_guard lock(m_mutex);
        return spentLocked() >= m_budget;
    }

    std::chrono::milliseconds budget()
    {
        std::lock_guard lock(m_mutex);
        return m_budget;
    }

    void reset(std::chrono::milliseconds budget)
    {
        std::lock_guard lock(m_mutex);
        m_budget = budget;
        m_spent = {};
        m_busySince = Clock::now();
    }

private:
    std::chrono::nanoseconds spentLocked() const
    {
        return m_running != 0 ? m_spent + (Clock::now() - m_busySince) : m_spent;
    }

    std::mutex m_mutex;
    std::chrono::milliseconds m_budget = kRunCompileBudget;
    std::chrono::nanoseconds m_spent{0};
    Clock::time_point m_busySince;
    int m_running = 0;
};

RunBudget& Budget()
{
    // Never destroyed: the compiling threads may run until the program exits.
    static RunBudget* const s_budget = new RunBudget;
    return *s_budget;
}

}  // namespace

BudgetedWork::BudgetedWork() : m_deadline(Budget().begin()) {}

BudgetedWork::~BudgetedWork()
{
    Budget().end();
}

bool RunBudgetSpent()
{
    return Budget().isSpent();
}

std::string RunBudgetListing()
{
    // Whole seconds in the game; tenths for the short budgets of tests.
    const long long milliseconds = Budget().budget().count();
    char seconds[32];
    if (milliseconds % 1000 == 0)
        std::snprintf(seconds, sizeof(seconds), "%lld", milliseconds / 1000);
    else
        std::snprintf(seconds, sizeof(seconds), "%.1f", double(milliseconds) / 1000.0);
    return std::string("cgc: error: the run's compiles have taken their ") + seconds +
           " s; no more programs are compiled in this run\n";
}

void SetRunCompileBudgetForTests(std::chrono::milliseconds budget)
{
    Budget().reset(budget);
}

std::chrono::nanoseconds RunCompileTimeSpent()
{
    return Budget().spent();
}

}  // namespace Cgkit
