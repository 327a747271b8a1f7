/*
 * Base for thread pools, with process-wide settings and a default pool. startThreads builds one
 * worker record per thread, a zeroed job list and one workspace slice per worker. It then starts
 * each thread at WorkerEntry, which hands the worker back to its pool's runWorker. freeThreads
 * destroys and frees what startThreads allocated. GetDefaultPool builds its pool once, from the
 * settings current at its first call, and deletes it at process exit.
 */
#include "ThreadPool/PlinthThreadPool.h"

#include <cstring>
#include <new>

#include "PlinthError.h"
#include "PlinthStringBuilder.h"
#include "ThreadPool/PlinthThreadPoolImmediate.h"
#include "ThreadPool/PlinthThreadPoolWorkStealing.h"

namespace Plinth
{

namespace
{

constexpr const char* kUnit = "PlinthThreadPool";
constexpr size_t kWorkspaceAlignment = 128;

// These defaults hold until the setters change them: one processor, 0x40000 bytes of workspace per
// thread, 0x2800 bytes of stack and 0x400 jobs.
struct PoolSettings
{
    uint32_t processorCount = 1;
    uint32_t workspaceSize = 0x40000;
    uint32_t threadStackSize = 0x2800;
    uint32_t maximumJobCount = 0x400;
};

// The settings are a function-local static, built on first use, so they exist whenever any setter
// or getter runs.
PoolSettings& Settings()
{
    static PoolSettings settings;
    return settings;
}

uint32_t WorkerEntry(void* argument)
{
    auto* worker = static_cast<PThreadPoolWorker*>(argument);
    return worker->m_pool->runWorker(worker);
}

// Owns the default pool so that it is terminated and freed at process exit.
struct DefaultPoolHolder
{
    PThreadPool* pool;
    ~DefaultPoolHolder() { delete pool; }
};

}  // namespace

PThreadPool::PThreadPool(uint32_t threadCount, uint32_t maximumJobCount)
    : m_threadCount(threadCount), m_maximumJobCount(maximumJobCount)
{
}

PThreadPool::~PThreadPool() = default;

uint32_t PThreadPool::runWorker(PThreadPoolWorker*)
{
    return 0;
}

PResult PThreadPool::startThreads(uint32_t workspaceSize, uint32_t stackSize)
{
    if (m_threadCount != 0)
    {
        // This is raw memory: workers are built in place below, and freeThreads destroys them one
        // by one before freeing it.
        void* records = Allocate(sizeof(PThreadPoolWorker) * size_t(m_threadCount));
        if (records == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PThreadPool::startThreads",
                                "Failed to allocate thread pool thread info structures");
            return PE_OUT_OF_MEMORY;
        }
        m_threads = static_cast<PThreadPoolWorker*>(records);
        for (uint32_t i = 0; i < m_threadCount; ++i)
        {
            new (&m_threads[i]) PThreadPoolWorker();
        }
    }
    if (m_maximumJobCount != 0)
    {
        const size_t bytes = sizeof(PThreadPoolJob*) * size_t(m_maximumJobCount);
        m_jobList = static_cast<PThreadPoolJob**>(AllocateAligned(bytes, alignof(PThreadPoolJob*)));
        if (m_jobList == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PThreadPool::startThreads",
                                "Failed to allocate thread pool jobs list");
            return PE_OUT_OF_MEMORY;
        }
        std::memset(m_jobList, 0, bytes);
    }
    if (workspaceSize != 0)
    {
        // One block holds every worker's workspace. For example, 4 threads of 0x40000 bytes need
        // 0x100000 bytes, and worker 2's slice starts at 0x80000.
        m_workspace = AllocateAligned(size_t(m_threadCount) * workspaceSize, kWorkspaceAlignment);
        if (m_workspace == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, "Plinth::PThreadPool::startThreads",
                                "Failed to allocate thread workspace");
            return PE_OUT_OF_MEMORY;
        }
        m_workspaceSize = workspaceSize;
    }
    for (uint32_t i = 0; i < m_threadCount; ++i)
    {
        PThreadPoolWorker& worker = m_threads[i];
        worker.m_pool = this;
        worker.m_workspace = m_workspace != nullptr
                                 ? static_cast<char*>(m_workspace) + size_t(i) * workspaceSize
                                 : nullptr;
        worker.m_index = uint16_t(i);
        worker.m_threadCount = uint16_t(m_threadCount);

        // Threads are named PlinthEngineWorkerThread0, PlinthEngineWorkerThread1 and so on.
        PStringBuilder name("PlinthEngineWorkerThread");
        name.appendInteger(int(i));
        PThreadCreateInfo info(&WorkerEntry);
        info.m_stackSize = stackSize;
        info.m_argument = &worker;
        info.m_priority = PTHREAD_PRIORITY_BELOW_NORMAL;
        info.m_name = name.getText();
        // A failure returns at once, leaving earlier workers created and the allocations in place
        // for freeThreads.
        const PResult result = worker.m_thread.create(info);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

void PThreadPool::freeThreads()
{
    if (m_threads != nullptr)
    {
        for (uint32_t i = 0; i < m_threadCount; ++i)
        {
            // The destructor is called explicitly to match the placement new in startThreads.
            m_threads[i].~PThreadPoolWorker();
        }
        Free(m_threads);
        m_threads = nullptr;
    }
    Free(m_jobList);
    m_jobList = nullptr;
    Free(m_workspace);
    m_workspace = nullptr;
}

PResult PThreadPool::ReportNotInitialized(const char* function)
{
    PLINTH_REPORT_ERROR(kUnit, function, "The thread pool is not initialized");
    return PE_NOT_INITIALIZED;
}

PThreadPool& PThreadPool::GetDefaultPool()
{
    static DefaultPoolHolder holder{[]() -> PThreadPool*
                                    {
                                        const PoolSettings& settings = Settings();
                                        // With fewer than two processors, jobs run on the caller
                                        // through PThreadPoolImmediate. Otherwise a work-stealing
                                        // pool is built with the processor count and the job
                                        // limit.
                                        if (settings.processorCount < 2)
                                        {
                                            return new PThreadPoolImmediate();
                                        }
                                        return new PThreadPoolWorkStealing(
                                            settings.processorCount, settings.maximumJobCount);
                                    }()};
    // Settings changed after the first call do not alter this pool's processor count or job limit.
    return *holder.pool;
}

uint32_t PThreadPool::GetProcessorCount()
{
    return Settings().processorCount;
}

void PThreadPool::SetWorkspaceSize(uint32_t bytes)
{
    Settings().workspaceSize = bytes;
}

void PThreadPool::SetThreadStackSize(uint32_t bytes)
{
    Settings().threadStackSize = bytes;
}

void PThreadPool::SetMaxJobCount(uint32_t count)
{
    Settings().maximumJobCount = count;
}

uint32_t PThreadPool::GetWorkspaceSizeSetting()
{
    return Settings().workspaceSize;
}

uint32_t PThreadPool::GetThreadStackSizeSetting()
{
    return Settings().threadStackSize;
}

uint32_t PThreadPool::GetMaxJobCountSetting()
{
    return Settings().maximumJobCount;
}

// This affects the default pool only when called before the first GetDefaultPool.
void SetProcessorCount(uint32_t count)
{
    Settings().processorCount = count;
}

}  // namespace Plinth
