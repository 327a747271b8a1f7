// The threads and processes the Cg runtime starts, for a caller that counts
// them under a limit of tasks. Names no Cg type, so that any header may
// state them.
#pragma once

#include "rendering/platform/GL/PlinthDriverThreadsGL.h"

// With the first compile process
// (cgkitWarmUpCompiler): the compile notes' thread and the ordered compile
// lane's in the caller's process, and the process, a task for each of its
// three threads (its own, which ends it with its caller, the one that serves
// the caller's requests and the one glslang compiles on) and for each of its
// GL driver's shader-cache threads. Later, each done without when it cannot
// be started or no room is left for it of what the caller's start left for
// later tasks (OS/PlinthTaskLimits.h): a thread for the waited-for lane and
// for each of up to two helper lanes, and a compile process beside the
// first for each of theirs and for each compile whose processes are all
// held (at most three at once for one compile). kCgkitLaterCompileProcesses
// is what a caller sizes its room for (the waited-for lane's and the
// helpers'), not a bound: the room left bounds them.
inline constexpr unsigned kCgkitNotesThreads = 1;
inline constexpr unsigned kCgkitStartLaneThreads = 1;
inline constexpr unsigned kCgkitLaterLaneThreads = 3;
inline constexpr unsigned kCgkitCompileProcessThreads = 3;
inline constexpr unsigned kCgkitCompileProcessTasks =
    kCgkitCompileProcessThreads + Plinth::PPlatform::PDriverThreadsGL::kShaderCache;
inline constexpr unsigned kCgkitLaterCompileProcesses = 3;
