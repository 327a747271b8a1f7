/*
 * Runs script-visible asynchronous processes whose headers live in fixed-size ring blocks.
 * allocateHeader carves a 16-byte record plus the aligned payload from the current write block.
 * CompleteEntry later stores the header's offset and destroy function in that record, and batches
 * chain headers into a list through a tail pointer. A header moves from an unstarted state to
 * kRunning by compare-and-swap, and to kDone when run ends. So whichever of process,
 * getAsyncResult or another thread claims a header first is the only one that runs it. Blocks are
 * retired, with their headers unlinked and destroyed, once all their headers are done, or at
 * termination once none is running.
 */
#include "Scripting/PlinthScriptingAsyncProcessBuffer.h"

#include "OS/PlinthThread.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthTypedObjectResult.h"

namespace Plinth::PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthScriptingAsyncProcessBuffer";
constexpr const char* kCreateHeader = "Plinth::PScripting::PAsyncProcessBuffer::createHeader";

// True when every header in the block has reached kDone; a block with no headers counts as done.
bool AllDone(PAsyncProcessBufferBlock& block)
{
    bool done = true;
    block.forEachHeader(
        [&](PAsyncProcessHeader* header, const PAsyncProcessBufferBlock::Entry&) {
            done = done &&
                   header->m_state.load(std::memory_order_acquire) == PAsyncProcessHeader::kDone;
        });
    return done;
}

// True when no header is in kRunning; unstarted headers do not keep the block alive.
bool NoneRunning(PAsyncProcessBufferBlock& block)
{
    bool none = true;
    block.forEachHeader(
        [&](PAsyncProcessHeader* header, const PAsyncProcessBufferBlock::Entry&)
        {
            none = none &&
                   header->m_state.load(std::memory_order_acquire) != PAsyncProcessHeader::kRunning;
        });
    return none;
}

}  // namespace

PResult PAsyncProcessHeader::run()
{
    // A header with no process function finishes at once with no error.
    const PResult result = m_process != nullptr ? m_process(this) : PE_NO_ERROR;
    // This release store pairs with the acquire loads in getAsyncResult, AllDone and NoneRunning.
    // A thread that sees kDone therefore also sees what the process wrote before finishing.
    m_state.store(kDone, std::memory_order_release);
    return result;
}

bool PAsyncProcessHeader::tryStart()
{
    uint32_t state = m_state.load(std::memory_order_acquire);
    // Only a state below kRunning can be claimed. A failed exchange reloads state, so the loop
    // returns false once another thread has moved the header to kRunning or kDone. It retries only
    // while the header is still unstarted.
    while (state < kRunning)
    {
        if (m_state.compare_exchange_weak(state, kRunning, std::memory_order_acq_rel))
        {
            return true;
        }
    }
    return false;
}

PTypedObject PAsyncProcessHeader::getAsyncResult()
{
    // Claimed, so that a thread starting it meanwhile does not run it twice.
    if (tryStart())
    {
        run();
    }
    // When another thread holds the header, this polls, calling PThread::Sleep(1) between checks,
    // until that thread finishes.
    while (m_state.load(std::memory_order_acquire) != kDone)
    {
        PThread::Sleep(1);
    }
    return m_result;
}

PClassDescriptor* PAsyncProcessHeader::GetClassDescriptor()
{
    return PRegisterClass<PAsyncProcessHeader, PClassDescriptorConcrete, PBase>(
        "PAsyncProcessHeader");
}

void PAsyncProcessHeader::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The caller and member are statics, so the registration outlives this call; the member keeps
    // its caller by pointer.
    static PMethodCallerConcrete s_getAsyncResultCaller(&PAsyncProcessHeader::getAsyncResult);
    static PClassCallableMember s_getAsyncResult(descriptor, "getAsyncResult", 0,
                                                 PMEMBER_LIST_METHODS);
    s_getAsyncResult.m_caller = &s_getAsyncResultCaller;
    descriptor->addToNamespace();
}

PAsyncProcessBatch::~PAsyncProcessBatch()
{
    if (m_owner != nullptr)
    {
        m_owner->remove(this);
    }
}

void PAsyncProcessBatch::addHeader(PAsyncProcessHeader* header)
{
    // Appended through m_lastNext, which points at the last header's m_next, so appending takes
    // constant time and keeps insertion order.
    header->m_next = nullptr;
    *m_lastNext = header;
    m_lastNext = &header->m_next;
}

PAsyncProcessBuffer::~PAsyncProcessBuffer()
{
    // Each remove unlinks the current head, so the loop ends with no batch still pointing at this
    // buffer.
    while (m_batches != nullptr)
    {
        remove(m_batches);
    }
    terminate();
    if (m_owner != nullptr)
    {
        m_owner->remove(this);
    }
}

PResult PAsyncProcessBuffer::process()
{
    // Runs headers in list order on the calling thread and skips any that another thread has
    // claimed. The first result other than PE_NO_ERROR stops the walk and is returned, and later
    // headers stay unstarted.
    for (PAsyncProcessHeader* header = m_firstHeader; header != nullptr; header = header->m_next)
    {
        if (header->tryStart())
        {
            const PResult result = header->run();
            if (result != PE_NO_ERROR)
            {
                return result;
            }
        }
    }
    return PE_NO_ERROR;
}

