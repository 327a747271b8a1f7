#include "OS/PlinthThread.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "PlinthOSObject.h"

namespace Plinth
{

namespace
{

constexpr const char* kDefaultThreadName = "PlinthEngineThread";
// The system shows this many characters of a thread's name.
constexpr size_t kShownNameLength = 15;

// Shared by the handle and the running thread; the last of the two to let go
// deletes it, so a handle may be closed while its thread still runs.
class ThreadObject final : public POSObject
{
public:
    ThreadObject(const PThreadCreateInfo& info, char* name)
        : m_entry(info.m_entry),
          m_argument(info.m_argument),
          m_priority(info.m_priority),
          m_name(name)
    {
    }
    ~ThreadObject() override { delete[] m_name; }

    void close() override
    {
        {
            std::lock_guard<std::mutex> guard(m_joinMutex);
            if (!m_joined)
            {
                pthread_detach(m_thread);
            }
        }
        release();
    }

    void release()
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            delete this;
        }
    }

    pthread_t m_thread{};
    const PThreadEntry m_entry;
    void* const m_argument;
    const int32_t m_priority;
    char* const m_name;
    // Written by the thread before it counts m_started down.
    uint32_t m_threadId = 0;
    // Written before m_finished is set.
    uint32_t m_exitCode = 0;
    std::atomic<bool> m_finished{false};
    std::mutex m_joinMutex;
    bool m_joined = false;
    std::atomic<int> m_references{2};
    std::latch m_started{1};
};

// Normal priority is the process's, that of its main thread. Above normal is
// one nice step below it, below normal one step above. A refusal (raising a
// priority needs a privilege) leaves the thread where it started.
void ApplyPriority(int32_t priority, uint32_t threadId)
{
    if (priority != PTHREAD_PRIORITY_ABOVE_NORMAL && priority != PTHREAD_PRIORITY_BELOW_NORMAL)
    {
        return;
    }
    errno = 0;
    const int normal = getpriority(PRIO_PROCESS, id_t(getpid()));
    if (normal == -1 && errno != 0)
    {
        return;
    }
    const int wanted = priority == PTHREAD_PRIORITY_ABOVE_NORMAL ? normal - 1 : normal + 1;
    setpriority(PRIO_PROCESS, id_t(threadId), wanted);
}

void* RunThread(void* parameter)
{
    auto* thread = static_cast<ThreadObject*>(parameter);
    thread->m_threadId = PThread::GetCurrentThreadId();
    char shownName[kShownNameLength + 1] = {};
    std::strncpy(shownName, thread->m_name, kShownNameLength);
    pthread_setname_np(pthread_self(), shownName);
    ApplyPriority(thread->m_priority, thread->m_threadId);
    thread->m_started.count_down();

    thread->m_exitCode = thread->m_entry(thread->m_argument);
    thread->m_finished.store(true, std::memory_order_release);
    thread->release();
    return nullptr;
}

// What a new thread's stack loses before its entry runs: the C library keeps
// the thread-local data of every loaded library at the stack's top (a logging
// library's message buffer alone takes 30 KB). Measured once, on a probe
// thread, in whole pages; 0 when the probe cannot run.
void* MeasureStackTop(void* result)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0)
    {
        void* stack = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &stack, &size) == 0)
        {
            char marker = 0;
            const auto top = reinterpret_cast<uintptr_t>(stack) + size;
            *static_cast<size_t*>(result) = top - reinterpret_cast<uintptr_t>(&marker);
        }
        pthread_attr_destroy(&attributes);
    }
    return nullptr;
}

size_t ThreadLocalStorageBytes()
{
    static const size_t s_bytes = []
    {
        size_t used = 0;
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) != 0)
        {
            return size_t(0);
        }
        pthread_t probe;
        if (pthread_attr_setstacksize(&attributes, size_t(4) << 20) == 0 &&
            pthread_create(&probe, &attributes, MeasureStackTop, &used) == 0)
        {
            pthread_join(probe, nullptr);
        }
        pthread_attr_destroy(&attributes);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        return (used + page - 1) / page * page;
    }();
    return s_bytes;
}

// The C library carves the thread-local storage of every loaded library out
// of a new thread's stack and refuses a stack that cannot hold it with
// EINVAL; such a stack is doubled until it can (a library with large
// thread-local data raises every thread's minimum). The thread-local data is
// added to the request first, so that the thread has the stack it asks for
// to run in. 0 or the system's code; stackBytes is the last size tried.
int StartSystemThread(pthread_t& handle, uint32_t requestedStack, void* (*entry)(void*),
                      void* argument, size_t& stackBytes)
{
    constexpr size_t kLargestStack = size_t(64) << 20;
    int code = 0;
    for (stackBytes = PThread::GetStackSizeFor(requestedStack) + ThreadLocalStorageBytes();;
         stackBytes *= 2)
    {
        pthread_attr_t attributes;
        code = pthread_attr_init(&attributes);
        if (code != 0)
        {
            break;
        }
        code = pthread_attr_setstacksize(&attributes, stackBytes);
        if (code == 0)
        {
            code = pthread_create(&handle, &attributes, entry, argument);
        }
        pthread_attr_destroy(&attributes);
        if (code != EINVAL || stackBytes >= kLargestStack)
        {
            break;
        }
    }
    return code;
}

// The soft limit of a resource, or 0 where none is set.
uint64_t SoftLimit(int resource)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    {
        return 0;
    }
    return uint64_t(limit.rlim_cur);
}

