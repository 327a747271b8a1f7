// Preloaded into the game by the end-to-end tests that play it on a slow
// disk: every open of a file or folder under the data folder (XDG_DATA_HOME,
// which holds the save folder and nothing else of the game's) made by a
// thread other than the main one waits OREVAULT_SLOW_SAVE_OPEN_MS
// milliseconds first, as the save workers' opens
// may on a disk busy with other programs' writes or a network folder. The
// game's main thread is never held, so its frames run on while the workers
// wait; a test that drives the game must wait for the states it reports. The
// game's file layer opens through open, openat and opendir (on a 64-bit
// system open64 is the same call).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{

bool IsMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

// Whether path, relative to the folder open as folder (AT_FDCWD: the working
// folder), lies under the data folder.
bool IsUnderSlowFolder(int folder, const char* path)
{
    const char* slow = std::getenv("XDG_DATA_HOME");
    if (slow == nullptr || *slow == '\0' || path == nullptr)
    {
        return false;
    }
    char full[8192];
    if (path[0] == '/')
    {
        std::snprintf(full, sizeof(full), "%s", path);
    }
    else
    {
        char base[4096];
        ssize_t length = -1;
        if (folder == AT_FDCWD)
        {
            length = getcwd(base, sizeof(base)) != nullptr ? ssize_t(std::strlen(base)) : -1;
        }
        else
        {
            char link[64];
            std::snprintf(link, sizeof(link), "/proc/self/fd/%d", folder);
            length = readlink(link, base, sizeof(base) - 1);
        }
        if (length < 0)
        {
            return false;
        }
        base[length] = '\0';
        std::snprintf(full, sizeof(full), "%s/%s", base, path);
    }
    const size_t slowLength = std::strlen(slow);
    return std::strncmp(full, slow, slowLength) == 0 &&
           (full[slowLength] == '/' || full[slowLength] == '\0');
}

// Waits the set time where a worker opens something under the data folder.
// errno is kept, as the open after it sets its own.
void WaitIfSlow(int folder, const char* path)
{
    if (IsMainThread() || !IsUnderSlowFolder(folder, path))
    {
        return;
    }
    const char* milliseconds = std::getenv("OREVAULT_SLOW_SAVE_OPEN_MS");
    const long wait = milliseconds != nullptr ? std::atol(milliseconds) : 0;
    if (wait <= 0)
    {
        return;
    }
    const int saved = errno;
    timespec left = {wait / 1000, (wait % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
    errno = saved;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
               ? mode_t(va_arg(arguments, int))
               : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    WaitIfSlow(AT_FDCWD, path);
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    return next(path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    WaitIfSlow(folder, path);
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    return next(folder, path, flags, mode);
}

extern "C" DIR* opendir(const char* path)
{
    WaitIfSlow(AT_FDCWD, path);
    static const auto next = Next<DIR* (*)(const char*)>("opendir");
    return next(path);
}
