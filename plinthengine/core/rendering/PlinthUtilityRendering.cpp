#include "rendering/PlinthUtilityRendering.h"

#include "rendering/PlinthRenderContextLock.h"

namespace Plinth::PRendering
{

PUtilityRendering::PUtilityRendering() : PUtility("Rendering") {}

PResult PUtilityRendering::initialize()
{
    return PRenderContextLock::initializeGlobalLock();
}

PResult PUtilityRendering::terminate()
{
    PRenderContextLock::terminateGlobalLock();
    return PE_NO_ERROR;
}

void RegisterRenderingModule()
{
    static PUtilityRendering s_module;
}

}  // namespace Plinth::PRendering
