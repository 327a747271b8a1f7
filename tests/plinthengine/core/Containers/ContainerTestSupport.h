// Fixtures the container tests share: an element class that counts its
// constructions and destructions and owns a heap block (so ASan sees a missed
// or doubled destruction), an allocator that can be made to fail, and report
// texts with the line number taken out.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PlinthResult.h"

namespace ContainerTests
{

class Counted
{
public:
    struct Tally
    {
        int defaultConstructed = 0;
        int valueConstructed = 0;
        int copied = 0;
        int destroyed = 0;
        int live() const { return defaultConstructed + valueConstructed + copied - destroyed; }
    };

    Counted();
    explicit Counted(int value);
    Counted(const Counted& source);
    Counted& operator=(const Counted& source);
    ~Counted();

    int value() const { return *m_value; }

    static Tally& GetTally();
    static void ResetTally() { GetTally() = Tally{}; }

private:
    int* m_value;
};

// While alive, engine allocations go through a filter that counts them and
// refuses them once the budget is spent. The budget starts unlimited.
class AllocationControl
{
public:
    AllocationControl();
    ~AllocationControl();
    AllocationControl(const AllocationControl&) = delete;
    AllocationControl& operator=(const AllocationControl&) = delete;

    void failAll() { allowNext(0); }
    void allowNext(int count);
    void allowAll() { allowNext(-1); }
    int getAllocationCount() const;
};

// The values of an array of Counted, in order.
template <typename Array>
std::vector<int> ValuesOf(const Array& array)
{
    std::vector<int> values;
    for (const Counted& element : array)
    {
        values.push_back(element.value());
    }
    return values;
}

// Resizes an array of Counted to count elements of the values 0, 1, 2, ...
template <typename Array>
void Fill(Array& array, uint32_t count)
{
    ASSERT_EQ(array.resize(count), Plinth::PE_NO_ERROR);
    for (uint32_t i = 0; i < count; ++i)
    {
        array[i] = Counted(int(i));
    }
}

// "unit(123): function: message" with the line number replaced by '#'.
std::string WithoutLine(const std::string& report);

// Runs operation while every engine allocation is refused and returns what it
// printed at the error level, line numbers replaced by '#'.
std::string ReportWhileAllocationsFail(const std::function<void()>& operation);

}  // namespace ContainerTests
