// The run's compiles: each program is compiled once in a run, and every
// creation of it takes that result, its failure included. A program is the same
// when its stage, text, entry point and arguments are. Programs about to be
// created are compiled ahead on two lanes, threads that each compile in a
// compile process of their own (CgkitCompileProcess.h), so that the creating
// thread takes the result instead of compiling: one takes the programs in the
// order they were queued, a program a creating thread waits for first; the
// other takes only such programs, while the first has been busy a while (a
// costly compile, or a process slow to start), once a second process is ready.
// A program a creating thread waits or waited for is one its compile's
// processes may not hold: compiled in another process as well when they are
// held. Nor does it wait for a lane whose compile is held: while every lane's
// is, a helper lane (at most kMostHelperLanes) takes such programs in processes
// of its own, and parks, its thread kept for the run, until it is needed again
// when none is left. The ordered lane is the caller's start's own
// (StartOrderedLane); the others start with the requests that need them, each
// on room left for it of what the start left for later tasks
// (OS/PlinthTaskLimits.h), and all are joined at exit. A program waited for is
// only ever compiled by a lane, so that every wait for it is bounded: with no
// ordered lane (its thread cannot be started) nothing is queued or waited for,
// and a program is compiled by the thread that creates it; with no waited-for
// lane the ordered one takes every program; with no helper the program waited
// for waits for a lane to move. Each is said once on standard error. Beyond
// kAheadLimit programs queued and not yet created, a request takes the place of
// the oldest finished result nobody took; while none has finished, it is not
// queued (its creation compiles it).
#pragma once

#include "platform/cgkit/CgkitCompiler.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace Cgkit
{

constexpr std::size_t kAheadLimit = 64;
// Helper lanes at once: each compiles one program at a time, in processes of
// its own within the bounds of one compile; past them (each held as well), a
// program waited for waits for a lane to move.
constexpr std::size_t kMostHelperLanes = 2;

// Queues one program for the worker; the text and arguments are copied.
// Does nothing for a program the run has compiled or queued already.
void CompileAhead(Stage stage, const char* source, const char* entry, const char* const* arguments);
// Starts a compile process, whose start (its GL context and the compiler's
// shared tables) then overlaps the caller's; the first compile would wait
// for it.
void WarmUpCompiler();
// Starts the ordered lane unless it runs: false, with the system's cause
// and the limit of tasks that may lie behind it, where its thread cannot be
// started.
bool StartOrderedLane(std::string& cause);
// The run's result for the program: compiled here when neither lane has
// started it, waited for while a lane compiles it.
bool CompileOrTakeAhead(Stage stage, const char* source, const char* entry,
                        const char* const* arguments, CompiledProgram& program,
                        std::string& listing);
// True when CompileOrTakeAhead of the program would take a result without
// compiling. Otherwise the program is queued first in line (unless its
// compile has started), for either lane or a helper, and waited for up to
// wait; a program that a wait ran out on before is only looked at, so that
// a creating thread goes on while it compiles. False at once where no lane
// can be started to compile it. When a
// result is ready, `ready` (unless empty) is given it, whether it compiled,
// under the worker's lock: it must be quick and call nothing of this file.
// Its driverMicroseconds is what its compile process's driver took to
// compile and link it: about what loading it takes.
using ReadyResult = std::function<void(bool compiled, const CompiledProgram& program)>;
bool WaitForAhead(Stage stage, const char* source, const char* entry, const char* const* arguments,
                  std::chrono::nanoseconds wait, const ReadyResult& ready);
// Programs queued ahead and not yet created (for tests).
std::size_t AheadCount();
// Compiles started so far, ahead or not (for tests).
std::size_t CompileCount();
// Starts a new run for tests: the run's results are forgotten, and later
// creations compile their programs again.
void ForgetCompilesForTests();
// For tests: while refused, no lane's thread can be started, as under a low
// `ulimit -u`; lanes running go on.
void RefuseLaneThreadsForTests(bool refused);

}  // namespace Cgkit
