#include "OS/PlinthTaskLimits.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "PlinthSystemFiles.h"

namespace Plinth
{

namespace
{

std::atomic<uint32_t> s_keptRoom{0};

// What the start left for later tasks: taken and given back under the lock,
// so that asking for room and taking it are one step.
struct LaterRoom
{
    std::mutex mutex;
    uint64_t bound = kUnboundedTaskRoom;
    uint64_t taken = 0;
    std::string limit;
};

// Never destroyed: room held by static objects is given back at exit.
LaterRoom& Later()
{
    static LaterRoom* const s_room = new LaterRoom;
    return *s_room;
}

// The first user namespace maps every user id to itself, in one line.
bool InFirstUserNamespace()
{
    unsigned long long inside = 1, outside = 1, count = 0;
    const std::string map = ReadSmallSystemFile("/proc/self/uid_map");
    return std::sscanf(map.c_str(), " %llu %llu %llu", &inside, &outside, &count) == 3 &&
           inside == 0 && outside == 0 && count == 4294967295ull &&
           map.find('\n') == map.size() - 1;
}

// Whether the kernel lets this process's new tasks past the process limit:
// the real user root of the first user namespace, and a holder of either
// capability there. Root of another namespace, or a capability held there,
// waives nothing.
bool ExemptFromProcessLimit()
{
    if (!InFirstUserNamespace())
    {
        return false;
    }
    if (getuid() == 0)
    {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
    {
        return false;
    }
    const auto holds = [&](unsigned capability)
    { return (data[capability / 32].effective >> (capability % 32) & 1u) != 0; };
    return holds(CAP_SYS_RESOURCE) || holds(CAP_SYS_ADMIN);
}

// A field of mountinfo, whose spaces, tabs, newlines and backslashes are
// written as octal escapes.
std::string Unescape(std::string_view field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7')
        {
            text +=
                char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        }
        else
        {
            text += field[i];
        }
    }
    return text;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string_view::npos; start = end + 1)
    {
        parts.push_back(text.substr(start, end - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool HasItem(std::string_view list, std::string_view item)
{
    for (std::string_view part : Split(list, ','))
    {
        if (part == item)
        {
            return true;
        }
    }
    return false;
}

// The folder of group (a path in the hierarchy) under a mount of root at
// mountPoint, and every folder above it up to the mount point; none where
// the group lies outside the mount's root.
std::vector<std::string> FoldersUnder(const std::string& group, const std::string& root,
                                      const std::string& mountPoint)
{
    const std::string base = root == "/" ? std::string() : root;
    if (group.compare(0, base.size(), base) != 0 ||
        (group.size() > base.size() && group[base.size()] != '/'))
    {
        return {};
    }
    std::string below = group.substr(base.size());
    while (!below.empty() && below.back() == '/')
    {
        below.pop_back();
    }
    std::vector<std::string> folders;
    for (;;)
    {
        folders.push_back(mountPoint + below);
        if (below.empty())
        {
            return folders;
        }
        below.resize(below.rfind('/'));
    }
}

// A number of a control group's file, or false for "max" or none.
bool ReadGroupNumber(const std::string& path, uint64_t& value)
{
    const std::string text = ReadSmallSystemFile(path);
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0 || (*end != '\n' && *end != '\0'))
    {
        return false;
    }
    value = number;
    return true;
}

}  // namespace

int StartThreadOnStack(pthread_t& handle, size_t& stackBytes, void* (*entry)(void*), void* argument)
{
    constexpr size_t kLargestStack = size_t(64) << 20;
    stackBytes = std::max(stackBytes, size_t(PTHREAD_STACK_MIN));
    for (;; stackBytes *= 2)
    {
        pthread_attr_t attributes;
        int code = pthread_attr_init(&attributes);
        if (code != 0)
        {
            return code;
        }
        code = pthread_attr_setstacksize(&attributes, stackBytes);
        if (code == 0)
        {
            code = pthread_create(&handle, &attributes, entry, argument);
        }
        pthread_attr_destroy(&attributes);
        if (code != EINVAL || stackBytes >= kLargestStack)
        {
            return code;
        }
    }
}

std::string PTaskLimit::describe() const
{
    if (kind == PROCESS_LIMIT)
    {
        return "the process limit, `ulimit -u` " + std::to_string(maximum);
    }
    return "the control group's `pids.max` " + std::to_string(maximum) + " (group " + group + ")";
}

std::string PTaskLimit::leaves() const
{
    return kind == PROCESS_LIMIT ? describe() + ", leaves this user" : describe() + " leaves";
}

uint64_t GetProcessLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NPROC, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        ExemptFromProcessLimit())
    {
        return 0;
    }
    return uint64_t(limit.rlim_cur);
}

std::vector<std::string> PidsGroupFolders(std::string_view cgroupText, std::string_view mountInfo)
{
    // The process's place in the pids hierarchy: v1's pids line, else v2's.
    std::string v1Group, v2Group;
    bool hasV1 = false, hasV2 = false;
    for (std::string_view line : Split(cgroupText, '\n'))
    {
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
        {
            continue;
        }
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (id == "0" && controllers.empty())
        {
            hasV2 = true;
            v2Group = path;
        }
        else if (HasItem(controllers, "pids"))
        {
            hasV1 = true;
            v1Group = path;
        }
    }
    for (std::string_view line : Split(mountInfo, '\n'))
    {
        const std::vector<std::string_view> fields = Split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4)
        {
            continue;
        }
        const std::string_view type = dash[1];
        const std::string_view options = dash[3];
        std::vector<std::string> folders;
        if (hasV1 && type == "cgroup" && HasItem(options, "pids"))
        {
            folders = FoldersUnder(v1Group, Unescape(fields[3]), Unescape(fields[4]));
        }
        else if (!hasV1 && hasV2 && type == "cgroup2")
        {
            folders = FoldersUnder(v2Group, Unescape(fields[3]), Unescape(fields[4]));
        }
        if (!folders.empty())
        {
            return folders;
        }
    }
    return {};
}

