/*
 * Implements binding and release for cube map textures and registers their descriptors. bind
 * reports an error when no format is set, returns success without rebinding when a GL name already
 * exists, and otherwise binds through PTextureCubeMapGL. PTextureCubeMapBase declares a single
 * size member; PTextureCubeMap adds none.
 */
#include "rendering/PlinthTextureCubeMap.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PTextureCubeMap::~PTextureCubeMap()
{
    // The binding is released whether or not the texture was ever bound.
    releaseBinding();
}

PResult PTextureCubeMap::bind()
{
    const PResult result = checkFormatForBind("include\\rendering\\PlinthTextureCubemap",
                                              "Plinth::PRendering::PTextureCubeMap::bind");
    // With a GL name already present, result is PE_NO_ERROR here, so a repeated bind reports
    // success.
    if (result != PE_NO_ERROR || getGLName(0) != 0)
    {
        return result;
    }
    return PTextureCubeMapGL::bind();
}

PClassDescriptor* PTextureCubeMapBase::GetClassDescriptor()
{
    return PRegisterClass<PTextureCubeMapBase, PClassDescriptorConcrete, PTextureCommonBase>(
        "PTextureCubeMapBase");
}

void PTextureCubeMapBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PTextureCubeMapBase, uint32_t, m_size);
    descriptor->addToNamespace();
}

PClassDescriptor* PTextureCubeMap::GetClassDescriptor()
{
    return PRegisterClass<PTextureCubeMap, PClassDescriptorConcrete, PTextureCubeMapGL>(
        "PTextureCubeMap");
}

void PTextureCubeMap::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
