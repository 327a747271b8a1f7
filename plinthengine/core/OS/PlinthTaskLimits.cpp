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
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace Plinth
{

namespace
{

std::atomic<uint32_t> s_keptRoom{0};

// A whole small file of /proc or a control group's folder; empty where it
// cannot be read.
std::string ReadSmallFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
    {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The first user namespace maps every user id to itself, in one line.
bool InFirstUserNamespace()
{
    unsigned long long inside = 1, outside = 1, count = 0;
    const std::string map = ReadSmallFile("/proc/self/uid_map");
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
    const std::string text = ReadSmallFile(path);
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

// The threads of this process as /proc shows them; 0 where it cannot be read.
uint32_t ThreadsShown()
{
    std::istringstream status(ReadSmallFile("/proc/self/status"));
    std::string line;
    unsigned threads = 0;
    while (std::getline(status, line) && std::sscanf(line.c_str(), "Threads: %u", &threads) != 1)
    {
    }
    return threads;
}

}  // namespace

int StartThreadOnStack(pthread_t& handle, size_t& stackBytes, void* (*entry)(void*),
                       void* argument)
{
    constexpr size_t kLargestStack = size_t(64) << 20;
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
    for (const std::string& folder : PidsGroupFolders(ReadSmallFile("/proc/self/cgroup"),
                                                      ReadSmallFile("/proc/self/mountinfo")))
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
    if (!limits.empty() && limits.front().kind == PTaskLimit::PROCESS_LIMIT)
    {
        return limits.front().describe() + ", was reached";
    }
    return {};
}

uint32_t CountTasksLeft(uint32_t atMost)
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
        size_t stackBytes = size_t(64) << 10;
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

const PTaskLimit& LimitMet(const std::vector<PTaskLimit>& limits, uint64_t left)
{
    for (const PTaskLimit& limit : limits)
    {
        if (limit.kind == PTaskLimit::CONTROL_GROUP && limit.left <= left)
        {
            return limit;
        }
    }
    return limits.front();
}

bool HasTaskRoomBeyondKept(uint32_t tasks, std::string* cause)
{
    const std::vector<PTaskLimit> limits = GetBindingTaskLimits();
    if (limits.empty())
    {
        return true;
    }
    const uint32_t kept = GetKeptTaskRoom();
    const uint32_t left = CountTasksLeft(tasks + kept);
    if (left >= tasks + kept)
    {
        return true;
    }
    if (cause != nullptr)
    {
        *cause = LimitMet(limits, left).leaves() + " " + std::to_string(left) +
                 " more threads and processes, " + std::to_string(kept) +
                 " of them kept for the start's own";
    }
    return false;
}

}  // namespace Plinth