std::vector<PTaskLimit> GetBindingTaskLimits()
{
    std::vector<PTaskLimit> limits;
    if (const uint64_t processes = GetProcessLimit(); processes != 0)
    {
        limits.push_back({PTaskLimit::PROCESS_LIMIT, processes, {}, 0});
    }
    const size_t groupsFrom = limits.size();
    for (const std::string& folder : PidsGroupFolders(ReadSmallSystemFile("/proc/self/cgroup"),
                                                      ReadSmallSystemFile("/proc/self/mountinfo")))
    {
        uint64_t maximum = 0, current = 0;
        if (ReadGroupNumber(folder + "/pids.max", maximum) &&
            ReadGroupNumber(folder + "/pids.current", current))
        {
            limits.push_back({PTaskLimit::CONTROL_GROUP, maximum, folder,
                              maximum > current ? maximum - current : 0});
        }
    }
    std::stable_sort(limits.begin() + ptrdiff_t(groupsFrom), limits.end(),
                     [](const PTaskLimit& a, const PTaskLimit& b) { return a.left < b.left; });
    return limits;
}

std::string DescribeTaskRefusal()
{
    const std::vector<PTaskLimit> limits = GetBindingTaskLimits();
    for (const PTaskLimit& limit : limits)
    {
        if (limit.kind == PTaskLimit::CONTROL_GROUP && limit.left == 0)
        {
            return limit.describe() + " was reached";
        }
    }
    // No reading shows what the process limit leaves, and the kernel's
    // EAGAIN may be another want (memory for the stack): only a limit that
    // binds is known.
    if (!limits.empty() && limits.front().kind == PTaskLimit::PROCESS_LIMIT)
    {
        return limits.front().describe() + ", may have been reached";
    }
    return {};
}

