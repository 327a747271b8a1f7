// For GL tests that run render commands' GL work themselves, on the test's
// thread with no render thread: the render-context lock, and the declaration
// that the test stands in for the render thread while it holds it.
#pragma once

#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderThreadStandIn.h"

namespace PlinthTest
{

struct RenderThreadStandInGuard
{
    // Taken in this order and given up in the reverse one: the stand-in
    // counts only under the lock.
    Plinth::PRendering::PRenderContextLock m_lock;
    Plinth::PRendering::PRenderThreadStandIn m_standIn;
};

}  // namespace PlinthTest
