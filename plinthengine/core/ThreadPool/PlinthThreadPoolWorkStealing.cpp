/*
 * Runs jobs in batches across two alternating job buffers, even and odd by batch number. Callers
 * queue job pointers into the open batch, and kick() splits that batch into one contiguous range
 * per worker and posts one start count per worker on that parity's semaphore. Each worker waits on
 * the even start semaphore, then the odd one, and so on. It drains its own range first and then
 * claims leftovers from the other ranges by compare-and-swap, then posts one done count.
 * waitForBuffer must collect every worker's done count before a buffer is reused, so queueJob,
 * waitForJob and terminate all depend on it.
 */
#include "ThreadPool/PlinthThreadPoolWorkStealing.h"

#include <cstring>
#include <new>

#include "PlinthError.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "PlinthThreadPoolWorkStealing";

}  // namespace

PThreadPoolWorkStealing::PThreadPoolWorkStealing(uint32_t threadCount, uint32_t maximumJobCount)
    : PThreadPool(threadCount, maximumJobCount)
{
}

PThreadPoolWorkStealing::~PThreadPoolWorkStealing()
{
    // Does nothing when the pool is not initialized, so destroying a pool that never started is
    // fine.
    terminate();
}

PResult PThreadPoolWorkStealing::initialize()
{
    constexpr const char* function = "Plinth::PThreadPoolWorkStealing::initialize";
    // A second initialize on a running pool succeeds without touching anything.
    if (m_initialized)
    {
        return PE_NO_ERROR;
    }
    if (m_threadCount == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "The thread count was zero");
        return PE_INSUFFICIENT_INFORMATION;
    }
    if (m_maximumJobCount == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "The maximum job count was zero");
        return PE_INSUFFICIENT_INFORMATION;
    }
    // From here on terminate() undoes whatever part of the set-up succeeded.
    m_initialized = true;

    // One Range array per parity, with one entry per thread. The memory comes back raw, so each
    // entry is constructed in place, and terminate runs the matching destructors.
    for (Range*& ranges : m_ranges)
    {
        ranges =
            static_cast<Range*>(AllocateAligned(sizeof(Range) * m_threadCount, alignof(Range)));
        if (ranges == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, function,
                                "Failed to allocate work stealing thread pool job queues");
            terminate();
            return PE_OUT_OF_MEMORY;
        }
        for (uint32_t i = 0; i < m_threadCount; ++i)
        {
            new (&ranges[i]) Range();
        }
    }
    for (PSemaphore& semaphore : m_semaphores)
    {
        // The count starts at zero so workers block, and the maximum is the thread count because
        // kick posts one count per worker in a single signal.
        const PResult result = semaphore.create(0, m_threadCount);
        if (result != PE_NO_ERROR)
        {
            terminate();
            return result;
        }
    }
    const size_t bytes = sizeof(PThreadPoolJob*) * size_t(m_maximumJobCount);
    m_oddJobList = static_cast<PThreadPoolJob**>(AllocateAligned(bytes, alignof(PThreadPoolJob*)));
    if (m_oddJobList == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Failed to allocate work stealing thread pool job second buffer");
        terminate();
        return PE_OUT_OF_MEMORY;
    }
    // Zeroed slots read as null jobs, and a worker ends a range when it meets one.
    std::memset(m_oddJobList, 0, bytes);
    // Neither buffer holds a kicked batch yet, so waitForBuffer returns at once for both.
    m_bufferFree[0] = m_bufferFree[1] = true;

    const PResult result = startThreads(GetWorkspaceSizeSetting(), GetThreadStackSizeSetting());
    if (result != PE_NO_ERROR)
    {
        terminate();
    }
    return result;
}

