// Threads that each wait once on the same object, counting those released.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "BodyThread.h"

namespace PlinthTest
{

class WaiterGroup
{
public:
    WaiterGroup(int count, std::function<Plinth::PResult()> wait) : m_wait(std::move(wait))
    {
        for (int i = 0; i < count; ++i)
        {
            m_threads.push_back(std::make_unique<BodyThread>(
                [this]
                {
                    EXPECT_EQ(m_wait(), Plinth::PE_NO_ERROR);
                    ++m_released;
                    return 0u;
                }));
            EXPECT_EQ(m_threads.back()->start(), Plinth::PE_NO_ERROR);
        }
    }
    ~WaiterGroup() { join(); }

    // Waits until count waiters are through, then gives the others pause
    // milliseconds to follow, which they must not; returns how many are through.
    int settleAt(int count, uint32_t pause)
    {
        while (m_released.load() < count)
        {
            Plinth::PThread::Sleep(1);
        }
        Plinth::PThread::Sleep(pause);
        return m_released.load();
    }

    // Waits for every waiter; returns how many were released.
    int join()
    {
        for (const auto& thread : m_threads)
        {
            thread->join();
        }
        return m_released.load();
    }

private:
    std::function<Plinth::PResult()> m_wait;
    std::atomic<int> m_released{0};
    std::vector<std::unique_ptr<BodyThread>> m_threads;
};

}  // namespace PlinthTest
