// Compiling ahead: one worker thread compiles programs that are about to be
// created, so that the creating thread takes the result instead of
// compiling. A program is the same when its stage, text, entry point and
// arguments are. The worker starts with the first request and is joined at
// exit. Beyond kAheadLimit untaken programs, a request takes the place of the
// oldest result nobody took, or is dropped while all still compile. Every
// compile, ahead or not, runs in a compile process (CgkitCompileProcess.h)
// and spends from the run's budget (CgkitCompileBudget.h).
#pragma once

#include "platform/cgkit/CgkitCompiler.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace Cgkit
{

constexpr std::size_t kAheadLimit = 64;

// Queues one program for the worker; the text and arguments are copied.
void CompileAhead(Stage stage, const char* source, const char* entry, const char* const* arguments);
// Starts a compile process, whose start (its GL context and the compiler's
// shared tables) then overlaps the caller's; the first compile would wait
// for it.
void WarmUpCompiler();
// Compile, taking the worker's result for a program queued ahead: it waits
// while the worker compiles it, and compiles here when the worker has not
// started it yet. Each queued result is taken once. Once the run's budget is
// spent, a program is refused, even one compiled already: its load would
// spend more.
bool CompileOrTakeAhead(Stage stage, const char* source, const char* entry,
                        const char* const* arguments, CompiledProgram& program,
                        std::string& listing);
// True when CompileOrTakeAhead of the program would take a result without
// compiling (or refuse it for the spent budget): the program is queued
// ahead, first in line unless its compile has started, and waited for up to
// wait. took is the time its compile took on the clock (0 when refused).
bool WaitForAhead(Stage stage, const char* source, const char* entry, const char* const* arguments,
                  std::chrono::nanoseconds wait, std::chrono::nanoseconds& took);
// Programs queued ahead and not yet taken (for tests).
std::size_t AheadCount();
// Compiles started so far, ahead or not (for tests).
std::size_t CompileCount();

}  // namespace Cgkit
