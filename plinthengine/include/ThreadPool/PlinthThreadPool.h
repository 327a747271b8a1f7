// The engine's job pools: a work-stealing pool with one worker thread per
// processor, or, with a single processor, an immediate pool that runs each job
// on the calling thread. Stands on the OS layer's threads and semaphores.
#pragma once

#include <atomic>
#include <cstdint>

#include "OS/PlinthSemaphore.h"
#include "OS/PlinthThread.h"
#include "PlinthMemory.h"
#include "PlinthResult.h"

namespace Plinth
{

// A unit of work. The pool writes the batch number when the job is queued.
class PThreadPoolJob
{
public:
    virtual ~PThreadPoolJob() = default;
    // Runs the job with the worker's private scratch memory.
    virtual PResult execute(void* workspace, uint32_t workspaceSize, uint32_t workerIndex) = 0;

    uint32_t m_batchNumber = 0;
};

class PThreadPool;

// One worker: its pool, its share of the workspace and its thread.
struct PThreadPoolWorker
{
    PThreadPool* m_pool = nullptr;
    void* m_workspace = nullptr;
    PThread m_thread;
    uint16_t m_index = 0;
    uint16_t m_threadCount = 0;
    std::atomic<uint8_t> m_stop{0};
};

class PThreadPool : public PMemoryBase
{
public:
    PThreadPool(uint32_t threadCount, uint32_t maximumJobCount);
    PThreadPool(const PThreadPool&) = delete;
    PThreadPool& operator=(const PThreadPool&) = delete;

    // The body of every worker thread; the exit code.
    virtual uint32_t runWorker(PThreadPoolWorker* worker);
    virtual ~PThreadPool();
    // Starts the pool; 0 at once while it runs. After terminate() it starts
    // again as a new pool, whatever ran before.
    virtual PResult initialize() = 0;
    // Ends the pool and frees what initialize() built; the pool's owner calls
    // it, never a job. Every batch kicked and not yet waited for first runs to
    // its end, so terminate() returns once those jobs have; jobs queued and not
    // kicked are dropped unrun. 0; before initialize() or a second time it
    // does nothing.
    //
    // Before initialize() and after terminate(), queueJob and
    // queueJobAndKickWhenFull return PE_NOT_INITIALIZED, reported, and neither
    // keep nor run the job; kick and waitForJob return at once.
    virtual PResult terminate() = 0;
    // Adds the job to the open batch; PE_RESOURCE_UNAVAILABLE when the batch is full.
    virtual PResult queueJob(PThreadPoolJob* job) = 0;
    // Adds the job and kicks the batch once it is full.
    virtual PResult queueJobAndKickWhenFull(PThreadPoolJob* job) = 0;
    // Hands the open batch to the workers.
    virtual void kick() = 0;
    // Returns once the job's batch has been run by every worker.
    virtual void waitForJob(PThreadPoolJob* job) = 0;

    // Allocates the worker records, the job list and the workspaces and
    // starts the workers: 0, PE_OUT_OF_MEMORY or the thread-creation error.
    PResult startThreads(uint32_t workspaceSize, uint32_t stackSize);

    uint32_t getThreadCount() const { return m_threadCount; }
    uint32_t getMaximumJobCount() const { return m_maximumJobCount; }
    uint32_t getWorkspaceSize() const { return m_workspaceSize; }
    const PThreadPoolWorker* getWorker(uint32_t index) const { return &m_threads[index]; }

    // The process-wide pool, built on first use from the settings below:
    // immediate with fewer than two processors, else work-stealing.
    static PThreadPool& GetDefaultPool();
    // The threads the default pool starts for a processor count: a worker a
    // processor, none with fewer than two.
    static constexpr uint32_t ThreadsStarted(uint32_t processorCount)
    {
        return processorCount > 1 ? processorCount : 0;
    }
    static uint32_t GetProcessorCount();
    static void SetWorkspaceSize(uint32_t bytes);
    static void SetThreadStackSize(uint32_t bytes);
    static void SetMaxJobCount(uint32_t count);
    static uint32_t GetWorkspaceSizeSetting();
    static uint32_t GetThreadStackSizeSetting();
    static uint32_t GetMaxJobCountSetting();

protected:
    // Frees the worker records, the job list and the workspaces (the workers
    // must have been joined).
    void freeThreads();
    // Reports a job offered to a pool that is not running, under the function
    // it was offered to; PE_NOT_INITIALIZED.
    static PResult ReportNotInitialized(const char* function);

    PThreadPoolWorker* m_threads = nullptr;
    uint32_t m_threadCount;
    void* m_workspace = nullptr;
    uint32_t m_workspaceSize = 0;
    uint32_t m_maximumJobCount;
    // The batch buffer of even batches.
    PThreadPoolJob** m_jobList = nullptr;
};

// Sets the processor count that the default pool is sized by.
void SetProcessorCount(uint32_t count);

}  // namespace Plinth
