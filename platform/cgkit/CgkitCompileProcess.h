// Compiling in a process of its own. A program from an asset file can crash,
// stall or exhaust glslang or the GL driver's compiler, and no bound counted
// before a compile knows all the ways; so every compile runs in the compile
// program (CgkitCompilerMain.cpp), which takes it the whole way the runtime
// will: Cg to GLSL, then the GLSL compiled and linked by the same GL driver
// in an offscreen context of its own. Only a program that passed reaches the
// caller's GL context, whose driver then compiles the same text the same way.
//
// The compile program is found beside the running program's executable
// (never on PATH). A process is started ahead, kept for the next compile and
// started again when it dies; it says when it is ready. Each compile in it is
// held to limits of memory and processor time that the process sets itself.
// Its standard output and error are the runtime's pipe (CgkitCompileNotes.h),
// never the caller's.
//
// Progress decides, not the clock (CgkitProcessWatch.h):
// - A compile whose processes have all taken no processor time for a second
//   (stopped, traced, asleep, frozen), while a caller waits for it, is sent
//   to another process as well, up to kMostProcessesAtOnce at once and
//   kMostProcessesForOneCompile in all; the first result is taken and the
//   others are ended. No process is ended for being held: one that runs at
//   any duty cycle finishes its compile.
// - A process that a signal from outside ends (a kill, the out-of-memory
//   killer) is replaced, up to kTriesAfterOutsideEnds tries for one compile.
// - A process that takes no processor time for the limits' clock time while
//   none of its threads is stopped, runs, waits to run or waits on the disk
//   has stalled on its own: it is ended, and its compile goes on in its
//   other processes or is tried once more (kTriesAfterStalls).
// - Tries used up start no more processes; the compile is refused when none
//   of those it has is left.
// - Anything else the program brings on itself (a crash, a limit reached, a
//   malformed result) is a compile error like any other, its cause in the
//   listing.
// Only the start's check concludes that the compile program cannot be used
// (it ended, answered anything else, stalled or took its processor budget
// before it was ready), and later compiles then fail at once, naming why.
// Nothing waits for a process's death: an ended process is reaped by the
// next compile or start after it is gone, however long a debugger held it.
// Any thread may compile; compiles on two threads run in different
// processes.
#pragma once