uint32_t CountTasksLeft(uint32_t atMost)
{
    const std::vector<PTaskLimit> limits = GetBindingTaskLimits();
    if (!limits.empty() && limits.front().kind == PTaskLimit::PROCESS_LIMIT)
    {
        return CountTasksLeftByStarting(atMost);
    }
    uint64_t least = UINT32_MAX;
    for (const PTaskLimit& limit : limits)
    {
        least = std::min(least, limit.left);
    }
    return uint32_t(least);
}

uint32_t CountTasksLeftByStarting(uint32_t atMost)
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    const auto wait = [](void* argument) -> void*
    {
        auto& waited = *static_cast<Gate*>(argument);
        std::unique_lock lock(waited.mutex);
        waited.opened.wait(lock, [&] { return waited.open; });
        return nullptr;
    };
    const uint32_t shownBefore = ThreadsShown();
    std::vector<pthread_t> started;
    started.reserve(atMost);
    for (uint32_t i = 0; i < atMost; ++i)
    {
        // The smallest stack the C library takes.
        pthread_t handle;
        size_t stackBytes = 0;
        if (StartThreadOnStack(handle, stackBytes, wait, &gate) != 0)
        {
            break;
        }
        started.push_back(handle);
    }
    {
        std::lock_guard guard(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t handle : started)
    {
        pthread_join(handle, nullptr);
    }
    // A joined thread still counts against the limits until the system has
    // let it go, an instant after the join returns; /proc shows that, within
    // a second here.
    for (int look = 0; shownBefore != 0 && look < 1000 && ThreadsShown() > shownBefore; ++look)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<uint32_t>(started.size());
}

void KeepTaskRoom(uint32_t tasks)
{
    s_keptRoom.fetch_add(tasks, std::memory_order_relaxed);
}

uint32_t GetKeptTaskRoom()
{
    return s_keptRoom.load(std::memory_order_relaxed);
}

void SetLaterTaskRoom(uint64_t tasks, const std::string& limit)
{
    LaterRoom& room = Later();
    std::lock_guard guard(room.mutex);
    // Tasks taken before are alive, and the count just made found them
    // used: they are part of the room for later tasks.
    room.bound = tasks == kUnboundedTaskRoom ? tasks : tasks + room.taken;
    room.limit = limit;
}

PTaskRoom& PTaskRoom::operator=(PTaskRoom&& other) noexcept
{
    if (this != &other)
    {
        giveBack();
        m_tasks = other.m_tasks;
        other.m_tasks = 0;
    }
    return *this;
}

bool PTaskRoom::take(uint32_t tasks, std::string* cause)
{
    LaterRoom& room = Later();
    std::lock_guard guard(room.mutex);
    if (room.bound != kUnboundedTaskRoom && room.taken + tasks > room.bound)
    {
        if (cause != nullptr)
        {
            *cause = room.limit + ": the start left room for " + std::to_string(room.bound) +
                     " more threads and processes beyond its own, and " +
                     std::to_string(room.taken) + " of it is taken";
        }
        return false;
    }
    room.taken += tasks;
    m_tasks += tasks;
    return true;
}

void PTaskRoom::giveBack()
{
    if (m_tasks == 0)
    {
        return;
    }
    LaterRoom& room = Later();
    std::lock_guard guard(room.mutex);
    room.taken -= std::min<uint64_t>(room.taken, m_tasks);
    m_tasks = 0;
}

const PTaskLimit& LimitMet(const std::vector<PTaskLimit>& limits, uint64_t left)
{
    const PTaskLimit* met = nullptr;
    for (const PTaskLimit& limit : limits)
    {
        if (limit.kind == PTaskLimit::CONTROL_GROUP && limit.left <= left &&
            (met == nullptr || limit.left < met->left))
        {
            met = &limit;
        }
    }
    if (met != nullptr)
    {
        return *met;
    }
    for (const PTaskLimit& limit : limits)
    {
        if (limit.kind == PTaskLimit::PROCESS_LIMIT)
        {
            return limit;
        }
    }
    return limits.front();
}

}  // namespace Plinth
