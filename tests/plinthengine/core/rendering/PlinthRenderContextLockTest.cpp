// The render-context lock hands the GL context to whichever thread holds it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <atomic>
#include <thread>

#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthUtilityRendering.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "support/GLTestContext.h"
#include "support/TimeLimit.h"

namespace
{

using Plinth::PRendering::PRenderContextLock;
using Plinth::PRendering::PRenderInterfaceGL;

TEST(RenderContextLockTest, GuardWithoutAContextOnlyCountsAndTouchesNoGL)
{
    // Guards made while the interface has no context must not touch GL, so the test needs that
    // state. Other tests' TearDown calls terminate to leave the singleton without a context again.
    ASSERT_EQ(PRenderInterfaceGL::getInstance().getContext(), nullptr);
    {
        PRenderContextLock outer;
        // Each nested guard raises the recursion count by one, and each guard's end lowers it by
        // one.
        EXPECT_EQ(PRenderContextLock::GetRecursionCount(), 1);
        {
            PRenderContextLock inner;
            EXPECT_EQ(PRenderContextLock::GetRecursionCount(), 2);
        }
        EXPECT_EQ(PRenderContextLock::GetRecursionCount(), 1);
    }
    // The count returns to 0 once the outermost guard ends. If it did not, every later guard in
    // the process would start from a wrong depth.
    EXPECT_EQ(PRenderContextLock::GetRecursionCount(), 0);
}

// The module's initialize and terminate bracket a guard. Both must report PE_NO_ERROR, and the
// guard between them must count normally.
TEST(RenderContextLockTest, RenderingModuleCreatesAndDestroysTheLockEvent)
{
    Plinth::PRendering::PUtilityRendering module;
    EXPECT_STREQ(module.getName(), "Rendering");
    EXPECT_EQ(module.initialize(), Plinth::PE_NO_ERROR);
    {
        PRenderContextLock guard;
        EXPECT_EQ(PRenderContextLock::GetRecursionCount(), 1);
    }
    EXPECT_EQ(module.terminate(), Plinth::PE_NO_ERROR);
}

// The interface owns the test context between SetUp and TearDown; the
// context is current on no thread outside a guard.
class RenderContextLockGLTest : public testing::Test
{
protected:
    // The global lock is set up before any guard exists. The interface is initialised inside a
    // guard, so it can issue GL calls while it attaches the window and context.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.isValid()) << m_gl.error();
        ASSERT_EQ(PRenderContextLock::initializeGlobalLock(), Plinth::PE_NO_ERROR);
        PRenderContextLock guard;
        const Plinth::PRendering::PWindowDescriptionGL window{m_gl.window(), m_gl.context()};
        ASSERT_EQ(PRenderInterfaceGL::getInstance().initialize(&window), Plinth::PE_NO_ERROR);
    }
    // The steps of SetUp run here in reverse. The interface is terminated while a guard is still
    // held, and the global lock is torn down only after the last guard is gone.
    void TearDown() override
    {
        {
            PRenderContextLock guard;
            PRenderInterfaceGL::getInstance().terminate();
        }
        PRenderContextLock::terminateGlobalLock();
    }

    PlinthTest::GLTestContext m_gl;
};

TEST_F(RenderContextLockGLTest, OutermostGuardMakesCurrentAndReleasesNestedOnesDoNot)
{
    EXPECT_FALSE(m_gl.isCurrent());
    {
        PRenderContextLock outer;
        EXPECT_TRUE(m_gl.isCurrent());
        {
            PRenderContextLock inner;
            EXPECT_TRUE(m_gl.isCurrent());
        }
        EXPECT_TRUE(m_gl.isCurrent());
        // A non-null version string shows that the context is usable for real GL queries inside
        // the guard, not only reported current.
        EXPECT_NE(glGetString(GL_VERSION), nullptr);
    }
    // Only the end of the outermost guard releases the context. After that, this thread holds
    // nothing.
    EXPECT_FALSE(m_gl.isCurrent());
}

// Each of the two threads takes and drops the guard 50 times, so the context must move between
// them again and again. Both threads write failures, so it is atomic.
TEST_F(RenderContextLockGLTest, TwoThreadsAlternatingEachHoldTheContextInsideTheirGuard)
{
    constexpr int kRounds = 50;
    std::atomic<int> failures{0};
    PlinthTest::RunWithTimeLimit(
        [&]
        {
            auto worker = [&]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    PRenderContextLock guard;
                    // If a guard ever returns without the context current, the round is counted as
                    // a failure. GL is then skipped for that round.
                    if (!m_gl.isCurrent())
                    {
                        ++failures;
                        continue;
                    }
                    // A clear is real GL work. A GL error after it would mean the context was
                    // current but not usable on this thread.
                    glClear(GL_COLOR_BUFFER_BIT);
                    if (glGetError() != GL_NO_ERROR)
                    {
                        ++failures;
                    }
                }
                // Once the loop is done, the thread is outside every guard, so the context must no
                // longer be current on it.
                if (m_gl.isCurrent())
                {
                    ++failures;
                }
            };
            std::thread first(worker);
            std::thread second(worker);
            first.join();
            second.join();
        });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(m_gl.isCurrent());
}

}  // namespace
