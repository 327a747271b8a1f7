/*
 * A pool with no threads: each queued job runs at once on the calling thread with worker index 0.
 * The jobs share one workspace, which initialize allocates from the workspace-size setting and
 * terminate or the destructor frees. Queueing before initialize is reported as not initialized.
 */
#include "ThreadPool/PlinthThreadPoolImmediate.h"

#include "PlinthError.h"

namespace Plinth
{

PThreadPoolImmediate::PThreadPoolImmediate() : PThreadPool(0, 0) {}

PThreadPoolImmediate::~PThreadPoolImmediate()
{
    terminate();
}

uint32_t PThreadPoolImmediate::runWorker(PThreadPoolWorker*)
{
    return 0;
}

PResult PThreadPoolImmediate::initialize()
{
    // A second initialize keeps the existing workspace, even if the size setting has changed
    // since.
    if (m_workspace != nullptr)
    {
        return PE_NO_ERROR;
    }
    const uint32_t size = GetWorkspaceSizeSetting();
    m_workspace = AllocateAligned(size, 128);
    if (m_workspace == nullptr)
    {
        PLINTH_REPORT_ERROR("PlinthThreadPoolImmediate", "Plinth::PThreadPoolImmediate::initialize",
                            "Failed to allocate thread workspace");
        return PE_OUT_OF_MEMORY;
    }
    m_workspaceSize = size;
    return PE_NO_ERROR;
}

PResult PThreadPoolImmediate::terminate()
{
    Free(m_workspace);
    m_workspace = nullptr;
    m_workspaceSize = 0;
    return PE_NO_ERROR;
}

PResult PThreadPoolImmediate::queueJob(PThreadPoolJob* job)
{
    if (m_workspace == nullptr)
    {
        return ReportNotInitialized("Plinth::PThreadPoolImmediate::queueJob");
    }
    // The job's result is not passed on here, whereas queueJobAndKickWhenFull returns it.
    job->execute(m_workspace, m_workspaceSize, 0);
    return PE_NO_ERROR;
}

PResult PThreadPoolImmediate::queueJobAndKickWhenFull(PThreadPoolJob* job)
{
    if (m_workspace == nullptr)
    {
        return ReportNotInitialized("Plinth::PThreadPoolImmediate::queueJobAndKickWhenFull");
    }
    return job->execute(m_workspace, m_workspaceSize, 0);
}

}  // namespace Plinth
