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
// A compile, the start's check and readying a process are each a race of
// processes (CgkitCompileRace.h): how a process is judged is
// CgkitProcessWatch.h's, what a compile does next CgkitRaceDecision.h's.
// The settings (the compile program, the limits) are kept for the
// processes started after them. Only the start's check concludes that the
// compile program cannot be used, and only when it failed on its own
// account before its ready word (it stalled, took its processor budget, or
// could not be seen for its whole window, which no other race ends a
// process for): later compiles then fail at once, naming why.
// Any other failure of the check (an end, an answer other than the ready
// word, no process to be had) fails that check alone. Any thread may
// compile; compiles on two threads run in different processes.
#pragma once

#include "platform/cgkit/CgkitCompiler.h"
#include "platform/cgkit/CgkitRaceDecision.h"
#include "platform/cgkit/CgkitSanitizers.h"

#include <cgkitTasks.h>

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

// What a compile and the thread that asked for it tell each other while it
// runs. Either side reads the other's flag without a lock.
struct CompileFlags
{
    // A caller waits for the result: a held process then has another
    // process compile the program as well. It may become true while the
    // compile runs.
    std::atomic<bool> waited{false};
    // Set by the compile while it cannot go on now: each process it has
    // is held (ProcessWatch) or, having closed its socket a second ago or
    // more, has not yet ended; or it has none and waits for one the system
    // cannot give now. Cleared as soon as one of them moves again or a
    // process is had, and when the compile returns: a caller that waits for
    // another program goes elsewhere.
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
// already), starting one if none is: one held for a second has another
// started beside it (up to kMostProcessesAtOnce), one that a signal from
// outside ends is started again, and while every one is held it waits for
// one of them, however long. False with the cause, naming the compile
// program, when it cannot be started, ends on its own account, answers
// anything else, stalls, takes its processor budget or cannot be seen for
// its window first: a caller that cannot go on without compiles stops
// there.
bool CheckCompileProcess(std::string& cause);

// Has a ready compile process waiting for the next compile, started and
// waited for here if none is, so that a compile given to this thread next
// goes to a process that can take it now. `waited`: a caller may wait on
// what comes next, so a process held for a second has another started
// beside it. False when none could be made ready: the next compile names
// why.
// `held` (unless null) is kept set while every process it has is held.
bool PrepareCompileProcess(bool waited, std::atomic<bool>* held = nullptr);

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
// For tests: the ready processes are let go as a change of the limits lets
// them go, the limits staying, so that the next compile takes a process
// started anew.
void LetCompileProcessesGoForTests();
void AbortCompilesOfForTests(const char* source);
void HangNextCompileOfForTests(const char* source);
// Compile processes started so far (for tests).
std::size_t CompileProcessStarts();

}  // namespace Cgkit
