/*
 * Finishes the shared components for GL. It runs the common init, which creates the log, the
 * loader states and the HAL object. It then starts that HAL and builds the 2D renderer on top of
 * it. Each step returns at its first failure, and the later steps depend on m_hal, which only the
 * base init creates.
 */
#include "PlinthError.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "scaleform/PlinthScaleformMovieSharedComponents.h"

namespace Plinth::PScaleform
{

namespace
{

constexpr const char* kUnit = "core\\scaleform\\GL/PlinthScaleformMovieSharedComponentsGL";
constexpr const char* kInitFunction = "Plinth::PScaleform::PScaleformMovieSharedComponentsGL::init";

}  // namespace

PResult PScaleformMovieSharedComponentsGL::init()
{
    const PResult result = PScaleformMovieSharedComponentsBase::init();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The lock is held until init returns, so the HAL is started and the renderer is built while
    // the render context is held.
    PRendering::PRenderContextLock lock;
    // Called only for its effect; the instance it returns is not used.
    PRendering::PRenderInterfaceGL::getInstance();

    Scaleform::Render::GL::HALInitParams params;
    params.pMemoryManager = nullptr;
    params.ConfigFlags = 0;
    params.RenderThreadId = nullptr;
    params.pTextureManager = nullptr;
    params.pRenderBufferManager = nullptr;
    params.TableCount = 256;
    params.ShaderCacheDirectory.clear();
    params.RebuildShaderCache = false;
    params.ReadOnlyShaderCache = false;
    // A HAL that fails to start is reported as PE_OUT_OF_MEMORY, the same code the allocation
    // failures use.
    if (!m_hal->InitHAL(params))
    {
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to initialize render HAL");
        return PE_OUT_OF_MEMORY;
    }
    m_renderer2D = Scaleform::Ptr<Scaleform::Render::Renderer2D>::Adopt(
        new Scaleform::Render::Renderer2D(m_hal.GetPtr()));
    if (!m_renderer2D)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitFunction, "Failed to allocate Renderer2D");
        return PE_OUT_OF_MEMORY;
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PScaleform
