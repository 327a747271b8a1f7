// The immediate pool: no threads; every job runs on the calling thread as it
// is queued, with the pool's one workspace and worker index 0.
#pragma once

#include "ThreadPool/PlinthThreadPool.h"

namespace Plinth
{

class PThreadPoolImmediate : public PThreadPool
{
public:
    PThreadPoolImmediate();
    ~PThreadPoolImmediate() override;

    uint32_t runWorker(PThreadPoolWorker* worker) override;
    PResult initialize() override;
    PResult terminate() override;
    PResult queueJob(PThreadPoolJob* job) override;
    PResult queueJobAndKickWhenFull(PThreadPoolJob* job) override;
    void kick() override {}
    void waitForJob(PThreadPoolJob*) override {}
};

}  // namespace Plinth
