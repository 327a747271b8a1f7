/*
 * Implements the container test fixtures. Counted owns one heap int and records each construction
 * and destruction in a single shared tally. An allocation filter is driven by a budget and a count
 * held in two file-level variables. Helpers blank out the line number of a printed report.
 * AllocationControl installs the filter for its lifetime and resets the budget and the count each
 * time it is created.
 */
#include "ContainerTestSupport.h"

#include <cctype>

#include "PlinthMemory.h"
#include "PlinthPrint.h"
#include "support/PrintCapture.h"

namespace ContainerTests
{

namespace
{

int g_allocationBudget = -1;  // -1: unlimited
int g_allocationCount = 0;

// A budget of 0 refuses. A positive budget is spent one allocation at a time, so allowNext(2)
// grants two and refuses the third. A budget of -1 never runs out. Only granted allocations are
// counted.
bool FilterAllocation(size_t, size_t)
{
    if (g_allocationBudget == 0)
    {
        return false;
    }
    if (g_allocationBudget > 0)
    {
        --g_allocationBudget;
    }
    ++g_allocationCount;
    return true;
}

}  // namespace

Counted::Counted() : m_value(new int(-1))
{
    ++GetTally().defaultConstructed;
}

Counted::Counted(int value) : m_value(new int(value))
{
    ++GetTally().valueConstructed;
}

Counted::Counted(const Counted& source) : m_value(new int(*source.m_value))
{
    ++GetTally().copied;
}

// Copies the value into the existing block, so assignment allocates nothing and leaves the tally
// untouched.
Counted& Counted::operator=(const Counted& source)
{
    *m_value = *source.m_value;
    return *this;
}

Counted::~Counted()
{
    delete m_value;
    ++GetTally().destroyed;
}

Counted::Tally& Counted::GetTally()
{
    static Tally tally;
    return tally;
}

AllocationControl::AllocationControl()
{
    g_allocationBudget = -1;
    g_allocationCount = 0;
    Plinth::SetAllocationFilter(&FilterAllocation);
}

AllocationControl::~AllocationControl()
{
    Plinth::SetAllocationFilter(nullptr);
}

void AllocationControl::allowNext(int count)
{
    g_allocationBudget = count;
}

int AllocationControl::getAllocationCount() const
{
    return g_allocationCount;
}

std::string WithoutLine(const std::string& report)
{
    const size_t open = report.find('(');
    size_t close = open == std::string::npos ? open : open + 1;
    while (close < report.size() && std::isdigit(static_cast<unsigned char>(report[close])))
    {
        ++close;
    }
    if (open == std::string::npos || close == open + 1 || close >= report.size() ||
        report[close] != ')')
    {
        return report;
    }
    // "unit(123): f: m" becomes "unit(#): f: m". With no '(', no digits after it, or no ')' right
    // after the digits, the report comes back unchanged. Only the first '(' is considered.
    return report.substr(0, open + 1) + "#" + report.substr(close);
}

std::string ReportWhileAllocationsFail(const std::function<void()>& operation)
{
    AllocationControl allocations;
    allocations.failAll();
    PlinthTest::PrintCapture capture;
    operation();
    return WithoutLine(capture.text(Plinth::PRINT_ERROR));
}

}  // namespace ContainerTests
