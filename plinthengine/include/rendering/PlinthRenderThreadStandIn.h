// PRenderThreadStandIn: declares that the calling thread plays the render
// thread's part for the guard's lifetime, where no render thread plays it:
// the render interface's start-up, and tests that run commands' GL work
// themselves. It counts only while its thread holds the render-context lock,
// which the guard asserts it is given.
#pragma once

#include <cstdint>

namespace Plinth::PRendering
{

class PRenderThreadStandIn
{
public:
    PRenderThreadStandIn();
    ~PRenderThreadStandIn();
    PRenderThreadStandIn(const PRenderThreadStandIn&) = delete;
    PRenderThreadStandIn& operator=(const PRenderThreadStandIn&) = delete;

    // Stand-ins alive on the calling thread.
    static uint32_t GetDepth();
};

}  // namespace Plinth::PRendering
