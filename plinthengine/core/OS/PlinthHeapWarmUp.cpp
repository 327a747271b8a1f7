#include "OS/PlinthHeapWarmUp.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Plinth
{

namespace
{

// The pieces the memory is taken and handed back in: small enough that the
// first ones are back in the heap long before the last are touched.
constexpr size_t kPieceBytes = size_t(4) << 20;

std::atomic<bool> g_startedOnce{false};

// One heap for every thread, blocks under kLargestHeapBlock from it, and free
// memory kept up to the warmed amount and one such block more.
bool SetUpOneHeap(size_t bytes)
{
#if defined(__GLIBC__) && !defined(PLINTH_SANITIZED_HEAP)
    const size_t keep = bytes + PHeapWarmUp::kLargestHeapBlock;
    constexpr int kLargestOption = 0x7fffffff;
    return mallopt(M_ARENA_MAX, 1) != 0 &&
           mallopt(M_MMAP_THRESHOLD, static_cast<int>(PHeapWarmUp::kLargestHeapBlock)) != 0 &&
           mallopt(M_TRIM_THRESHOLD,
                   keep < size_t(kLargestOption) ? static_cast<int>(keep) : kLargestOption) != 0;
#else
    (void)bytes;
    return false;
#endif
}

void TouchPages(void* block, size_t bytes, size_t pageSize)
{
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(pageSize - 1);
    if (end <= begin)
    {
        return;
    }
#if defined(MADV_POPULATE_WRITE)
    // Filling the range in one call first halves the time the writes below
    // take on their own; a kernel without the call leaves it to them.
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
    // A page the kernel has filled still costs its first write, here rather
    // than in the thread that takes the memory later. Volatile: the block is
    // freed next, and its stores must not be dropped as dead.
    for (uintptr_t page = begin; page < end; page += pageSize)
    {
        *reinterpret_cast<volatile char*>(page) = 0;
    }
}

}  // namespace

PHeapWarmUp::~PHeapWarmUp()
{
    wait();
}

bool PHeapWarmUp::start(size_t bytes)
{
    if (bytes == 0 || m_running)
    {
        return false;
    }
    if (g_startedOnce.exchange(true))
    {
        return false;
    }
    if (!SetUpOneHeap(bytes))
    {
        return false;
    }
    m_bytes = bytes;
    PThreadCreateInfo info(&PHeapWarmUp::Run);
    info.m_argument = this;
    info.m_name = "PlinthEngineHeapWarmUp";
    m_running = m_thread.create(info) == PE_NO_ERROR;
    return m_running;
}

void PHeapWarmUp::wait()
{
    if (m_running)
    {
        m_thread.join(nullptr);
        m_running = false;
    }
}

uint32_t PHeapWarmUp::Run(void* argument)
{
    const PHeapWarmUp& self = *static_cast<const PHeapWarmUp*>(argument);
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    // Every piece is taken before the first goes back, so that a piece handed
    // back is not the next one taken.
    std::vector<void*> pieces;
    pieces.reserve(self.m_bytes / kPieceBytes + 1);
    for (size_t taken = 0; taken < self.m_bytes; taken += kPieceBytes)
    {
        void* piece = std::malloc(kPieceBytes);
        if (piece == nullptr)
        {
            break;
        }
        pieces.push_back(piece);
    }
    for (void* piece : pieces)
    {
        TouchPages(piece, kPieceBytes, pageSize);
        std::free(piece);
    }
    return 0;
}

}  // namespace Plinth
