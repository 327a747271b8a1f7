/*
 * Implements binding and release for 3D textures and registers their descriptors. bind reports an
 * error when no format is set, returns success without rebinding when a GL name already exists,
 * and otherwise binds through PTexture3DGL. PTexture3DBase declares width, height and depth;
 * PTexture3D adds no members.
 */
#include "rendering/PlinthTexture3D.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PTexture3D::~PTexture3D()
{
    // The binding is released whether or not the texture was ever bound.
    releaseBinding();
}

PResult PTexture3D::bind()
{
    const PResult result = checkFormatForBind("include\\rendering\\PlinthTexture3D",
                                              "Plinth::PRendering::PTexture3D::bind");
    // When a GL name already exists, result is PE_NO_ERROR here, so an already bound texture
    // reports success.
    if (result != PE_NO_ERROR || getGLName(0) != 0)
    {
        return result;
    }
    return PTexture3DGL::bind();
}

PClassDescriptor* PTexture3DBase::GetClassDescriptor()
{
    return PRegisterClass<PTexture3DBase, PClassDescriptorConcrete, PTextureCommonBase>(
        "PTexture3DBase");
}

void PTexture3DBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PTexture3DBase, uint32_t, m_width);
    PLINTH_MEMBER(PTexture3DBase, uint32_t, m_height);
    PLINTH_MEMBER(PTexture3DBase, uint32_t, m_depth);
    descriptor->addToNamespace();
}

PClassDescriptor* PTexture3D::GetClassDescriptor()
{
    return PRegisterClass<PTexture3D, PClassDescriptorConcrete, PTexture3DGL>("PTexture3D");
}

void PTexture3D::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
