// Built into every test program: each runs headless and under the same
// sanitizer settings however it is started (by CTest, by hand, in a child
// process), since an environment list given to the discovered tests does not
// survive CTest's list splitting. A variable already set is kept.
#include <cstdlib>

// intercept_tls_get_addr=0: the runtime takes a thread-local block of a loaded
// library (the GL driver's) that happens to start 16 bytes past a page for one
// with an old glibc's header, reads the words before it as its range, and its
// leak check at exit then dies scanning that range ("Tracer caught signal
// 11"), about one program in 500 that draws. The blocks stay reachable
// through each thread's vector of them, which the check scans as it is.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0";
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