#include "platform/cgkit/CgkitCompiler.h"
#include "platform/cgkit/CgkitSanitizers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Cgkit
{

inline constexpr const char* kCompilerProgramName = "cgkit_compiler";

struct CompileLimits
{
    // Memory a compile may take beyond what the ready process holds.
    std::uint32_t memoryMiB;
    // Processor time of one compile, the driver's threads included.
    std::uint32_t processorSeconds;
    // Time on the clock a compile may go without progress of its own (no
    // processor time taken while no thread is stopped, runs, waits to run or
    // waits on the disk): the stall window.
    std::uint32_t clockSeconds;
    // The same for a process yet to say it is ready, which may also take at
    // most this much processor time before it does.
    std::uint32_t readySeconds = 30;
};

// A sanitizer build's compiles take several times the processor time and
// the clock of a release build's (its allocator and checks run in the
// compiler and beside the driver; up to 7 times here under the thread
// sanitizer): its limits are scaled to match, so that a program within the
// release build's limits is within its own.
#if defined(CGKIT_THREAD_SANITIZER)
inline constexpr std::uint32_t kSanitizerSlowdown = 8;
#elif defined(CGKIT_ADDRESS_SANITIZER)
inline constexpr std::uint32_t kSanitizerSlowdown = 3;
#else
inline constexpr std::uint32_t kSanitizerSlowdown = 1;
#endif

// The sample effects compile in a tenth of a second and a few MiB; these
// leave room for programs a hundred times their size, and keep the stall of
// the game's own compile of a program that passed (its driver compiles the
// same text again, unless its shader cache holds it) to a few seconds.
inline constexpr CompileLimits kCompileLimits = {
    1024,                     // memoryMiB
    5 * kSanitizerSlowdown,   // processorSeconds
    30 * kSanitizerSlowdown,  // clockSeconds
    30,                       // readySeconds
};

// A compile's processes: at most this many at once, its first and two
// beside it while every one it has is held (a debugger on one, a stop on the
// next); past that, something holds each new process as it comes, and more
// would only add starts (a second of processor time and some 90 MiB each).
inline constexpr std::size_t kMostProcessesAtOnce = 3;
// Tries of one compile: one that stalls twice, in two processes, stalls on
// its own account; a signal from outside may end a few processes in a row
// without the program being the cause.
inline constexpr int kTriesAfterStalls = 2;
inline constexpr int kTriesAfterOutsideEnds = 4;
// And in all: those held at once, and one more for each try after the first
// that a signal from outside ended. A compile given that many waits for
// those it has.
inline constexpr std::size_t kMostProcessesForOneCompile =
    kMostProcessesAtOnce + kTriesAfterOutsideEnds - 1;

// What a compile and the thread that asked for it tell each other while it
// runs. Either side reads the other's flag without a lock.
struct CompileFlags
{
    // A caller waits for the result: a held process then has another
    // process compile the program as well. It may become true while the
    // compile runs.
    std::atomic<bool> waited{false};
    // Set by the compile while every process it has is held (ProcessWatch),
    // cleared as soon as one of them moves again and when the compile
    // returns: a caller that waits for another program goes elsewhere.
    std::atomic<bool> held{false};
};

// Compiles one program in a compile process. On failure returns false and
// `listing` holds the compiler's or the driver's messages, or why the
// compile stopped; on success `listing` holds warnings, if any. A program's
// text and arguments past kLargestProgramText (CgkitCompileProtocol.h) are
// refused unsent. The first form waits for its result.
bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompiledProgram& program, std::string& listing);
bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompileFlags& flags, CompiledProgram& program, std::string& listing);

// Where the compile program is when it is not beside the running program's
// executable: programs built in folders of their own (tests, benchmarks) name
// the one their build made. Called before the first compile, or by tests
// (the ready processes are let go, and one a compile has then once its
// compile is done).
void SetCompilerProgram(const char* path);

// Starts a compile process ahead of the first compile, so that its start
// (the compile program, its GL context and the compiler's tables) overlaps
// the caller's own start-up. Does nothing when one is ready or starting.
void StartCompileProcess();

// Waits for a compile process to say it is ready (at once when one said so
// already), starting one if none is, for as long as it makes progress: one
// held for a second has another started beside it, one that a signal from
// outside ends is started again. False with the cause, naming the compile
// program, when it cannot be started, ends, answers anything else, stalls
// or takes its processor budget first: a caller that cannot go on without
// compiles stops there.
bool CheckCompileProcess(std::string& cause);

// Has a ready compile process waiting for the next compile, started and
// waited for here if none is, so that a compile given to this thread next
// goes to a process that can take it now. `waited`: a caller may wait on
// what comes next, so a process held for a second has another started
// beside it. False when none could be made ready: the next compile names
// why.
bool PrepareCompileProcess(bool waited);

// At the runtime's end: compiles still running stop, and later ones fail.
void StopCompiles();

// For tests: the limits of processes started from now on (the ready ones
// are let go, one a compile has then once its compile is done, and a
// compile program that never said it was ready is tried again); a program
// text whose compile makes its process abort on reading the request, as a
// process that a program broke ends (null: none); and a program text (any,
// when empty) whose next compile makes the process that takes it sleep with
// no processor time, as a deadlock in the driver would, while the compile's
// other processes compile it (null: none).
void SetCompileLimitsForTests(const CompileLimits& limits);
void AbortCompilesOfForTests(const char* source);
void HangNextCompileOfForTests(const char* source);
// Compile processes started so far (for tests).
std::size_t CompileProcessStarts();

}  // namespace Cgkit
