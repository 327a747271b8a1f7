// The compile program's exit statuses beyond 0 (its socket closed between
// compiles), which the runtime's side tells the listing about.
#pragma once

namespace Cgkit
{

// Started with arguments it does not take.
inline constexpr int kCompilerExitUsage = 2;
// A compile needed more memory than the process's limit lets it have.
inline constexpr int kCompilerExitOutOfMemory = 3;
// What arrived on the socket is not a request.
inline constexpr int kCompilerExitBadRequest = 4;
// The process could not start a thread to compile on (pthread_create failed:
// the limit on a user's processes and threads, or no memory for its stack).
inline constexpr int kCompilerExitNoThread = 5;
// The process could not set its memory limit.
inline constexpr int kCompilerExitMemoryLimit = 6;
// It has no GL context to check programs in: none could be made, or the one
// made is short of what the game's drawing needs (PlinthContextNeedGL.h). It
// ends before its ready word, having said which on its standard error.
inline constexpr int kCompilerExitNoContext = 7;

}  // namespace Cgkit
