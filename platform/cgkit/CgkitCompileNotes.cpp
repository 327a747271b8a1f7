#include "platform/cgkit/CgkitCompileNotes.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace Cgkit
{
namespace
{

// Passes what the pipe brings on to output, the game's standard error as it
// was when the pipe was made (-1: closed then), until the program ends. A
// write that fails (the output closed, its reader gone) loses its text;
// SIGPIPE is blocked on this thread alone, so that a reader that went away
// ends the write, not the game.
[[noreturn]] void PassNotesOn(int pipe, int output)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = read(pipe, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
        {
            // The processes' end is held here as well, so a read never ends;
            // should it fail, the processes' writes fill the pipe and fail.
            for (;;)
                pause();
        }
        for (ssize_t written = 0; written < count;)
        {
            const ssize_t step = write(output, buffer + written, std::size_t(count - written));
            if (step > 0)
                written += step;
            else if (step < 0 && errno != EINTR)
                break;
        }
    }
}

int OpenNotes()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    ends[0] = AboveStandardStreams(ends[0]);
    ends[1] = AboveStandardStreams(ends[1]);
    if (ends[0] < 0 || ends[1] < 0)
    {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    // The processes' writes never wait for the game's output.
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    // A copy of the game's error output: descriptor 2 itself, should the
    // program close it later, may come to stand for a file of its own.
    const int output = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    try
    {
        std::thread passing([reading = ends[0], output] { PassNotesOn(reading, output); });
        pthread_setname_np(passing.native_handle(), "cgkit notes");
        passing.detach();
    }
    catch (const std::system_error&)
    {
        close(ends[0]);
        close(ends[1]);
        close(output);
        return -1;
    }
    return ends[1];
}

}  // namespace

int AboveStandardStreams(int descriptor)
{
    if (descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

int CompileNotesDescriptor()
{
    static const int s_notes = OpenNotes();
    return s_notes;
}

}  // namespace Cgkit
