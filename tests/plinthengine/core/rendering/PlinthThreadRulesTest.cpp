// The render thread's rules asserted: render-command work on another thread,
// GL work without the render-context lock and a stand-in without the lock end
// the process with the rule and where it was broken; the lock's holder that
// declares a stand-in passes. Each broken rule runs in a child process.
#include <gtest/gtest.h>

#include <thread>

#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThreadStandIn.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace
{

using Plinth::PRendering::HoldsRenderContextLock;
using Plinth::PRendering::IsRenderThreadOrStandIn;
using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;
using Plinth::PRendering::PRenderThreadStandIn;

#if defined(PLINTH_CHECK_THREAD_RULES)
constexpr bool kRulesChecked = true;
#else
constexpr bool kRulesChecked = false;
#endif

template <typename Work>
void OnAnotherThread(Work work)
{
    std::thread thread(work);
    thread.join();
}

class ThreadRulesDeathTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!kRulesChecked)
        {
            GTEST_SKIP() << "thread rules are checked in the sanitizer builds only";
        }
        // The child starts afresh: other threads of this program may hold locks.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(ThreadRulesDeathTest, RenderCommandWorkOnAnotherThreadAborts)
{
    // No window is attached, so the lock's holder touches no GL context.
    EXPECT_DEATH(OnAnotherThread([] { PRenderInterfaceGL::getInstance().setClearDepth(0.5f); }),
                 "Thread rule broken: render thread only, in setClearDepth "
                 "\\(.*PlinthRenderInterfaceGL\\.cpp:[0-9]+\\)");
    // Holding the lock does not make a thread the render thread.
    EXPECT_DEATH(OnAnotherThread(
                     []
                     {
                         PRenderContextLock lock;
                         PRenderInterfaceGL::getInstance().setClearDepth(0.5f);
                     }),
                 "render thread only, in setClearDepth");
}

TEST_F(ThreadRulesDeathTest, GLWorkWithoutTheLockAborts)
{
    EXPECT_DEATH(OnAnotherThread([] { PRenderInterfaceGL::getInstance().terminate(); }),
                 "Thread rule broken: caller holds the render-context lock, in terminate "
                 "\\(.*PlinthRenderInterfaceGL\\.cpp:[0-9]+\\)");
    EXPECT_DEATH(PRenderInterfaceGL::getInstance().bindVertexBuffer(0),
                 "caller holds the render-context lock, in bindVertexBuffer");
}

TEST_F(ThreadRulesDeathTest, AStandInWithoutTheLockAborts)
{
    EXPECT_DEATH(PRenderThreadStandIn standIn,
                 "caller holds the render-context lock, in PRenderThreadStandIn");
}

TEST(ThreadRulesTest, AStandInCountsOnItsOwnThreadWhileItHoldsTheLock)
{
    EXPECT_FALSE(HoldsRenderContextLock());
    EXPECT_FALSE(IsRenderThreadOrStandIn());
    {
        PRenderContextLock lock;
        EXPECT_TRUE(HoldsRenderContextLock());
        EXPECT_FALSE(IsRenderThreadOrStandIn());
        PRenderThreadStandIn standIn;
        EXPECT_TRUE(IsRenderThreadOrStandIn());
        // The render-command work the stand-in may do, asserted or not.
        PRenderInterfaceGL::getInstance().setClearDepth(0.25f);
        EXPECT_FLOAT_EQ(PRenderInterfaceGL::getInstance().getClearDepth(), 0.25f);
        PRenderInterfaceGL::getInstance().setClearDepth(1.0f);
        bool otherThread[2] = {true, true};
        OnAnotherThread(
            [&]
            {
                otherThread[0] = HoldsRenderContextLock();
                otherThread[1] = IsRenderThreadOrStandIn();
            });
        EXPECT_FALSE(otherThread[0]);
        EXPECT_FALSE(otherThread[1]);
    }
    EXPECT_FALSE(HoldsRenderContextLock());
    EXPECT_EQ(PRenderThreadStandIn::GetDepth(), 0u);
}

}  // namespace
