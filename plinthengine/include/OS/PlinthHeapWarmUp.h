// PHeapWarmUp: touches heap memory on a thread of its own, ahead of the large
// blocks a start-up allocates, so that those blocks come from pages already
// touched, whichever thread allocates them. The first touch of a fresh page
// is a fault the kernel (and on a virtual machine its host) serves one page
// at a time; a start-up that allocates its GL driver's framebuffers and
// render targets one after another on one thread would otherwise pay each
// page there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OS/PlinthThread.h"

namespace Plinth
{

class PHeapWarmUp
{
public:
    // Blocks from about this size on are mapped fresh by the C library
    // whatever its heap holds: memory warmed for them is not taken.
    static constexpr size_t kLargestHeapBlock = size_t(32) << 20;
    // The threads start starts: the warming thread, which ends once done.
    static constexpr uint32_t kThreadsStarted = 1;

    PHeapWarmUp() = default;
    PHeapWarmUp(const PHeapWarmUp&) = delete;
    PHeapWarmUp& operator=(const PHeapWarmUp&) = delete;
    // Waits for the warming thread.
    ~PHeapWarmUp();

    // Starts touching `bytes` of heap on a thread of its own, handing each
    // piece back to the heap once it is touched. From then on every thread of
    // the process allocates from the one heap, blocks under
    // kLargestHeapBlock come from it, and the heap keeps the warmed memory
    // when it is free. Call it before the process starts other threads: a
    // thread that has allocated before keeps the heap it has. With one
    // processor the warming would take turns with the start-up it is meant
    // to spare: callers start it only with more. Returns false and does
    // nothing for 0 bytes, in sanitizer builds (their allocators keep heaps
    // of their own), where the C library takes no such settings, and for
    // every start after the first in a process.
    bool start(size_t bytes);

    // Waits until the thread has touched and handed back all its memory.
    void wait();

private:
    static uint32_t Run(void* argument);

    PThread m_thread;
    size_t m_bytes = 0;
    bool m_running = false;
};

}  // namespace Plinth
