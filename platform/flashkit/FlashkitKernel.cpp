// The kit's memory system, reference counting and default log.
#include <Scaleform/Kernel.h>

#include <algorithm>
#include <cstdio>

namespace Scaleform
{

namespace
{

// Shared by every Memory call: the installed allocator, which is null while no System is started,
// and the root heap description, whose MinAlign sets the least block alignment.
struct MemorySystem
{
    std::atomic<SysAlloc*> allocator{nullptr};
    MemoryHeap::HeapDesc rootHeap;
};

// Built on its first call, whatever order static objects start in.
MemorySystem& memorySystem()
{
    static MemorySystem system;
    return system;
}

// Every kit block has this record in the bytes just before it; the raw block
// from the allocator starts blockAlign bytes before the kit block. Blocks go
// back to the allocator they came from, also after the system has ended.
struct BlockHeader
{
    SysAlloc* allocator;
    std::size_t size;
    std::size_t blockAlign;
};
constexpr std::size_t kHeaderRoom = 32;
static_assert(sizeof(BlockHeader) <= kHeaderRoom);

BlockHeader* headerOf(void* block)
{
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderRoom);
}

// Smallest power of two not below value: 32 stays 32, 48 becomes 64, and 0 gives 1.
std::size_t roundUpToPowerOfTwo(std::size_t value)
{
    std::size_t power = 1;
    while (power < value)
    {
        power <<= 1;
    }
    return power;
}

}  // namespace

bool SysAllocBase::initHeapEngine(const void*)
{
    return true;
}

bool SysAllocBase::shutdownHeapEngine()
{
    return true;
}

// Returns null while no allocator is installed. blockAlign is the largest of the requested
// alignment, MinAlign and the header room, rounded up to a power of two: alignment 16 with
// MinAlign 8 gives 32, and alignment 48 gives 64. The raw block is aligned to blockAlign and the
// kit block starts blockAlign bytes into it, so the kit block has the same alignment and the
// header fits in the room before it.
void* Memory::Alloc(std::size_t size, std::size_t alignment)
{
    MemorySystem& system = memorySystem();
    SysAlloc* allocator = system.allocator.load(std::memory_order_acquire);
    if (!allocator)
    {
        return nullptr;
    }
    const std::size_t blockAlign =
        roundUpToPowerOfTwo(std::max({alignment, system.rootHeap.MinAlign, kHeaderRoom}));
    // Refuses a size whose sum with blockAlign would wrap around.
    if (size > ~std::size_t(0) - blockAlign)
    {
        return nullptr;
    }
    unsigned char* raw =
        static_cast<unsigned char*>(allocator->Alloc(size + blockAlign, blockAlign));
    if (!raw)
    {
        return nullptr;
    }
    void* block = raw + blockAlign;
    *headerOf(block) = BlockHeader{allocator, size, blockAlign};
    return block;
}

// A null block gets a fresh Alloc. Otherwise the block keeps the alignment and allocator it was
// made with.
void* Memory::Realloc(void* block, std::size_t newSize)
{
    if (!block)
    {
        return Alloc(newSize);
    }
    const BlockHeader header = *headerOf(block);
    if (newSize > ~std::size_t(0) - header.blockAlign)
    {
        return nullptr;
    }
    unsigned char* oldRaw = static_cast<unsigned char*>(block) - header.blockAlign;
    // The header lies inside the copied bytes, so it moves with the contents.
    unsigned char* raw = static_cast<unsigned char*>(header.allocator->Realloc(
        oldRaw, header.size + header.blockAlign, newSize + header.blockAlign, header.blockAlign));
    if (!raw)
    {
        return nullptr;
    }
    void* moved = raw + header.blockAlign;
    // Only the size changes; the allocator and blockAlign carried over in the moved header still
    // hold.
    headerOf(moved)->size = newSize;
    return moved;
}

// The allocator is given the raw block's size, header room included, which matches what Alloc
// asked for.
void Memory::Free(void* block)
{
    if (!block)
    {
        return;
    }
    const BlockHeader header = *headerOf(block);
    header.allocator->Free(static_cast<unsigned char*>(block) - header.blockAlign,
                           header.size + header.blockAlign, header.blockAlign);
}

System::System(const MemoryHeap::HeapDesc& rootHeapDesc, SysAllocBase* allocator)
{
    m_started = Init(rootHeapDesc, allocator);
}

System::~System()
{
    if (m_started)
    {
        Destroy();
    }
}

// Fails when the allocator is not a SysAlloc, when a system is started already, or when its heap
// engine will not start. The heap description is stored before the release store of the allocator,
// so an Alloc that sees the allocator through its acquire load also sees MinAlign.
bool System::Init(const MemoryHeap::HeapDesc& rootHeapDesc, SysAllocBase* allocator)
{
    MemorySystem& system = memorySystem();
    SysAlloc* sysAlloc = dynamic_cast<SysAlloc*>(allocator);
    if (!sysAlloc || system.allocator.load() != nullptr || !sysAlloc->initHeapEngine(&rootHeapDesc))
    {
        return false;
    }
    system.rootHeap = rootHeapDesc;
    system.allocator.store(sysAlloc, std::memory_order_release);
    return true;
}

// The exchange lets just one Destroy shut the heap engine down. Blocks still out are freed through
// the allocator recorded in their headers.
void System::Destroy()
{
    MemorySystem& system = memorySystem();
    SysAlloc* allocator = system.allocator.exchange(nullptr);
    if (allocator)
    {
        allocator->shutdownHeapEngine();
    }
}

bool System::IsInitialized()
{
    return memorySystem().allocator.load() != nullptr;
}

void RefCountBase::Release() const
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference;
    // acq_rel makes other threads' writes visible before the delete.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        delete this;
    }
}

void Log::LogMessageVarg(LogMessageId id, const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
    // Trace output brings its own line breaks; the kit's messages do not.
    if ((id & 0xF000) != LogChannel_Script)
    {
        std::fputc('\n', stderr);
    }
}

void Log::LogMessage(LogMessageId id, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogMessageVarg(id, format, args);
    va_end(args);
}

}  // namespace Scaleform
