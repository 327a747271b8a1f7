// Ending the process at once. A start that fails once the GL driver is
// loaded ends this way (WinMain, PlinthFrameworkWindow.h): the driver may
// have started fewer of its own threads than it counts on, whichever threads
// the system refused, and its teardown would then wait for them for good.
#pragma once

namespace Plinth
{

// Writes out what every output stream holds, then ends the process with
// status: no exit handler, static destructor or library teardown runs, and
// the end of the process frees what they would have. Does not return.
[[noreturn]] void EndProcessAtOnce(int status);

}  // namespace Plinth
