// The Flash kit's kernel: reference counting, the memory system that runs on a
// caller's allocator, the system object that starts and ends it, and the log.
// The kit is our own ActionScript 2 player stand-in; see GFx/Movie.h.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Scaleform
{

// The caller's allocator, as the kit's memory system calls it.
class SysAllocBase
{
public:
    virtual ~SysAllocBase() = default;
    // Called when the memory system starts on this allocator and when it ends;
    // the kit's own defaults accept both and do nothing.
    virtual bool initHeapEngine(const void* heapDesc);
    virtual bool shutdownHeapEngine();
};

class SysAlloc : public SysAllocBase
{
public:
    // A block of size bytes aligned to alignment (a power of two), or null.
    virtual void* Alloc(std::size_t size, std::size_t alignment) = 0;
    virtual bool Free(void* block, std::size_t size, std::size_t alignment) = 0;
    // A block of newSize bytes holding the first min(oldSize, newSize) bytes of
    // oldBlock, which it frees; null leaves oldBlock to its owner.
    virtual void* Realloc(void* oldBlock, std::size_t oldSize, std::size_t newSize,
                          std::size_t alignment) = 0;
};

namespace MemoryHeap
{
// How a heap is laid out. The kit keeps one heap on the caller's allocator and
// applies MinAlign to every block; the other fields are accepted and kept.
struct HeapDesc
{
    unsigned Flags = 0;
    std::size_t MinAlign = 16;
    std::size_t Granularity = 8 * 1024;
    std::size_t Reserve = 8 * 1024;
    std::size_t Threshold = ~std::size_t(0);
    std::size_t Limit = 0;  // 0: no limit
    std::size_t HeapId = 0;
    std::size_t Arena = 0;
};

constexpr std::size_t HeapId_Global = 1;
}  // namespace MemoryHeap

// The kit's heap: blocks from the allocator the running System was given.
// Without a running System every allocation fails.
namespace Memory
{
void* Alloc(std::size_t size, std::size_t alignment = 0);
// Keeps the block's contents up to the smaller size; null leaves block as it was.
void* Realloc(void* block, std::size_t newSize);
void Free(void* block);
}  // namespace Memory

// Starts the kit's memory system on a caller's allocator and ends it. One
// system runs at a time; a second one made while the first runs stays idle.
class System
{
public:
    System(const MemoryHeap::HeapDesc& rootHeapDesc, SysAllocBase* allocator);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    static bool Init(const MemoryHeap::HeapDesc& rootHeapDesc, SysAllocBase* allocator);
    static void Destroy();
    static bool IsInitialized();

private:
    bool m_started = false;
};

// Objects the kit counts references to. They start with one reference, come
// from the kit's heap (a failed allocation gives a null new-expression) and
// delete themselves on their last release. A static object keeps its first
// reference for ever, so the kit never deletes it.
class RefCountBase
{
public:
    RefCountBase() = default;
    RefCountBase(const RefCountBase&) = delete;
    RefCountBase& operator=(const RefCountBase&) = delete;

    void AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() const;
    int GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    static void* operator new(std::size_t size) noexcept { return Memory::Alloc(size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* block) noexcept { Memory::Free(block); }
    static void operator delete(void*, void*) noexcept {}

protected:
    virtual ~RefCountBase() = default;

private:
    mutable std::atomic<int> m_refCount{1};
};

// A counted reference to a RefCountBase object.
template <class T>
class Ptr
{
public:
    Ptr() = default;
    // Takes a new reference.
    Ptr(T* object) : m_object(object)
    {
        if (m_object)
        {
            m_object->AddRef();
        }
    }
    Ptr(const Ptr& other) : Ptr(other.m_object) {}
    Ptr(Ptr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~Ptr() { Clear(); }
    Ptr& operator=(const Ptr& other)
    {
        Ptr copy(other);
        Swap(copy);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept
    {
        Ptr moved(static_cast<Ptr&&>(other));
        Swap(moved);
        return *this;
    }
    // Takes over a reference the caller owns (a fresh new-expression's).
    static Ptr Adopt(T* object)
    {
        Ptr result;
        result.m_object = object;
        return result;
    }

    void Clear()
    {
        if (m_object)
        {
            T* object = m_object;
            m_object = nullptr;
            object->Release();
        }
    }
    T* GetPtr() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void Swap(Ptr& other) noexcept
    {
        T* object = m_object;
        m_object = other.m_object;
        other.m_object = object;
    }

    T* m_object = nullptr;
};

// Log message ids: the channel in bits 12-15, the severity in bits 16-19.
// A movie's trace output is a script-channel message without a severity.
using LogMessageId = std::uint32_t;
enum : LogMessageId
{
    LogChannel_General = 0x1000,
    LogChannel_Debug = 0x2000,
    LogChannel_Render = 0x3000,
    LogChannel_Script = 0x4000,
    LogChannel_Parse = 0x5000,
    LogChannel_Action = 0x6000,
    LogChannel_Memory = 0x7000,
    LogChannel_Performance = 0x8000,

    LogMessageType_Message = 0x10000,
    LogMessageType_Warning = 0x20000,
    LogMessageType_Error = 0x30000,
    LogMessageType_Assert = 0x40000,
};

// Where the kit's messages go. The kit's own messages carry no line break;
// the default writes each to standard error with one.
class Log : public RefCountBase
{
public:
    virtual void LogMessageVarg(LogMessageId id, const char* format, va_list args);
    void LogMessage(LogMessageId id, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

}  // namespace Scaleform
