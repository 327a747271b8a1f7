// PThread: a system thread with an engine name, a priority code and a stack of
// the size asked for, started from a PThreadCreateInfo.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OS/PlinthOSHandle.h"

namespace Plinth
{

// A thread's body: takes the creation argument, returns the exit code.
using PThreadEntry = uint32_t (*)(void* argument);

enum PThreadPriority : int32_t
{
    PTHREAD_PRIORITY_ABOVE_NORMAL = 0,
    PTHREAD_PRIORITY_NORMAL = 1,
    PTHREAD_PRIORITY_BELOW_NORMAL = 2,
};

struct PThreadCreateInfo
{
    explicit PThreadCreateInfo(PThreadEntry entry) : m_entry(entry) {}

    PThreadEntry m_entry;
    uint32_t m_stackSize = 0x10000;
    void* m_argument = nullptr;
    // 0 above normal, 1 normal, 2 below normal; any other code leaves the
    // thread at the priority it starts with.
    int32_t m_priority = PTHREAD_PRIORITY_NORMAL;
    // Null names the thread "PlinthEngineThread".
    const char* m_name = "PlinthEngineThread";
};

class PThread : public POSHandle
{
public:
    // Starts the thread; 0, or PE_UNKNOWN_ERROR with "Unable to allocate thread". The
    // thread takes its name and priority before its entry runs; create does not wait
    // for it to be scheduled. A refusal names the thread, and for want of
    // resources (EAGAIN) what may lie behind it: the address space (`ulimit
    // -v`) when a stack of the thread's size no longer fits in it, else what
    // DescribeTaskRefusal (PlinthTaskLimits.h) says of the limits of tasks,
    // which may be nothing.
    PResult create(const PThreadCreateInfo& info);

    // Waits for the thread to end and stores its exit code (when exitCode is
    // not null). May be called again after the thread ended. Always 0.
    PResult join(uint32_t* exitCode);

    // Whether the thread's entry has returned.
    bool isFinished() const;

    // The whole name the thread was created with (the system shows the first
    // 15 characters); empty without a thread.
    const char* getName() const;

    // The thread's system id, never 0 for a created thread; 0 without one. Waits, the
    // first time, until the new thread has named itself and set its priority.
    uint32_t getThreadId() const;

    // Suspends the calling thread; 0 gives up the rest of its time slice.
    static void Sleep(uint32_t milliseconds);

    // The calling thread's system id (never 0).
    static uint32_t GetCurrentThreadId();

    // The processors this process may run on (all those online where that
    // cannot be read), at least 1: threads beyond them only take turns.
    static uint32_t GetProcessorCount();

    // The stack a thread created with the requested size really gets: the
    // request, at least the system's minimum, rounded up to whole pages (and
    // doubled by create while the process's thread-local data does not fit
    // beside it). The
    // same in sanitizer builds: printing and reporting, the deepest work of
    // the layer, take under 32 KB there, half the usual 64 KB.
    static size_t GetStackSizeFor(uint32_t requestedSize);
};

}  // namespace Plinth
