// The process's standard descriptors, made safe at start: a program started
// with any of 0, 1 and 2 closed (as a launcher or a service manager may start
// it) would hand those numbers to the first files and sockets it opens, and
// every line it prints would go into them; a program whose output is read
// through a pipe would be ended by the first line printed after its reader
// went away.
#pragma once

namespace Plinth
{

// Ignores SIGPIPE, so that a write to a reader that went away fails with
// EPIPE and loses only what it wrote; then holds each of descriptors 0, 1 and
// 2 that is closed, on /dev/null opened for reading and writing or, where
// that cannot be opened (a minimal container or sandbox may lack it or mount
// it read-only), on one end of a pipe of its own whose other end is closed:
// the read end for input, where a read sees the end at once, the write end
// for output and error, where a write fails with EPIPE. Call it first in
// main, before anything opens a descriptor or starts a thread. False when a
// closed one could be held on neither (no descriptor could be made); the
// others are still held, but a program that goes on would put the first file
// or socket it opens in the closed one's place.
bool PrepareStandardStreams();

// The same, with device tried first in place of /dev/null; tests name one
// that cannot be opened.
bool PrepareStandardStreamsTrying(const char* device);

}  // namespace Plinth
