#include "OS/PlinthThread.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <latch>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "OS/PlinthTaskLimits.h"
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
// library's message buffer alone takes 30 KB). Measured on a probe thread,
// in whole pages, once it could be: 0 while the probe cannot run (the
// system refused it), and measured again at the next thread's start.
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

std::atomic<size_t> s_threadLocalBytes{0};

size_t ThreadLocalStorageBytes()
{
    if (const size_t measured = s_threadLocalBytes.load(std::memory_order_relaxed); measured != 0)
    {
        return measured;
    }
    size_t used = 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
    {
        return 0;
    }
    pthread_t probe;
    if (pthread_attr_setstacksize(&attributes, size_t(4) << 20) == 0 &&
        pthread_create(&probe, &attributes, MeasureStackTop, &used) == 0)
    {
        pthread_join(probe, nullptr);
    }
    pthread_attr_destroy(&attributes);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = (used + page - 1) / page * page;
    s_threadLocalBytes.store(bytes, std::memory_order_relaxed);
    return bytes;
}

// A thread's stack holds the thread-local storage of every loaded library
// as well (StartThreadOnStack): that is added to the request first, so that
// the thread has the stack it asks for to run in. 0 or the system's code;
// stackBytes is the last size tried.
int StartSystemThread(pthread_t& handle, uint32_t requestedStack, void* (*entry)(void*),
                      void* argument, size_t& stackBytes)
{
    stackBytes = PThread::GetStackSizeFor(requestedStack) + ThreadLocalStorageBytes();
    return StartThreadOnStack(handle, stackBytes, entry, argument);
}

// What may lie behind a thread refused for want of resources (EAGAIN): the
// address space, when a stack of the thread's size no longer fits in it
// (the C library maps each stack), else what DescribeTaskRefusal says of the
// limits of tasks. Empty where that names none.
std::string RefusalCause(size_t stackBytes)
{
    if (rlimit addressSpace{};
        getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY)
    {
        void* probe = mmap(nullptr, stackBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (probe == MAP_FAILED)
        {
            return "the address space, `ulimit -v` " +
                   std::to_string(uint64_t(addressSpace.rlim_cur) >> 10) + ", ran out";
        }
        munmap(probe, stackBytes);
    }
    return DescribeTaskRefusal();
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
        // The thread refused is named, and for want of resources what may
        // lie behind the refusal.
        std::string cause = std::string("thread \"") + name + "\"";
        const std::string limit = code == EAGAIN ? RefusalCause(stackBytes) : std::string();
        if (!limit.empty())
        {
            cause += ": " + limit;
        }
        return ReportSystemError(code, kMessage, cause.c_str());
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

}  // namespace Plinth
