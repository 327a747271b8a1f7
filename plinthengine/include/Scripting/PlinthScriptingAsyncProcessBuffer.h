// Asynchronous process records: a header is one piece of work whose result a
// script can wait for ("getAsyncResult"); batches hold lists of headers, and
// a buffer is a batch that also holds other batches. Stands on the object
// model and the OS layer's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "OS/PlinthMutex.h"
#include "ObjectModel/PlinthTypedObject.h"
#include "PlinthResult.h"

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

class PAsyncProcessBuffer : public PAsyncProcessBatch
{
public:
    PAsyncProcessBuffer();
    // Removes every batch it holds, then leaves its own buffer.
    ~PAsyncProcessBuffer() override;

    // Runs the headers not yet started, in order; the first nonzero result
    // ends it.
    PResult process() override;

    // Adds a batch that is in no buffer; 18 when it is in one already.
    PResult add(PAsyncProcessBatch* batch);
    // 19 when the batch is not in this buffer.
    PResult remove(PAsyncProcessBatch* batch);
    PAsyncProcessBatch* getFirstBatch() const { return m_batches; }

private:
    PMutex m_lock;
    PAsyncProcessBatch* m_batches = nullptr;
};

}  // namespace Plinth::PScripting