PResult PThreadPoolWorkStealing::terminate()
{
    if (!m_initialized)
    {
        return PE_NO_ERROR;
    }
    if (m_threads != nullptr)
    {
        // Every kicked batch runs to its end first. Then each worker has taken
        // all the start counts it was given and waits for (or is about to wait
        // for) the next batch's start, whose count is zero: the wake-up below
        // cannot pass the semaphore's maximum, and each worker takes one count
        // of it, after the stop.
        waitForBuffer(0);
        waitForBuffer(1);
        // Only threads that were actually created can take a wake-up count, so the signal below
        // posts exactly that many.
        uint32_t running = 0;
        for (uint32_t i = 0; i < m_threadCount; ++i)
        {
            m_threads[i].m_stop.store(1);
            running += m_threads[i].m_thread.m_created ? 1 : 0;
        }
        if (running != 0)
        {
            // The workers next wait on the parity of the batch that has not been kicked yet, so
            // that semaphore carries the stop wake-up.
            m_semaphores[START_EVEN + (m_batchNumber & 1)].signal(int32_t(running), nullptr);
        }
        for (uint32_t i = 0; i < m_threadCount; ++i)
        {
            PThread& thread = m_threads[i].m_thread;
            if (thread.m_created)
            {
                thread.join(nullptr);
                thread.close();
            }
        }
    }
    // Runs after every created thread has been joined, so no worker still reads the ranges or
    // semaphores freed below.
    freeThreads();
    for (PSemaphore& semaphore : m_semaphores)
    {
        if (semaphore.m_created)
        {
            semaphore.close();
        }
    }
    Free(m_oddJobList);
    m_oddJobList = nullptr;
    for (Range*& ranges : m_ranges)
    {
        if (ranges != nullptr)
        {
            for (uint32_t i = 0; i < m_threadCount; ++i)
            {
                ranges[i].~Range();
            }
            Free(ranges);
            ranges = nullptr;
        }
    }
    // As at construction: the next start's workers wait for an even batch
    // first, and its first kick must start one.
    m_batchNumber = 0;
    m_lastKickedBatch = 0;
    m_openJobCount = 0;
    m_lastKickedJobCount = 0;
    m_initialized = false;
    return PE_NO_ERROR;
}

// Each worker posts one done count per batch of a parity, so taking one count per thread means the
// whole batch finished. For example, four threads means four waits. A free buffer returns at once.
void PThreadPoolWorkStealing::waitForBuffer(uint32_t parity)
{
    if (m_bufferFree[parity])
    {
        return;
    }
    for (uint32_t i = 0; i < m_threadCount; ++i)
    {
        m_semaphores[DONE_EVEN + parity].wait();
    }
    m_bufferFree[parity] = true;
}

PResult PThreadPoolWorkStealing::queueJob(PThreadPoolJob* job)
{
    if (!m_initialized)
    {
        return ReportNotInitialized("Plinth::PThreadPoolWorkStealing::queueJob");
    }
    // The open batch always writes into the buffer of its own parity, which must not still hold
    // the batch kicked two numbers earlier.
    const uint32_t parity = m_batchNumber & 1;
    waitForBuffer(parity);
    // A refused job carries the open batch's number too, so that waiting
    // for it kicks the full batch.
    job->m_batchNumber = m_batchNumber;
    // A full batch refuses the job and stores nothing, and the caller must kick before queueing
    // more.
    if (m_openJobCount >= m_maximumJobCount)
    {
        return PE_RESOURCE_UNAVAILABLE;
    }
    buffer(parity)[m_openJobCount++] = job;
    return PE_NO_ERROR;
}

// Kicks before queueing when the batch is already full, so the queueJob call always finds room.
// The count was reset to zero and initialize rejects a maximum of zero.
PResult PThreadPoolWorkStealing::queueJobAndKickWhenFull(PThreadPoolJob* job)
{
    if (!m_initialized)
    {
        return ReportNotInitialized("Plinth::PThreadPoolWorkStealing::queueJobAndKickWhenFull");
    }
    // A batch that queueJob already filled goes first, so none is overfilled.
    if (m_openJobCount >= m_maximumJobCount)
    {
        kick();
    }
    queueJob(job);
    // A batch is kicked the moment it fills, not on the next call.
    if (m_openJobCount == m_maximumJobCount)
    {
        kick();
    }
    return PE_NO_ERROR;
}

