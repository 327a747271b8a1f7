#include "rendering/PlinthUtilityRendering.h"

#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthResourceClasses.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthTextureFormat.h"

namespace Plinth::PRendering
{

namespace
{

constexpr uint32_t kSceneWideParameterSlotCount = 16;

}  // namespace

PUtilityRendering::PUtilityRendering() : PUtility("Rendering") {}

PResult PUtilityRendering::initialize()
{
    PResult result = PRenderContextLock::initializeGlobalLock();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    DeclareResourceClasses();
    DeclareShaderParameterClasses();
    if ((result = PSceneWideParameterBuffer::initialize(kSceneWideParameterSlotCount)) !=
        PE_NO_ERROR)
    {
        return result;
    }
    return PTextureFormatBase::RegisterBuiltInFormats();
}

PResult PUtilityRendering::terminate()
{
    PRenderContextLock::terminateGlobalLock();
    PSceneWideParameterBuffer::terminate();
    PTextureFormatBase::UnregisterBuiltInFormats();
    return PE_NO_ERROR;
}

void RegisterRenderingModule()
{
    static PUtilityRendering s_module;
}

}  // namespace Plinth::PRendering
