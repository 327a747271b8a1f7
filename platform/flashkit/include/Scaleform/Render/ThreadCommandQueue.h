// The queue through which the renderer would hand work to the render thread.
// The kit's GL renderer pushes nothing itself; the queue is the caller's to
// implement and is kept with the HAL.
#pragma once

#include <Scaleform/Kernel.h>

namespace Scaleform::Render
{

class ThreadCommand : public RefCountBase
{
public:
    virtual void Execute() = 0;
};

class ThreadCommandQueue
{
public:
    // The render-thread objects a queue may report; all null when it has none.
    struct Interfaces
    {
        void* pTextureManager = nullptr;
        void* pHAL = nullptr;
        void* pRenderer2D = nullptr;
        void* RenderThreadId = nullptr;
    };

    virtual ~ThreadCommandQueue() = default;
    virtual void PushThreadCommand(ThreadCommand* command) = 0;
    virtual void GetRenderInterfaces(Interfaces* interfaces) = 0;
};

}  // namespace Scaleform::Render
