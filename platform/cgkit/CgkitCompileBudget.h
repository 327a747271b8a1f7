// The run's budget of compile time. Each program's compile is bounded by the
// compile process's limits, but a content of many costly programs would add
// them up without end: every compile in a compile process and every load of
// a program that passed (the game's driver compiles its text again, unless
// its shader cache holds it) spends from one budget for the whole run. Time
// counts while at least one compile or load runs, so two at once spend it
// once. Once it is spent, later programs are refused unsent, each a compile
// error that says why. Any thread.
#pragma once

#include <chrono>
#include <string>

namespace Cgkit
{

// Compiles and loads together; with the last load, which runs in the GL
// driver and cannot be stopped, the game waits on compiles for at most
// about 30 s over a run.
inline constexpr std::chrono::milliseconds kRunCompileBudget{25000};

// A compile or a load, spending from the budget while it lives.
class BudgetedWork
{
public:
    BudgetedWork();
    ~BudgetedWork();
    BudgetedWork(const BudgetedWork&) = delete;
    BudgetedWork& operator=(const BudgetedWork&) = delete;

    // When the budget runs out unless other work ends first (then later):
    // a compile is stopped there.
    std::chrono::steady_clock::time_point deadline() const { return m_deadline; }

private:
    std::chrono::steady_clock::time_point m_deadline;
};

bool RunBudgetSpent();
// The listing's line for a program the spent budget stopped or refused.
std::string RunBudgetListing();

// For tests: a budget of the given length, none of it spent; and what has
// been spent so far, the work running now included.
void SetRunCompileBudgetForTests(std::chrono::milliseconds budget);
std::chrono::nanoseconds RunCompileTimeSpent();

}  // namespace Cgkit
