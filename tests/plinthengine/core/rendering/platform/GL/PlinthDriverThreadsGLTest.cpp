// The GL driver's thread count as the driver reads it, held against the
// driver itself: for each text of LP_NUM_THREADS a fresh copy of this program
// makes a GL context and counts the threads the driver started with it. The
// copy's driver settings that start threads are its own, whatever the
// environment the test runs in says of them: its shader cache is on, in a
// folder of its own (the driver starts the cache's thread only with a cache
// it can write), and its GL thread (`mesa_glthread`, which a user may keep
// on for games: one thread more with each context) is off.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PlinthSystemFiles.h"
#include "rendering/platform/GL/PlinthDriverThreadsGL.h"
#include "support/LimitedCopy.h"
#include "support/TempFolder.h"

namespace
{

using Plinth::PPlatform::kDriverThreadsVariable;
using Plinth::PPlatform::PDriverThreadsGL;
using Plinth::PPlatform::ReadDriverThreads;

constexpr const char* kRowVariable = "PLINTH_DRIVER_THREADS_ROW";

struct Row
{
    const char* name;
    // The variable's text; null: unset.
    const char* text;
    // What the driver takes on eight processors and on one.
    uint32_t onEight;
    uint32_t onOne;
};

// clang-format off
const Row kRows[] = {
    // No number: the driver's default, one a processor from two on.
    {"unset",                   nullptr,      8,  0},
    {"empty",                   "",           8,  0},
    {"text",                    "text",       8,  0},
    // A number, read up to what follows it, in C's bases.
    {"none",                    "0",          0,  0},
    {"one",                     "1",          1,  1},
    {"trailing text",           "8x",         8,  8},
    {"hexadecimal",             "0x10",       16, 16},
    {"octal",                   "010",        8,  8},
    {"leading space and sign",  " +3",        3,  3},
    // Capped at the driver's most; a negative number wraps to a large one.
    {"negative",                "-3",         32, 32},
    {"past the most",           "64",         32, 32},
    {"far past it",             "2000",       32, 32},
    {"past the long's range",   "99999999999999999999", 32, 32},
    // Cut to 32 bits.
    {"2^32 and 2",              "4294967298", 2,  2},
};
// clang-format on

TEST(PDriverThreadsGL, TheCountIsReadAsTheDriverReadsIt)
{
    for (const Row& row : kRows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReadDriverThreads(row.text, 8), row.onEight);
        EXPECT_EQ(ReadDriverThreads(row.text, 1), row.onOne);
    }
}

// The row's context, in the copy: the threads it started are the driver's
// for the count read, one for the context and one in the screen's pool a
// count, and its first shader cache's.
TEST(PDriverThreadsGL, DISABLED_MakeAContext)
{
    const char* index = std::getenv(kRowVariable);
    ASSERT_NE(index, nullptr);
    const Row& row = kRows[std::atoi(index)];
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof(mine), &mine), 0);
    const uint32_t processors = uint32_t(CPU_COUNT(&mine));
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window =
        SDL_CreateWindow("driver threads", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const uint32_t before = Plinth::ThreadsShown();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    const uint32_t started = Plinth::ThreadsShown() - before;
    const uint32_t read = ReadDriverThreads(row.text, processors);
    EXPECT_EQ(started, PDriverThreadsGL::ForContext(read) + PDriverThreadsGL::ForScreen(read) +
                           PDriverThreadsGL::kShaderCacheAtContext)
        << "read " << read << " on " << processors << " processors";
    std::fflush(nullptr);
    // The driver's teardown is not this test's.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
}

class DriverThreadsGLTest : public ::testing::TestWithParam<size_t>
{
};

TEST_P(DriverThreadsGLTest, TheDriverStartsAsManyAsRead)
{
    const Row& row = kRows[GetParam()];
    const PlinthTest::TempFolder shaderCache;
    std::vector<std::string> additions = {
        std::string(kRowVariable) + "=" + std::to_string(GetParam()),
        "MESA_SHADER_CACHE_DISABLE=false",
        "MESA_SHADER_CACHE_DIR=" + shaderCache.path().string(),
        "mesa_glthread=false",
    };
    if (row.text != nullptr)
        additions.push_back(std::string(kDriverThreadsVariable) + "=" + row.text);
    const std::vector<std::string> variables =
        PlinthTest::EnvironmentWith(additions, {kDriverThreadsVariable});
    PlinthTest::LimitedCopy copy({});
    const PlinthTest::LimitedCopy::End end =
        copy.run("PDriverThreadsGL.DISABLED_MakeAContext", variables, std::chrono::seconds(60));
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status << "\n" << end.output;
    EXPECT_EQ(WEXITSTATUS(end.status), 0) << row.name << "\n" << end.output;
}

INSTANTIATE_TEST_SUITE_P(EachText, DriverThreadsGLTest,
                         ::testing::Range(size_t(0), std::size(kRows)),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                             std::string name = kRows[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
