#include "rendering/PlinthRenderThreadStandIn.h"

#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderThread.h"

namespace Plinth::PRendering
{

namespace
{

thread_local uint32_t t_standInDepth = 0;

}  // namespace

PRenderThreadStandIn::PRenderThreadStandIn()
{
    PLINTH_ASSERT_RENDER_CONTEXT_LOCKED();
    ++t_standInDepth;
}

PRenderThreadStandIn::~PRenderThreadStandIn()
{
    --t_standInDepth;
}

uint32_t PRenderThreadStandIn::GetDepth()
{
    return t_standInDepth;
}

bool IsRenderThreadOrStandIn()
{
    // The stand-in first: a thread standing in never reads the render
    // thread's handle, which its creator writes.
    return (t_standInDepth > 0 && HoldsRenderContextLock()) ||
           PRenderThread::getInstance().isRenderThread();
}

}  // namespace Plinth::PRendering
