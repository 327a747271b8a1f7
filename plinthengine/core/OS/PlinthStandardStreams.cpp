#include "OS/PlinthStandardStreams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace Plinth
{

namespace
{

bool IsClosed(int descriptor)
{
    return fcntl(descriptor, F_GETFD) == -1 && errno == EBADF;
}

// Moves made to descriptor's number. With the ones below descriptor held,
// the lowest free number is descriptor's own, so it is usually there already.
bool MoveTo(int made, int descriptor)
{
    if (made == descriptor)
    {
        return true;
    }
    const bool moved = dup2(made, descriptor) == descriptor;
    close(made);
    return moved;
}

// One end of a new pipe at descriptor's number, the other end closed: the
// read end for input, the write end for output and error.
bool HoldOnPipe(int descriptor)
{
    int ends[2];
    if (pipe(ends) != 0)
    {
        return false;
    }
    const bool input = descriptor == STDIN_FILENO;
    const int kept = input ? ends[0] : ends[1];
    const int other = input ? ends[1] : ends[0];
    // Where the other end took descriptor's number, moving the kept one there
    // closes it.
    if (other != descriptor)
    {
        close(other);
    }
    return MoveTo(kept, descriptor);
}

}  // namespace

bool PrepareStandardStreams()
{
    return PrepareStandardStreamsTrying("/dev/null");
}

bool PrepareStandardStreamsTrying(const char* device)
{
    // First: a descriptor held on a pipe fails the first write with EPIPE,
    // which must not end the program.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    // Inherited by the processes the program starts, as a standard
    // descriptor is.
    bool prepared = true;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
    {
        if (!IsClosed(descriptor))
        {
            continue;
        }
        const int opened = open(device, O_RDWR);
        const bool held = opened >= 0 ? MoveTo(opened, descriptor) : HoldOnPipe(descriptor);
        prepared = prepared && held;
    }
    return prepared;
}

}  // namespace Plinth
