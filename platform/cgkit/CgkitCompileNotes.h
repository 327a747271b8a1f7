// Where the compile processes write: their standard output and error (their
// own notes, a sanitizer's report, the GL driver's messages) are one pipe of
// the runtime's, never the game's own output. A thread of the runtime's
// passes what arrives on to the game's standard error as it was when the
// first process started. The processes' end of the pipe does not block: with
// the game's output stalled or full, the thread waits on it and the pipe
// fills, and a process's write then fails and loses its text instead of
// holding the process. A compile process still being torn down holds that
// pipe, not the game's output.
#pragma once

namespace Cgkit
{

// The pipe's end for a compile process's standard output and error, the
// thread started with the first call; -1 when no pipe could be made (the
// process then writes to /dev/null).
int CompileNotesDescriptor();

// The descriptor, moved above the standard ones when it is one of 0, 1 or 2
// (a program started with those closed): the notes pipe and a process's
// socket must never stand for its caller's input, output or error. -1 when
// it could not be moved (it is closed).
int AboveStandardStreams(int descriptor);

}  // namespace Cgkit
