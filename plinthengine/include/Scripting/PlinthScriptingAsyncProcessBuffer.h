// Asynchronous process records: a header is one piece of work whose result a
// script can wait for ("getAsyncResult"); batches hold lists of headers, and
// a buffer is a batch that also holds other batches and builds headers in a
// ring of blocks of its own. Stands on the object model and the OS layer's
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthAlign.h"
#include "PlinthResult.h"
#include "Scripting/PlinthRingBuffer.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PScripting
{

class PAsyncProcessHeader : public PBase
{
public:
    using PProcessFunction = PResult (*)(PAsyncProcessHeader* header);

    enum State : uint32_t
    {
        kNotStarted = 0,
        kQueued = 1,
        kRunning = 2,  // on another thread
        kDone = 3,
    };

    PAsyncProcessHeader() = default;
    PAsyncProcessHeader(const PAsyncProcessHeader&) = delete;
    PAsyncProcessHeader& operator=(const PAsyncProcessHeader&) = delete;

    // Runs the process here when nobody started it, else waits in 1 ms
    // sleeps until whoever did has finished; the result.
    PTypedObject getAsyncResult();
    // Claims the process for the calling thread: true when it had not
    // started, and it is then marked running. Whoever hands a header to
    // another thread claims it first, so that nobody else runs it.
    bool tryStart();
    // Runs the process and marks it done; its result.
    PResult run();

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PTypedObject m_result;
    PAsyncProcessHeader* m_next = nullptr;
    PProcessFunction m_process = nullptr;
    // Written once to kDone by whoever ran the process.
    std::atomic<uint32_t> m_state = kNotStarted;
};

class PAsyncProcessBuffer;

class PAsyncProcessBatch
{
public:
    PAsyncProcessBatch() = default;
    PAsyncProcessBatch(const PAsyncProcessBatch&) = delete;
    PAsyncProcessBatch& operator=(const PAsyncProcessBatch&) = delete;
    // Leaves its buffer.
    virtual ~PAsyncProcessBatch();
    virtual PResult process() = 0;

    // Appends the header to the batch's list.
    void addHeader(PAsyncProcessHeader* header);

    PAsyncProcessHeader* m_firstHeader = nullptr;
    PAsyncProcessHeader** m_lastNext = &m_firstHeader;
    PAsyncProcessBatch* m_nextBatch = nullptr;
    // Null while in no buffer.
    PAsyncProcessBuffer* m_owner = nullptr;
};

// One block of an async process buffer's ring: headers built one after the
// other, each after a 16-byte record of its size and how it is destroyed.
struct alignas(16) PAsyncProcessBufferBlock
{
    static constexpr uint32_t kBytes = 4096;

    struct Entry
    {
        uint32_t m_size;
        // Where the PAsyncProcessHeader part lies in the object.
        uint32_t m_headerOffset;
        void (*m_destroy)(PAsyncProcessHeader* header);
    };
    static_assert(sizeof(Entry) <= 16);

    bool isEmpty() const { return m_used == 0; }
    void reset() { m_used = 0; }

    // Calls visit(header) for each header, in the order they were built.
    template <class Visit>
    void forEachHeader(Visit visit)
    {
        for (uint32_t at = 0; at < m_used;)
        {
            Entry entry;
            std::memcpy(&entry, m_bytes + at, sizeof(entry));
            visit(std::launder(reinterpret_cast<PAsyncProcessHeader*>(m_bytes + at + 16 +
                                                                      entry.m_headerOffset)),
                  entry);
            at += 16 + AlignUp<uint32_t>(entry.m_size, 16);
        }
    }

    // Bytes taken, a multiple of 16.
    uint32_t m_used = 0;
    alignas(16) uint8_t m_bytes[kBytes];
};

class PAsyncProcessBuffer : public PAsyncProcessBatch, public PRingBuffer<PAsyncProcessBufferBlock>
{
public:
    PAsyncProcessBuffer() = default;
    // Removes every batch it holds, lets its ring drain (terminate), then
    // leaves its own buffer.
    ~PAsyncProcessBuffer() override;

    // Runs the headers not yet started, in order; the first nonzero result
    // ends it.
    PResult process() override;

    // Builds a Header (a PAsyncProcessHeader) in the ring with the arguments
    // and appends it to this buffer's headers, not started. When the write
    // block is full the ring moves on, retiring finished blocks first; null
    // when no block is free (reported, "Async process buffer is full") or the
    // ring has no blocks.
    template <class Header, class... Arguments>
    Header* createHeader(Arguments&&... arguments);
    // Retires the blocks whose headers are all done, oldest first; their
    // headers leave this buffer's list and are destroyed. The count retired.
    uint32_t retireFinishedBlocks();
    // Shuts the lock down and waits, sleeping 1 ms per pass, until no header
    // of the ring runs on another thread; then destroys the ring's headers
    // (those never started are dropped) and frees its blocks.
    void terminate();

    // Adds a batch that is in no buffer; PE_ALREADY_EXISTS when it is in one already.
    PResult add(PAsyncProcessBatch* batch);
    // PE_NOT_FOUND when the batch is not in this buffer.
    PResult remove(PAsyncProcessBatch* batch);
    PAsyncProcessBatch* getFirstBatch() const { return m_batches; }

private:
    // Room for bytes in the write block after its entry record; null when
    // none is free. The record is complete once the header is built.
    void* allocateHeader(uint32_t bytes);
    static void CompleteEntry(void* memory, PAsyncProcessHeader* header,
                              void (*destroy)(PAsyncProcessHeader* header));
    // Takes the block's headers out of the list and destroys them.
    void dropHeaders(PAsyncProcessBufferBlock& block);

    PAsyncProcessBatch* m_batches = nullptr;
};

template <class Header, class... Arguments>
Header* PAsyncProcessBuffer::createHeader(Arguments&&... arguments)
{
    static_assert(std::is_base_of_v<PAsyncProcessHeader, Header>);
    static_assert(alignof(Header) <= 16);
    static_assert(sizeof(Header) + 16 <= PAsyncProcessBufferBlock::kBytes,
                  "a header must fit a block");
    void* memory = allocateHeader(uint32_t(sizeof(Header)));
    if (memory == nullptr)
    {
        return nullptr;
    }
    Header* header = new (memory) Header(std::forward<Arguments>(arguments)...);
    CompleteEntry(memory, header,
                  [](PAsyncProcessHeader* base) { static_cast<Header*>(base)->~Header(); });
    addHeader(header);
    return header;
}

}  // namespace Plinth::PScripting
