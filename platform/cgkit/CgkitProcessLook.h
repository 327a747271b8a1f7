// Looks at a compile process through /proc: what the watch judges
// (CgkitProcessWatch.h) and what an ending process is about. A look sees a
// process only where /proc is this program's own (its /proc/self is this
// process, so not a /proc of another pid namespace) and the pid's entry is
// a child of this program; anywhere else it says it cannot see, and the
// process is judged as one that shows no progress. Files are read whole by
// the engine's reader of system files, through the folder of the process
// opened once a look, so a pid taken again by another process between two
// reads is never read.
#pragma once

#include "platform/cgkit/CgkitProcessWatch.h"

#include <sys/types.h>

#include <chrono>

namespace Cgkit
{

// What the kernel shows of the process now: the processor time it took, and
// what its threads are about.
ProcessLook LookAt(pid_t pid, std::chrono::nanoseconds at);

// A process that closed its socket: whether a tracer holds it, and whether
// it is on its way out (its first thread gone or exiting).
struct EndingLook
{
    bool seen = false;
    bool traced = false;
    bool exiting = false;
};
EndingLook LookAtEnding(pid_t pid);

// Whether this program's /proc shows its own processes (checked once).
bool ProcIsOurs();

}  // namespace Cgkit
