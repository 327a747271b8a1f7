// Thread-rule asserts. A function that may run on one thread only, or only
// under the render-context lock, states its rule at its start with one of the
// macros below. Builds that define PLINTH_CHECK_THREAD_RULES (the sanitizer
// presets) check the rules; other builds compile the macros to nothing. A
// broken rule prints the rule, the function, the file and the line, and aborts.
#pragma once

namespace Plinth
{

// Prints "Thread rule broken: <rule>" with where, then aborts.
[[noreturn]] void ThreadRuleBroken(const char* rule, const char* function, const char* file,
                                   int line);

// Whether the calling thread is the process's first thread, the one that runs
// static initialisation and main, or stands in for it (PMainThreadStandIn).
bool IsMainThread();

// Declares that the calling thread plays the main thread's part for the
// guard's lifetime, while the main thread waits for it to finish (a test's
// time-limited runner). The guard belongs to the thread that made it.
class PMainThreadStandIn
{
public:
    PMainThreadStandIn();
    ~PMainThreadStandIn();
    PMainThreadStandIn(const PMainThreadStandIn&) = delete;
    PMainThreadStandIn& operator=(const PMainThreadStandIn&) = delete;
};

namespace PRendering
{

// Answered by the rendering module, which every function asserting them links.
// Whether the calling thread is the render thread, or stands in for it
// (PRenderThreadStandIn) while holding the render-context lock.
bool IsRenderThreadOrStandIn();
// Whether the calling thread holds the render-context lock.
bool HoldsRenderContextLock();

}  // namespace PRendering

}  // namespace Plinth

#if defined(PLINTH_CHECK_THREAD_RULES)
#define PLINTH_ASSERT_THREAD_RULE(holds, rule) \
    ((holds) ? static_cast<void>(0)            \
             : ::Plinth::ThreadRuleBroken(rule, __func__, __FILE__, __LINE__))
#else
#define PLINTH_ASSERT_THREAD_RULE(holds, rule) static_cast<void>(0)
#endif

// clang-format off
#define PLINTH_ASSERT_MAIN_THREAD() \
    PLINTH_ASSERT_THREAD_RULE(::Plinth::IsMainThread(), "main thread only")
#define PLINTH_ASSERT_RENDER_THREAD() \
    PLINTH_ASSERT_THREAD_RULE(::Plinth::PRendering::IsRenderThreadOrStandIn(), "render thread only")
#define PLINTH_ASSERT_RENDER_CONTEXT_LOCKED() \
    PLINTH_ASSERT_THREAD_RULE(::Plinth::PRendering::HoldsRenderContextLock(), \
                              "caller holds the render-context lock")
// clang-format on
