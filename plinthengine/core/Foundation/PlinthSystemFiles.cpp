/*
 * Reads small text files whole through raw descriptors and pulls numbers out of "Name: value"
 * lines such as those in /proc/self/status. ReadSmallSystemFile opens relative to the current
 * directory through ReadSmallSystemFileAt, which reads with ReadToEnd. StatusNumber scans such
 * text line by line, and ThreadsShown chains the two to report this process's thread count.
 * Failure shows up as an empty string, false or 0.
 */
#include "PlinthSystemFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Plinth
{

bool ReadToEnd(int descriptor, std::string& text)
{
    // Appends in 4096-byte pieces until read returns 0. A read cut short by a signal (EINTR) is
    // retried; any other error returns false, leaving what was already appended in text.
    char buffer[4096];
    for (;;)
    {
        const ssize_t count = read(descriptor, buffer, sizeof(buffer));
        if (count > 0)
        {
            text.append(buffer, size_t(count));
        }
        else if (count == 0)
        {
            return true;
        }
        else if (errno != EINTR)
        {
            return false;
        }
    }
}

std::string ReadSmallSystemFileAt(int folder, const char* path)
{
    std::string text;
    // O_CLOEXEC keeps the descriptor out of programs started by exec. A failed open returns the
    // empty string, so to the caller a missing file looks like an empty one.
    const int file = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        return text;
    }
    // A read that fails partway gives an empty string, not half the file.
    if (!ReadToEnd(file, text))
    {
        text.clear();
    }
    close(file);
    return text;
}

std::string ReadSmallSystemFile(const std::string& path)
{
    return ReadSmallSystemFileAt(AT_FDCWD, path.c_str());
}

bool StatusNumber(std::string_view status, std::string_view field, unsigned long long& value,
                  int base)
{
    for (size_t line = 0; line < status.size();)
    {
        size_t end = status.find('\n', line);
        if (end == std::string_view::npos)
        {
            end = status.size();
        }
        const std::string_view text = status.substr(line, end - line);
        // The field must be followed directly by a colon, so "Threads" matches neither
        // "ThreadsMax: 3" nor "Thread: 3".
        if (text.size() > field.size() && text.compare(0, field.size(), field) == 0 &&
            text[field.size()] == ':')
        {
            // The line's rest, cut at its end: strtoull would read on into
            // the next line.
            const std::string rest(text.substr(field.size() + 1));
            const char* start = rest.c_str();
            while (*start == ' ' || *start == '\t')
            {
                ++start;
            }
            char* stop = nullptr;
            errno = 0;
            const unsigned long long number = std::strtoull(start, &stop, base);
            // Fails on no digits, on overflow (ERANGE), or on a leading minus that strtoull would
            // otherwise accept by negating. "Threads:\t12" gives 12; "Threads: -1" gives false.
            if (stop == start || errno != 0 || *start == '-')
            {
                return false;
            }
            value = number;
            return true;
        }
        line = end + 1;
    }
    return false;
}

uint32_t ThreadsShown()
{
    unsigned long long threads = 0;
    // A missing or unreadable Threads line gives 0.
    return StatusNumber(ReadSmallSystemFile("/proc/self/status"), "Threads", threads)
               ? uint32_t(threads)
               : 0;
}

}  // namespace Plinth
