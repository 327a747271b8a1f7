// The process's standard descriptors, made safe at start: a program started
// with any of 0, 1 and 2 closed (as a launcher or a service manager may start
// it) would hand those numbers to the first files and sockets it opens, and
// every line it prints would go into them; a program whose output is read
// through a pipe would be ended by the first line printed after its reader
// went away.
#pragma once

namespace Plinth
{

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, and
// ignores SIGPIPE, so that a write to a reader that went away fails with
// EPIPE and loses only what it wrote. Call it first in main, before anything
// opens a descriptor or starts a thread. False when /dev/null could not be
// opened for a closed one (the others are still done).
bool PrepareStandardStreams();

}  // namespace Plinth
