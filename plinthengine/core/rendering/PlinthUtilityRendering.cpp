#include "rendering/PlinthUtilityRendering.h"

#include "rendering/PlinthContextSwitch.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthResourceClasses.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "rendering/PlinthSceneWideParameterBuffer.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthTextureFormat.h"
#include "rendering/gl/PlinthPlatformLoaderGL.h"
#include "rendering/gl/PlinthShaderProgramGL.h"
#include "rendering/platform/GL/PlinthPlatformGL.h"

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
    DeclareEffectClasses();
    if ((result = PSceneWideParameterBuffer::initialize(kSceneWideParameterSlotCount)) !=
        PE_NO_ERROR)
    {
        return result;
    }
    if ((result = PTextureFormatBase::RegisterBuiltInFormats()) != PE_NO_ERROR)
    {
        return result;
    }
    // Last: every pass type registered before start-up is numbered.
    return PEffectVariant::InitializeLookupTable();
}

PResult PUtilityRendering::terminate()
{
    // Pass types and context switches made from names in asset files leave
    // their registries, and their free lists let their blocks go.
    PSceneRenderPassType::ReleaseDynamicObjects();
    PContextSwitch::ReleaseDynamicObjects();
    PRenderContextLock::terminateGlobalLock();
    PSceneWideParameterBuffer::terminate();
    PTextureFormatBase::UnregisterBuiltInFormats();
    return PE_NO_ERROR;
}

void RegisterRenderingModule()
{
    static PUtilityRendering s_module;
}

PResult InitializePlatform()
{
    const PResult result = PPlatform::initializePlatformGL();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The GL classes declare their members here as they join the engine.
    DeclareResourceClassesGL();
    // Asset files' platform data loads through the GL loader from here on.
    PPlatform::InstallPlatformLoaderGL();
    return InitializeShaderClassesGL();
}

}  // namespace Plinth::PRendering
