// A tracer that holds a process as a debugger at its prompt does: every
// thread of it stopped under ptrace, for the compile process tests.
//
//   cgkit_tracer PID
//
// Seizes each thread of PID (its /proc/PID/task, read again until no thread
// is new) and stops it, writes "held" on its standard output once every
// thread is, and keeps them so until its standard input closes; then lets
// them go and exits. It never reaps the process: a process killed while it
// is held ends as the tracer's to see, and reaches its parent once the
// tracer lets go. Exits with status 1 when it cannot hold the process.
#include <dirent.h>
#include <errno.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<pid_t> Threads(pid_t pid)
{
    std::vector<pid_t> threads;
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return threads;
    while (const dirent* entry = readdir(folder))
    {
        if (entry->d_name[0] != '.')
            threads.push_back(pid_t(std::atoi(entry->d_name)));
    }
    closedir(folder);
    return threads;
}

struct Held
{
    pid_t thread;
    // The signal whose delivery it stopped for, given back as it goes: 0
    // when it stopped for the interrupt.
    int signal;
};

// Seizes the thread and waits until it stops; false when it is gone or
// cannot be traced.
bool Hold(pid_t thread, std::vector<Held>& held)
{
    if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0 ||
        ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0)
        return false;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(thread, &status, __WALL)) < 0 && errno == EINTR)
        continue;
    if (waited != thread || !WIFSTOPPED(status))
        return false;
    // A signal that came before the interrupt stops the thread for its
    // delivery instead: held as well.
    const bool interrupted = (status >> 16) == PTRACE_EVENT_STOP;
    held.push_back({thread, interrupted ? 0 : WSTOPSIG(status)});
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: cgkit_tracer PID\n");
        return 2;
    }
    const pid_t pid = pid_t(std::atoi(argv[1]));
    std::vector<Held> held;
    // A thread not yet held may start another: the list is read again until
    // every thread on it is held, when none can start one.
    for (bool added = true; added;)
    {
        added = false;
        for (const pid_t thread : Threads(pid))
        {
            if (std::any_of(held.begin(), held.end(),
                            [&](const Held& each) { return each.thread == thread; }))
                continue;
            if (!Hold(thread, held))
            {
                std::fprintf(stderr, "cgkit_tracer: cannot hold thread %d of %d: %s\n", int(thread),
                             int(pid), std::strerror(errno));
                return 1;
            }
            added = true;
        }
    }
    if (held.empty())
    {
        std::fprintf(stderr, "cgkit_tracer: no thread of %d\n", int(pid));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (char byte;;)
    {
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR))
            break;
    }
    // Threads that ended meanwhile are gone: nothing to let go.
    for (const Held& each : held)
        ptrace(PTRACE_DETACH, each.thread, nullptr, reinterpret_cast<void*>(long(each.signal)));
    return 0;
}
