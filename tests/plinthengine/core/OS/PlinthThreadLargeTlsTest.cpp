// A program whose libraries keep large thread-local data (a logging library,
// say) needs larger thread stacks than it asks for: the C library takes that
// data out of each new thread's stack. Threads still start.
#include <gtest/gtest.h>

#include <cstring>

#include "BodyThread.h"
#include "OS/PlinthThread.h"
#include "support/TimeLimit.h"

namespace
{

// More than a 32 KB stack can hold beside the thread's own needs.
thread_local char t_largeBlock[96 * 1024];

TEST(PlinthThreadLargeTls, ThreadsWithSmallStacksStillStart)
{
    PlinthTest::RunWithTimeLimit(
        []
        {
            for (const uint32_t request : {0u, 0x8000u, 0x10000u})
            {
                SCOPED_TRACE(request);
                bool ran = false;
                PlinthTest::BodyThread thread(
                    [&]
                    {
                        std::memset(t_largeBlock, 1, sizeof(t_largeBlock));
                        ran = t_largeBlock[sizeof(t_largeBlock) - 1] == 1;
                        return 0u;
                    });
                Plinth::PThreadCreateInfo info(nullptr);
                info.m_stackSize = request;
                ASSERT_EQ(thread.start(info), Plinth::PE_NO_ERROR);
                thread.join();
                EXPECT_TRUE(ran);
            }
        });
}

}  // namespace
