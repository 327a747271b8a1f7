/*
 * Reads a child process's stat lines under /proc to build the looks that the watch judges and the
 * view of a process that is ending. Every look goes through OpenProcess: it checks once that /proc
 * is this program's own, opens the pid's folder, and keeps it only if the stat line names this
 * program as the parent. Later reads go through that open folder, so they reach the same process.
 * LookAt folds each thread's state into the stopped, runnable and on-disk flags. LookAtEnding
 * joins the process's state, its exiting flag and the TracerPid line.
 */
#include "platform/cgkit/CgkitProcessLook.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlinthSystemFiles.h"

namespace Cgkit
{
namespace
{

// The kernel's flag for a task on its way out (PF_EXITING).
constexpr unsigned long kTaskExiting = 0x4;

// What a stat line tells: its process id (the 1st field), state (the 3rd),
// parent (the 4th), flags (the 9th) and user and system times (the 14th
// and 15th). The name, the 2nd, may hold spaces and brackets.
struct Stat
{
    long pid = 0;
    char state = 0;
    long parent = 0;
    unsigned long flags = 0;
    unsigned long long ticks = 0;
};

// The field `count` fields after `field`, or null.
const char* Skip(const char* field, int count)
{
    // Each step moves just past the next space. When no space is left the result is null, so a
    // short line never yields a wrong field: Skip("S 1 2", 1) gives "1 2".
    for (int skipped = 0; skipped < count && field != nullptr; ++skipped)
    {
        field = std::strchr(field, ' ');
        if (field != nullptr)
            ++field;
    }
    return field;
}

// Reads the stat line at path in folder (AT_FDCWD: path is absolute).
bool ReadStat(int folder, const char* path, Stat& stat)
{
    const std::string text = Plinth::ReadSmallSystemFileAt(folder, path);
    const char* line = text.c_str();
    // The last ')' closes the name, which may itself hold ')'. Fields start two bytes after it (")
    // "), and the size check makes sure the state character is there.
    const char* close = std::strrchr(line, ')');
    if (close == nullptr || close + 2 >= line + text.size())
        return false;
    stat.pid = std::strtol(line, nullptr, 10);
    const char* field = close + 2;
    stat.state = field[0];
    field = Skip(field, 1);
    if (field == nullptr)
        return false;
    stat.parent = std::strtol(field, nullptr, 10);
    // From the parent (4th field), five skips reach the flags (9th) and five more reach the user
    // time (14th). strtoull's end pointer then leads to the system time (15th).
    field = Skip(field, 5);
    if (field == nullptr)
        return false;
    stat.flags = std::strtoul(field, nullptr, 10);
    field = Skip(field, 5);
    if (field == nullptr)
        return false;
    char* end = nullptr;
    const unsigned long long user = std::strtoull(field, &end, 10);
    const unsigned long long system = std::strtoull(end, nullptr, 10);
    stat.ticks = user + system;
    return true;
}

bool IsStopped(char state)
{
    return state == 'T' || state == 't';
}

// The process's folder in /proc when the look may trust it, else -1.
int OpenProcess(pid_t pid, Stat& stat)
{
    if (!ProcIsOurs())
        return -1;
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/%d", int(pid));
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    // A pid taken again by a process that is not this program's child is refused. The folder stays
    // open, so the reads that follow see the same process.
    if (!ReadStat(folder, "stat", stat) || stat.parent != getpid())
    {
        close(folder);
        return -1;
    }
    return folder;
}

}  // namespace

bool ProcIsOurs()
{
    // Computed once, on the first call. A /proc of another pid namespace shows a different pid for
    // self, so the check fails there.
    static const bool s_ours = []
    {
        Stat self;
        return ReadStat(AT_FDCWD, "/proc/self/stat", self) && self.pid == getpid();
    }();
    return s_ours;
}

ProcessLook LookAt(pid_t pid, std::chrono::nanoseconds at)
{
    ProcessLook look;
    look.at = at;
    Stat stat;
    const int folder = OpenProcess(pid, stat);
    if (folder < 0)
    {
        // Only seen goes false: exists keeps its default, so the watch treats the process as
        // living but unknown.
        look.seen = false;
        return look;
    }
    look.ticks = stat.ticks;
    // A zombie or dead entry has ended. Its ticks are still recorded.
    if (stat.state == 'Z' || stat.state == 'X')
    {
        close(folder);
        look.exists = false;
        return look;
    }
    const int tasks = openat(folder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    if (tasks < 0)
    {
        // Without a task folder, only the first thread's state is known.
        look.stopped = IsStopped(stat.state);
        look.runnable = stat.state == 'R';
        look.onDisk = stat.state == 'D';
        return look;
    }
    alignas(dirent64) char entries[4096];
    char path[32];
    // Reads batches until getdents64 returns 0 (the end) or fails. Each record's d_reclen steps to
    // the next one.
    for (ssize_t count; (count = getdents64(tasks, entries, sizeof(entries))) > 0;)
    {
        for (ssize_t offset = 0; offset < count;)
        {
            const auto* task = reinterpret_cast<const dirent64*>(entries + offset);
            offset += task->d_reclen;
            if (task->d_name[0] == '.')
                continue;
            // %.16s bounds the name, so the path fits: 16 + 5 + 1 = 22 bytes of 32.
            std::snprintf(path, sizeof(path), "%.16s/stat", task->d_name);
            Stat thread;
            // A thread that ended between the listing and this read is skipped.
            if (!ReadStat(tasks, path, thread))
                continue;
            // Any one thread stopped, runnable or on disk sets the flag for the whole process.
            look.stopped = look.stopped || IsStopped(thread.state);
            look.runnable = look.runnable || thread.state == 'R';
            look.onDisk = look.onDisk || thread.state == 'D';
        }
    }
    close(tasks);
    return look;
}

EndingLook LookAtEnding(pid_t pid)
{
    EndingLook look;
    Stat stat;
    const int folder = OpenProcess(pid, stat);
    // Unseen: all fields stay false.
    if (folder < 0)
        return look;
    look.seen = true;
    look.exiting = stat.state == 'Z' || stat.state == 'X' || (stat.flags & kTaskExiting) != 0;
    look.traced = stat.state == 't';
    const std::string status = Plinth::ReadSmallSystemFileAt(folder, "status");
    close(folder);
    unsigned long long tracer = 0;
    // Traced when the state is 't' or TracerPid is nonzero. A status without that line leaves the
    // state's answer.
    look.traced = look.traced || (Plinth::StatusNumber(status, "TracerPid", tracer) && tracer != 0);
    return look;
}

}  // namespace Cgkit
