// The start and a compile as a game meets them, in whatever environment the
// program was started in: the compile process tests start it in one that
// lacks something (CgkitCompileEnvironmentTest.cpp) and read what it says.
//
//   cgkit_environment_probe [--ready-seconds=N] [--free-descriptors=N]
//                           [--at-once=N]
//
// The compile program is the stand-in (PLINTH_CG_COMPILER_STAND_IN) in the
// mode CGKIT_STAND_IN names, the real one when that is unset.
// --ready-seconds sets the window of a process yet to say it is ready;
// --free-descriptors leaves that many descriptors to open beyond those open
// at the start (the loader's and the sanitizer's runtime's, whatever they
// are): the process lowers its limit itself, so that a row means the same
// in every build. The compile processes inherit the limit.
//
// It runs the start's check, one compile, one compile through the lanes
// ahead, and given --at-once, N compiles at once on threads of their own,
// printing a line for each:
//   check: passed | check: failed: CAUSE
//   compile: compiled | compile: refused: LISTING
//   ahead: compiled | ahead: refused: LISTING
//   at once: compiled | at once: refused: LISTING
// Exit status: 0 all compiled, 1 the check failed (nothing compiled after),
// 2 a compile was refused, 3 an argument or the descriptor limit could not
// be taken.
#include "CgkitTestPrograms.h"
#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompileProcess.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace
{

constexpr const char* kFragment = "float4 main(float4 c : COLOR0) : COLOR { return c * 0.5; }";

// The value of an option "--name=N"; false when argument is another.
bool Option(const char* argument, const char* name, unsigned long& value)
{
    const std::size_t length = std::strlen(name);
    if (std::strncmp(argument, name, length) != 0 || argument[length] != '=')
        return false;
    value = std::strtoul(argument + length + 1, nullptr, 10);
    return true;
}

// A descriptor takes the lowest number free, and none may be at or past the
// limit: the limit is the free number after the count-th.
bool LeaveFreeDescriptors(unsigned long count)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    int number = 0;
    for (unsigned long free = 0;; ++number)
    {
        if (fcntl(number, F_GETFD) >= 0)
            continue;
        if (free == count)
            break;
        ++free;
    }
    if (rlim_t(number) > limit.rlim_cur)
        return false;
    limit.rlim_cur = rlim_t(number);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

int Refused(const char* what, const std::string& listing)
{
    std::printf("%s: refused: %s\n", what, listing.c_str());
    return 2;
}

// Compiles count programs at once, each on a thread of its own (the first on
// this one): more than the runtime keeps ready, so that one needs a process
// started for it. A thread the probe cannot start is no fault of the
// runtime's: its program is compiled here, after the others.
int CompileAtOnce(int count)
{
    struct Work
    {
        std::string source;
        bool compiled = false;
        std::string listing;
        std::thread thread;
    };
    std::vector<Work> works(static_cast<std::size_t>(count));
    const auto compile = [](Work& work)
    {
        Cgkit::CompiledProgram program;
        work.compiled = Cgkit::Compile(Cgkit::Stage::Fragment, work.source.c_str(), "main", nullptr,
                                       program, work.listing);
    };
    for (std::size_t i = 0; i < works.size(); ++i)
    {
        works[i].source = "float4 main(float4 c : COLOR0) : COLOR { return c * " +
                          std::to_string(i + 2) + ".0; }";
        if (i == 0)
            continue;
        try
        {
            works[i].thread = std::thread(compile, std::ref(works[i]));
        }
        catch (const std::system_error&)
        {
        }
    }
    compile(works[0]);
    for (Work& work : works)
    {
        if (work.thread.joinable())
            work.thread.join();
        else if (&work != &works[0])
            compile(work);
    }
    for (const Work& work : works)
    {
        if (!work.compiled)
            return Refused("at once", work.listing);
    }
    std::printf("at once: compiled\n");
    return 0;
}

}  // namespace

// Its rows run where the leak check at the end cannot: it lists the threads
// in /proc and stops them from a thread of its own. Leaks are the other
// tests' to find. A variable the sanitizer reads from /proc/self/environ is
// not seen without /proc, so the settings are here.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:abort_on_error=0:intercept_tls_get_addr=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

#if defined(PLINTH_TSAN_SUPPRESSIONS)
extern "C" const char* __tsan_default_options()
{
    return "second_deadlock_stack=1:suppressions=" PLINTH_TSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv)
{
    Cgkit::CompileLimits limits = Cgkit::kCompileLimits;
    int atOnce = 0;
    for (int i = 1; i < argc; ++i)
    {
        unsigned long value = 0;
        if (Option(argv[i], "--ready-seconds", value))
        {
            limits.readySeconds = std::uint32_t(value);
        }
        else if (Option(argv[i], "--at-once", value))
        {
            atOnce = int(value);
        }
        else if (Option(argv[i], "--free-descriptors", value))
        {
            if (!LeaveFreeDescriptors(value))
            {
                std::perror("cgkit_environment_probe: the descriptor limit");
                return 3;
            }
        }
        else
        {
            std::fprintf(stderr, "cgkit_environment_probe: unknown argument %s\n", argv[i]);
            return 3;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (std::getenv("CGKIT_STAND_IN") != nullptr)
        Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER_STAND_IN);
    else
        Cgkit::SetCompilerProgram(PLINTH_CG_COMPILER);
    Cgkit::SetCompileLimitsForTests(limits);

    std::string cause;
    if (!Cgkit::CheckCompileProcess(cause))
    {
        std::printf("check: failed: %s\n", cause.c_str());
        return 1;
    }
    std::printf("check: passed\n");

    Cgkit::CompiledProgram program;
    std::string listing;
    if (!Cgkit::Compile(Cgkit::Stage::Fragment, kFragment, "main", nullptr, program, listing))
        return Refused("compile", listing);
    std::printf("compile: compiled\n");

    Cgkit::CompileAhead(Cgkit::Stage::Vertex, CgkitTest::kVertexSource, "main",
                        CgkitTest::kArguments);
    if (!Cgkit::CompileOrTakeAhead(Cgkit::Stage::Vertex, CgkitTest::kVertexSource, "main",
                                   CgkitTest::kArguments, program, listing))
        return Refused("ahead", listing);
    std::printf("ahead: compiled\n");
    return atOnce > 0 ? CompileAtOnce(atOnce) : 0;
}
