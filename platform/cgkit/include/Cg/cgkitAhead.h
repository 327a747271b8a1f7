// This runtime's calls beyond the Cg interface: compiling ahead. A program
// given here is compiled ahead by the runtime's compile lanes, and the
// cgCreateProgram of the same source, profile stage, entry point and
// arguments takes the result instead of compiling; results and errors are
// the same as those of a compile in cgCreateProgram. Each program is
// compiled once in a run: every cgCreateProgram of it takes that result.
// Neither call needs a GL context or a Cg context, and any thread may make
// them.
#pragma once

#include <Cg/cg.h>
#include <cgkitTasks.h>

// Queues the program; a profile this runtime lacks or a null source is
// ignored, as is a program the run has queued or compiled already.
void cgkitCompileProgramAhead(CGprofile profile, const char* source, const char* entry,
                              const char** arguments);
// True when cgCreateProgram of the program would take a result without
// compiling: the run compiled it (or failed to) already. Otherwise the
// program is queued ahead first in line (beside a costly compile, on a lane
// of its own; a compile already started goes on where it is, and another
// process compiles it as well should its processes take no processor time
// for a second), and waited for up to `seconds`; false when it is still
// compiling then, or not started (at once where no compile lane can be
// started: the caller's start checks that one can, cgkitCheckCompiler). A
// program that a wait ran out on before is not waited for again: the call
// only looks. A profile this runtime lacks or a null source is ready:
// cgCreateProgram refuses it at once. When ready, loadSeconds
// (unless null) is about what cgGLLoadProgram of it takes in the calling
// thread's GL context: 0 when a program of its text is loaded there already
// (every program of the same stage and text shares one load) and for a
// failure; otherwise the processor time its compile process's GL driver took
// to compile and link it, since the driver compiles it again unless its
// shader cache holds it. Call it on the thread that has the GL context
// current, as cgGLLoadProgram is.
CGbool cgkitWaitForProgramAhead(CGprofile profile, const char* source, const char* entry,
                                const char** arguments, double seconds, double* loadSeconds);
// Starts the process that compiles programs (its GL context and the
// compiler's shared tables), which otherwise the first program compiled waits
// for. Does nothing while one is ready.
void cgkitWarmUpCompiler();
// Waits for that process to say it is ready, at once when it said so: one
// that takes no processor time for a second has another started beside it,
// and while every one is held it waits for one of them, however long; then
// starts the ordered compile lane, the caller's start's own, unless it runs.
// Null when one said it is ready and the lane runs; otherwise why the
// compile program cannot compile (it ended, as it does without a GL context
// that the game draws with, answered anything else, stalled, took its processor
// budget or could not be seen for its window before its ready word, or no
// process could be started) or why the lane could not be started, naming
// it, valid until the thread's next call.
// Without it no program compiles where a wait for it is bounded.
const char* cgkitCheckCompiler();