// Whether the system lets this process's user past its limit of processes:
// root, and a holder of either capability, are never refused for it.
bool ExemptFromProcessLimit()
{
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

constexpr size_t kRefusalCauseSize = 96;

// Which limit a thread refused for want of resources (EAGAIN) met: the
// address space, when a stack of the thread's size no longer fits in it
// (the C library maps each stack), else the process limit where one binds.
// Null where the process runs under neither.
const char* RefusalCause(size_t stackBytes, char (&text)[kRefusalCauseSize])
{
    const uint64_t addressSpace = SoftLimit(RLIMIT_AS);
    if (addressSpace != 0)
    {
        void* probe = mmap(nullptr, stackBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (probe == MAP_FAILED)
        {
            std::snprintf(text, sizeof(text), "the address space, `ulimit -v` %llu, ran out",
                          static_cast<unsigned long long>(addressSpace >> 10));
            return text;
        }
        munmap(probe, stackBytes);
    }
    const uint64_t processes = PThread::GetProcessLimit();
    if (processes != 0)
    {
        std::snprintf(text, sizeof(text), "the process limit, `ulimit -u` %llu, was reached",
                      static_cast<unsigned long long>(processes));
        return text;
    }
    return nullptr;
}

// The threads of this process as /proc shows them; 0 where it cannot be read.
uint32_t ThreadsShown()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
    {
        return 0;
    }
    char line[128];
    unsigned threads = 0;
    while (std::fgets(line, sizeof(line), status) != nullptr &&
           std::sscanf(line, "Threads: %u", &threads) != 1)
    {
    }
    std::fclose(status);
    return threads;
}

}  // namespace

size_t PThread::GetStackSizeFor(uint32_t requestedSize)
{
    const size_t minimum = PTHREAD_STACK_MIN;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = std::max(size_t(requestedSize), minimum);
    return (size + page - 1) / page * page;
}

PResult PThread::create(const PThreadCreateInfo& info)
{
    static const char* const kMessage = "Unable to allocate thread";
    const char* name = info.m_name != nullptr ? info.m_name : kDefaultThreadName;
    const size_t nameSize = std::strlen(name) + 1;
    char* nameCopy = new (std::nothrow) char[nameSize];
    if (nameCopy == nullptr)
    {
        return ReportSystemError(ENOMEM, kMessage);
    }
    std::memcpy(nameCopy, name, nameSize);
    ThreadObject* thread = new (std::nothrow) ThreadObject(info, nameCopy);
    if (thread == nullptr)
    {
        delete[] nameCopy;
        return ReportSystemError(ENOMEM, kMessage);
    }

    size_t stackBytes = 0;
    const int code =
        StartSystemThread(thread->m_thread, info.m_stackSize, RunThread, thread, stackBytes);
    if (code != 0)
    {
        delete thread;
        char cause[kRefusalCauseSize] = {};
        return ReportSystemError(code, kMessage,
                                 code == EAGAIN ? RefusalCause(stackBytes, cause) : nullptr);
    }
    // The thread names itself and sets its priority before it runs its entry.
    // The creator goes on at once: waiting for each new thread to be scheduled
    // costs a wake-up each way, which adds up over a pool of threads. Whoever
    // asks for the thread's id waits for it instead.
    adopt(thread);
    return PE_NO_ERROR;
}

PResult PThread::join(uint32_t* exitCode)
{
    auto* thread = static_cast<ThreadObject*>(m_handle);
    if (thread == nullptr)
    {
        return PE_NO_ERROR;
    }
    {
        std::lock_guard<std::mutex> guard(thread->m_joinMutex);
        if (!thread->m_joined)
        {
            pthread_join(thread->m_thread, nullptr);
            thread->m_joined = true;
        }
    }
    if (exitCode != nullptr)
    {
        *exitCode = thread->m_exitCode;
    }
    return PE_NO_ERROR;
}

bool PThread::isFinished() const
{
    const auto* thread = static_cast<const ThreadObject*>(m_handle);
    return thread != nullptr && thread->m_finished.load(std::memory_order_acquire);
}

const char* PThread::getName() const
{
    const auto* thread = static_cast<const ThreadObject*>(m_handle);
    return thread != nullptr ? thread->m_name : "";
}

uint32_t PThread::getThreadId() const
{
    const auto* thread = static_cast<const ThreadObject*>(m_handle);
    if (thread == nullptr)
    {
        return 0;
    }
    thread->m_started.wait();
    return thread->m_threadId;
}

void PThread::Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        std::this_thread::yield();
    }
    else
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

uint32_t PThread::GetCurrentThreadId()
{
    thread_local const uint32_t t_threadId = uint32_t(gettid());
    return t_threadId;
}

uint32_t PThread::GetProcessorCount()
{
    cpu_set_t processors;
    if (sched_getaffinity(0, sizeof(processors), &processors) == 0)
    {
        return static_cast<uint32_t>(CPU_COUNT(&processors));
    }
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
}

uint64_t PThread::GetProcessLimit()
{
    return ExemptFromProcessLimit() ? 0 : SoftLimit(RLIMIT_NPROC);
}

uint32_t PThread::CountThreadsLeft(uint32_t atMost)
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
        pthread_t handle;
        size_t stackBytes = 0;
        if (StartSystemThread(handle, 0, wait, &gate, stackBytes) != 0)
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
    // A joined thread still counts against the limit until the system has
    // let it go, an instant after the join returns; /proc shows that, within
    // a second here.
    for (int look = 0; shownBefore != 0 && look < 1000 && ThreadsShown() > shownBefore; ++look)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<uint32_t>(started.size());
}

}  // namespace Plinth
