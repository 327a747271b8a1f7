// The work-stealing pool: a kicked batch is split evenly over the workers;
// each works through its own share, then takes jobs from the others' shares.
// Two batch buffers alternate so one batch fills while the previous one runs.
#pragma once

#include "ThreadPool/PlinthThreadPool.h"

namespace Plinth
{

class PThreadPoolWorkStealing : public PThreadPool
{
public:
    PThreadPoolWorkStealing(uint32_t threadCount, uint32_t maximumJobCount);
    ~PThreadPoolWorkStealing() override;

    uint32_t runWorker(PThreadPoolWorker* worker) override;
    PResult initialize() override;
    PResult terminate() override;
    PResult queueJob(PThreadPoolJob* job) override;
    PResult queueJobAndKickWhenFull(PThreadPoolJob* job) override;
    void kick() override;
    void waitForJob(PThreadPoolJob* job) override;

    // A worker's share of a kicked batch: jobs [begin, end) of a batch buffer.
    struct Range
    {
        std::atomic<PThreadPoolJob**> m_begin{nullptr};
        PThreadPoolJob** m_end = nullptr;
    };

    uint32_t getBatchNumber() const { return m_batchNumber; }
    uint32_t getOpenJobCount() const { return m_openJobCount; }
    // The range of a worker in the batch buffers of the parity (0 even, 1 odd).
    const Range& getRange(uint32_t parity, uint32_t worker) const
    {
        return m_ranges[parity][worker];
    }

private:
    PThreadPoolJob** buffer(uint32_t parity) const
    {
        return parity == 0 ? m_jobList : m_oddJobList;
    }
    // Waits until every worker has finished the batch that used the buffer.
    void waitForBuffer(uint32_t parity);

    enum SemaphoreIndex
    {
        START_EVEN,
        START_ODD,
        DONE_EVEN,
        DONE_ODD,
        SEMAPHORE_COUNT
    };
    PSemaphore m_semaphores[SEMAPHORE_COUNT];
    uint32_t m_batchNumber = 0;
    uint32_t m_lastKickedBatch = 0;
    PThreadPoolJob** m_oddJobList = nullptr;
    uint32_t m_openJobCount = 0;
    uint32_t m_lastKickedJobCount = 0;
    bool m_bufferFree[2] = {true, true};
    Range* m_ranges[2] = {nullptr, nullptr};
    bool m_initialized = false;
};

}  // namespace Plinth
