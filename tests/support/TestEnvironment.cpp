// Built into every test program: each runs headless and under the same
// sanitizer settings however it is started (by CTest, by hand, in a child
// process), since an environment list given to the discovered tests does not
// survive CTest's list splitting. A variable already set is kept.
#include <cstdlib>

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

#if defined(PLINTH_TSAN_SUPPRESSIONS)
// A race reported fails the program at its exit (status 66). The suppressions
// name races inside system libraries only; ours are mended, not suppressed.
extern "C" const char* __tsan_default_options()
{
    return "second_deadlock_stack=1:suppressions=" PLINTH_TSAN_SUPPRESSIONS;
}
#endif

namespace
{

struct HeadlessDrivers
{
    HeadlessDrivers()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
};

const HeadlessDrivers g_headlessDrivers;

}  // namespace