// Kicking an empty batch does nothing. Otherwise the batch is recorded as the last kicked, its
// buffer is marked busy until waited for, and the batch number advances so new jobs go to the
// other buffer.
void PThreadPoolWorkStealing::kick()
{
    if (m_openJobCount == 0)
    {
        return;
    }
    const uint32_t parity = m_batchNumber & 1;
    m_lastKickedBatch = m_batchNumber;
    m_lastKickedJobCount = m_openJobCount;
    m_bufferFree[parity] = false;
    ++m_batchNumber;
    m_openJobCount = 0;

    PThreadPoolJob** jobs = buffer(parity);
    // The products are taken in 64 bits so jobCount * (i + 1) cannot overflow for large batches.
    const uint64_t jobCount = m_lastKickedJobCount;
    const uint64_t workerCount = m_threadCount;
    for (uint64_t i = 0; i < workerCount; ++i)
    {
        Range& range = m_ranges[parity][i];
        // Splits the batch as evenly as integer division allows. For example, 10 jobs on 4 workers
        // gives boundaries 0, 2, 5, 7 and 10, which are ranges of 2, 3, 2 and 3 jobs.
        range.m_end = jobs + jobCount * (i + 1) / workerCount;
        range.m_begin.store(jobs + jobCount * i / workerCount);
    }
    // One start count per worker, and each worker takes exactly one before draining.
    m_semaphores[START_EVEN + parity].signal(int32_t(m_threadCount), nullptr);
}

void PThreadPoolWorkStealing::waitForJob(PThreadPoolJob* job)
{
    // A job still in the open batch forces that batch to be kicked, or nothing would ever run it.
    if (job->m_batchNumber == m_batchNumber)
    {
        kick();
    }
    // Once the batch number is more than two past the job's batch, its buffer has been waited for
    // and reused, so the job is done. At two past, the buffer may still hold it. For example, with
    // the job in batch 5 and m_batchNumber at 7 before anything is queued, buffer 1 is still busy.
    if (m_batchNumber - job->m_batchNumber > 2)
    {
        return;
    }
    waitForBuffer(job->m_batchNumber & 1);
}

uint32_t PThreadPoolWorkStealing::runWorker(PThreadPoolWorker* worker)
{
    const uint32_t count = worker->m_threadCount;
    while (worker->m_stop.load() == 0)
    {
        // The alternation matches kick's, since even and odd batches strictly alternate, and it is
        // why a restart must begin at batch 0.
        for (uint32_t parity = 0; parity < 2; ++parity)
        {
            m_semaphores[START_EVEN + parity].wait();
            // terminate sets the stop flag before posting this wake-up, so a woken worker checks
            // it before touching any range.
            if (worker->m_stop.load() != 0)
            {
                return 0;
            }
            // Own share first, then the others' in turn.
            for (uint32_t j = 0; j < count; ++j)
            {
                // Starts at the worker's own index and wraps with the modulo, so each worker
                // visits every range once, its own first.
                Range& range = m_ranges[parity][(worker->m_index + j) % count];
                PThreadPoolJob** begin = range.m_begin.load();
                while (begin < range.m_end)
                {
                    // Claims one slot by moving begin forward by one. On failure begin is
                    // refreshed, and the loop checks it against the end again before retrying.
                    if (!range.m_begin.compare_exchange_weak(begin, begin + 1))
                    {
                        continue;  // another worker took it; begin now holds the new value
                    }
                    PThreadPoolJob* job = *begin;
                    // A null pointer ends this range early; the slot stays claimed.
                    if (job == nullptr)
                    {
                        break;
                    }
                    job->execute(worker->m_workspace, m_workspaceSize, worker->m_index);
                    begin = range.m_begin.load();
                }
            }
            // Posted even when the worker ran no job, because waitForBuffer counts one per worker.
            m_semaphores[DONE_EVEN + parity].signal(1, nullptr);
        }
    }
    return 0;
}

}  // namespace Plinth
