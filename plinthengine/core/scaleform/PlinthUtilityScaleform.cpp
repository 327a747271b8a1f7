/*
 * Routes the kit's memory through the engine allocator and owns the kit System as an engine
 * utility module. The allocator singleton forwards alloc, free and realloc to the engine's aligned
 * allocation. The module creates the System with the root heap description and that allocator in
 * initialize, and deletes it in terminate, which the destructor also calls.
 */
#include "scaleform/PlinthUtilityScaleform.h"

#include <algorithm>
#include <cstring>

#include "PlinthMemory.h"
#include "scaleform/PlinthScaleformAllocator.h"

namespace Plinth::PScaleform
{

// ---- Allocator

void* PScaleformAllocator::Alloc(std::size_t size, std::size_t alignment)
{
    return AllocateAligned(size, alignment);
}

bool PScaleformAllocator::Free(void* block, std::size_t, std::size_t)
{
    // Size and alignment are ignored, and the result is always true.
    Plinth::Free(block);
    return true;
}

void* PScaleformAllocator::Realloc(void* oldBlock, std::size_t oldSize, std::size_t newSize,
                                   std::size_t alignment)
{
    // Always allocates a new block and copies min(oldSize, newSize) bytes: going from 64 to 32
    // copies 32. If allocation fails, null is returned and the old block stays intact. A null old
    // block behaves like Alloc.
    void* newBlock = AllocateAligned(newSize, alignment);
    if (oldBlock != nullptr && newBlock != nullptr)
    {
        std::memcpy(newBlock, oldBlock, std::min(oldSize, newSize));
        Plinth::Free(oldBlock);
    }
    return newBlock;
}

PScaleformAllocator& PScaleformAllocator::GetInstance()
{
    // Function-local static, constructed on the first call and destroyed in reverse order of
    // construction at exit.
    static PScaleformAllocator s_allocator;
    return s_allocator;
}

// ---- Module

PUtilityScaleform::PUtilityScaleform() : PUtility("Scaleform")
{
    // Built before the module, the allocator is destroyed after it: a kit
    // system the module still holds at exit ends on a live allocator.
    PScaleformAllocator::GetInstance();
}

PUtilityScaleform::~PUtilityScaleform()
{
    terminate();
}

Scaleform::MemoryHeap::HeapDesc PUtilityScaleform::GetRootHeapDesc()
{
    Scaleform::MemoryHeap::HeapDesc desc;
    desc.Flags = 0;
    desc.MinAlign = 16;
    desc.Granularity = 16384;
    desc.Reserve = 16384;
    desc.Threshold = 262144;
    desc.Limit = 0;
    desc.HeapId = Scaleform::MemoryHeap::HeapId_Global;
    desc.Arena = 0;
    return desc;
}

PResult PUtilityScaleform::initialize()
{
    PScaleformAllocator& allocator = PScaleformAllocator::GetInstance();
    // A second initialize keeps the existing System instead of creating another.
    if (m_system == nullptr)
    {
        m_system = new Scaleform::System(GetRootHeapDesc(), &allocator);
    }
    return PE_NO_ERROR;
}

PResult PUtilityScaleform::terminate()
{
    // The system's destructor shuts the kit's memory down.
    delete m_system;
    // Nulling the pointer makes a second terminate delete null, which does nothing, so the
    // destructor's call after an explicit terminate is harmless.
    m_system = nullptr;
    return PE_NO_ERROR;
}

PUtilityScaleform& RegisterScaleformModule()
{
    // The module is created on the first call, and every later call returns that same object.
    static PUtilityScaleform s_module;
    return s_module;
}

}  // namespace Plinth::PScaleform
