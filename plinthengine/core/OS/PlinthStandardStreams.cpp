#include "OS/PlinthStandardStreams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace Plinth
{

bool PrepareStandardStreams()
{
    bool prepared = true;
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
    {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
        {
            continue;
        }
        // Inherited by the processes the program starts, as a standard
        // descriptor is. With the ones below it open, the lowest free number
        // is this one; it is moved there should it not be.
        const int null = open("/dev/null", O_RDWR);
        if (null < 0)
        {
            prepared = false;
            continue;
        }
        if (null != descriptor)
        {
            dup2(null, descriptor);
            close(null);
        }
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    return prepared;
}

}  // namespace Plinth