PResult PAsyncProcessBuffer::add(PAsyncProcessBatch* batch)
{
    // Refuses null, the buffer itself and a batch that already has an owner. An accepted batch
    // goes to the head of the list under the lock.
    if (batch == nullptr || batch == this || batch->m_owner != nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::PAsyncProcessBuffer::add",
                            "Batch is already added to a buffer");
        return PE_ALREADY_EXISTS;
    }
    PScopedLock lock(&m_lock);
    batch->m_nextBatch = m_batches;
    batch->m_owner = this;
    m_batches = batch;
    return PE_NO_ERROR;
}

PResult PAsyncProcessBuffer::remove(PAsyncProcessBatch* batch)
{
    if (batch == nullptr || batch->m_owner != this)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::PAsyncProcessBuffer::remove",
                            "Batch is not added to this buffer");
        return PE_NOT_FOUND;
    }
    PScopedLock lock(&m_lock);
    // Walking by link unlinks the head and inner batches the same way. A batch missing from the
    // list is still detached below.
    for (PAsyncProcessBatch** link = &m_batches; *link != nullptr; link = &(*link)->m_nextBatch)
    {
        if (*link == batch)
        {
            *link = batch->m_nextBatch;
            break;
        }
    }
    batch->m_nextBatch = nullptr;
    batch->m_owner = nullptr;
    return PE_NO_ERROR;
}

void* PAsyncProcessBuffer::allocateHeader(uint32_t bytes)
{
    PScopedLock lock(&m_lock);
    if (m_start == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kCreateHeader, "Async process buffer has no ring");
        return nullptr;
    }
    // Each entry takes a 16-byte record plus the payload rounded up to 16. A 40-byte request needs
    // 16 + 48 = 64 bytes, and its payload starts 16 bytes past the record.
    const uint32_t needed = 16 + AlignUp<uint32_t>(bytes, 16);
    if (m_writeBlock->m_used + needed > PAsyncProcessBufferBlock::kBytes)
    {
        // When the write block is full, blocks whose headers are all done are freed first. The
        // buffer moves to another block only if the current one still lacks room.
        retireBlocks([](PAsyncProcessBufferBlock& block) { return AllDone(block); },
                     [this](PAsyncProcessBufferBlock& block) { dropHeaders(block); });
        if (m_writeBlock->m_used + needed > PAsyncProcessBufferBlock::kBytes &&
            !advanceWriteBlock())
        {
            PLINTH_REPORT_ERROR(kUnit, kCreateHeader, "Async process buffer is full");
            return nullptr;
        }
    }
    PAsyncProcessBufferBlock& block = *m_writeBlock;
    // The record holds the requested size; the header offset and destroy function stay empty until
    // CompleteEntry.
    const PAsyncProcessBufferBlock::Entry entry{bytes, 0, nullptr};
    std::memcpy(block.m_bytes + block.m_used, &entry, sizeof(entry));
    void* memory = block.m_bytes + block.m_used + 16;
    block.m_used += needed;
    return memory;
}

void PAsyncProcessBuffer::CompleteEntry(void* memory, PAsyncProcessHeader* header,
                                        void (*destroy)(PAsyncProcessHeader* header))
{
    // The record sits 16 bytes before the memory that allocateHeader returned. The header offset
    // is measured from that memory, so a header placed 8 bytes into the payload stores offset 8.
    uint8_t* record = static_cast<uint8_t*>(memory) - 16;
    PAsyncProcessBufferBlock::Entry entry;
    std::memcpy(&entry, record, sizeof(entry));
    entry.m_headerOffset =
        uint32_t(reinterpret_cast<uint8_t*>(header) - static_cast<uint8_t*>(memory));
    entry.m_destroy = destroy;
    std::memcpy(record, &entry, sizeof(entry));
}

void PAsyncProcessBuffer::dropHeaders(PAsyncProcessBufferBlock& block)
{
    block.forEachHeader(
        [this](PAsyncProcessHeader* header, const PAsyncProcessBufferBlock::Entry& entry)
        {
            // Unlinks the header from the buffer's list. When it was the tail, m_lastNext moves
            // back to the link that pointed at it, so later appends still land at the end.
            for (PAsyncProcessHeader** link = &m_firstHeader; *link != nullptr;
                 link = &(*link)->m_next)
            {
                if (*link == header)
                {
                    *link = header->m_next;
                    if (m_lastNext == &header->m_next)
                    {
                        m_lastNext = link;
                    }
                    break;
                }
            }
            // The destroy function recorded by CompleteEntry runs for every header in the block,
            // whether or not it was found in the list.
            entry.m_destroy(header);
        });
}

uint32_t PAsyncProcessBuffer::retireFinishedBlocks()
{
    PScopedLock lock(&m_lock);
    return retireBlocks([](PAsyncProcessBufferBlock& block) { return AllDone(block); },
                        [this](PAsyncProcessBufferBlock& block) { dropHeaders(block); });
}

void PAsyncProcessBuffer::terminate()
{
    // The lock is terminated before the wait, and these retire passes do not take m_lock. freeRing
    // runs only after getLiveBlockCount reaches zero.
    m_lock.terminate();
    // A block goes once no process in it runs elsewhere: freeing it sooner
    // would pull the memory from under that thread.
    while (getLiveBlockCount() != 0)
    {
        retireBlocks([](PAsyncProcessBufferBlock& block) { return NoneRunning(block); },
                     [this](PAsyncProcessBufferBlock& block) { dropHeaders(block); });
        if (getLiveBlockCount() != 0)
        {
            PThread::Sleep(1);
        }
    }
    freeRing();
}

}  // namespace Plinth::PScripting
