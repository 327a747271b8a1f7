// The GL driver's own threads: what Mesa's software renderer (llvmpipe), the
// driver here, starts in a process that makes GL contexts, and how it reads
// the count it is given. It starts them without checking that they started
// and waits for good, at a context's first draw or at its teardown, for one
// that did not, so whoever starts it under a limit of tasks counts them
// first (PlinthFrameworkThreadBudget.h).
#pragma once

#include <cstdint>

namespace Plinth::PPlatform
{

// The variable the driver reads its thread count from, when its screen is
// made.
inline constexpr const char* kDriverThreadsVariable = "LP_NUM_THREADS";
// The most threads the driver gives a context or its screen's pool, whatever
// the variable says.
inline constexpr uint32_t kDriverMostThreads = 32;

// The thread count the driver takes, read as it reads it: the variable's
// text (null: unset) as C's strtol reads a number (leading space, a sign,
// 0x for hexadecimal, a leading 0 for octal) up to the first character that
// is not part of it, cut to an unsigned 32-bit count (so that a negative
// number or one of 2^32 and more wraps) and capped at kDriverMostThreads.
// Without a number (unset, empty, text) the driver's default: one a
// processor with two processors or more, else none (it then draws on the
// thread that draws).
uint32_t ReadDriverThreads(const char* text, uint32_t processorCount);

// The threads the driver starts in one process.
struct PDriverThreadsGL
{
    // For a thread count of n: n for each GL context and n in its screen's
    // pool, started as the context is made.
    static constexpr uint32_t ForContext(uint32_t n) { return n; }
    static constexpr uint32_t ForScreen(uint32_t n) { return n; }
    // Its shader caches' threads, whatever the count, where its disk cache
    // is on (the default, in a folder it can write; none with it off): one
    // started with the first context, and more as it goes on, a thread for
    // each cache it opens, unseen by whoever started it. The most seen in one
    // process, with an empty cache: three in the game, four in a compile
    // process. Counted as on, which costs room where it is off.
    static constexpr uint32_t kShaderCacheAtContext = 1;
    static constexpr uint32_t kShaderCache = 4;
};

}  // namespace Plinth::PPlatform
