// Threads that each wait once on the same object, counting those released.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BodyThread.h"
#include "PlinthSystemFiles.h"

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

    // Waits until every waiter sleeps (in its wait, the only place its body
    // can block) or limit milliseconds have passed; true when all sleep.
    bool allBlockedWithin(uint32_t limit)
    {
        for (uint32_t waited = 0; waited < limit; ++waited)
        {
            bool allSleeping = true;
            for (const auto& thread : m_threads)
            {
                allSleeping = allSleeping && IsSleeping(thread->thread().getThreadId());
            }
            if (allSleeping)
            {
                return true;
            }
            Plinth::PThread::Sleep(1);
        }
        return false;
    }

    // Waits at most limit milliseconds for count waiters to be through;
    // returns how many are.
    int releasedWithin(int count, uint32_t limit)
    {
        for (uint32_t waited = 0; m_released.load() < count && waited < limit; ++waited)
        {
            Plinth::PThread::Sleep(1);
        }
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
    // Whether the thread of this process with the system id threadId is
    // asleep, as the kernel's task state shows it.
    static bool IsSleeping(uint32_t threadId)
    {
        const std::string stat =
            Plinth::ReadSmallSystemFile("/proc/self/task/" + std::to_string(threadId) + "/stat");
        // "id (name) state ...": the name may hold spaces and parentheses.
        const size_t close = stat.rfind(')');
        return close != std::string::npos && stat.compare(close, 3, ") S") == 0;
    }

    std::function<Plinth::PResult()> m_wait;
    std::atomic<int> m_released{0};
    std::vector<std::unique_ptr<BodyThread>> m_threads;
};

}  // namespace PlinthTest
