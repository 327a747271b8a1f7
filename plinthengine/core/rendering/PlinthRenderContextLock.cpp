#include "rendering/PlinthRenderContextLock.h"

#include "PlinthThreadRules.h"

#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

namespace
{

PMutex& GlobalRenderLock()
{
    static PMutex s_lock;
    return s_lock;
}

}  // namespace

PRenderContextLock::PRenderContextLock() : m_lock(&GlobalRenderLock())
{
    m_lock->lockRecursive();
    if (m_lock->getRecursionCount() == 1)
    {
        PRenderInterfaceGL::getInstance().makeContextCurrent();
    }
}

PRenderContextLock::~PRenderContextLock()
{
    // The context is given up before the lock, so that the next holder can
    // make it current on its own thread.
    if (m_lock->getRecursionCount() == 1)
    {
        PRenderInterfaceGL::getInstance().releaseContext();
    }
    m_lock->unlockRecursive();
}

PResult PRenderContextLock::initializeGlobalLock()
{
    return GlobalRenderLock().initialize();
}

PResult PRenderContextLock::terminateGlobalLock()
{
    GlobalRenderLock().terminate();
    return PE_NO_ERROR;
}

int32_t PRenderContextLock::GetRecursionCount()
{
    return GlobalRenderLock().getRecursionCount();
}

bool HoldsRenderContextLock()
{
    return GlobalRenderLock().isHeldByCallingThread();
}

}  // namespace Plinth::PRendering
