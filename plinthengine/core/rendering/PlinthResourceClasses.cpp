/*
 * Declares the rendering resource classes with the object model by walking fixed tables of
 * descriptor getters. DeclareResourceClasses registers the texture format semantic descriptor and
 * then declares the platform-independent texture, sampler, buffer and render target classes.
 * DeclareResourceClassesGL declares the GL back-end classes the same way. Both hand their table to
 * DeclareAll, which calls each getter and declares the descriptor it returns.
 */
#include "rendering/PlinthResourceClasses.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthRenderTarget.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthStructuredBuffer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/PlinthTextureFormat.h"

namespace Plinth::PRendering
{

namespace
{

using ClassGetter = PClassDescriptor* (*)();

// Calls each getter in table order and declares what it returns, so a table's order is the order
// of declaration; a zero count declares nothing.
void DeclareAll(const ClassGetter* classes, size_t count)
{
    for (size_t index = 0; index < count; ++index)
    {
        classes[index]()->declare();
    }
}

}  // namespace

void DeclareResourceClasses()
{
    // The format semantic descriptor goes into the registry before any class in the table below is
    // declared.
    PTypeRegistry::getInstance().registerType(PTextureFormatBase::GetSemanticDescriptor());
    // Parents before children; a class's GL parent is declared on demand.
    static constexpr ClassGetter kClasses[] = {
        &PTextureCommonBase::GetClassDescriptor, &PTexture2DBase::GetClassDescriptor,
        &PTexture3DBase::GetClassDescriptor,     &PTextureCubeMapBase::GetClassDescriptor,
        &PTexture2D::GetClassDescriptor,         &PTexture3D::GetClassDescriptor,
        &PTextureCubeMap::GetClassDescriptor,    &PSamplerStateBase::GetClassDescriptor,
        &PSamplerState::GetClassDescriptor,      &PConstantBufferBase::GetClassDescriptor,
        &PConstantBuffer::GetClassDescriptor,    &PStructuredBufferBase::GetClassDescriptor,
        &PStructuredBuffer::GetClassDescriptor,  &PRenderTargetBase::GetClassDescriptor,
        &PRenderTarget::GetClassDescriptor,
    };
    DeclareAll(kClasses, std::size(kClasses));
}

void DeclareResourceClassesGL()
{
    // Nothing in this function registers the format descriptor, unlike DeclareResourceClasses.
    static constexpr ClassGetter kClasses[] = {
        &PTextureBufferGL::GetClassDescriptor,    &PTexture2DGL::GetClassDescriptor,
        &PTexture3DGL::GetClassDescriptor,        &PTextureCubeMapGL::GetClassDescriptor,
        &PSamplerStateGL::GetClassDescriptor,     &PConstantBufferGL::GetClassDescriptor,
        &PStructuredBufferGL::GetClassDescriptor, &PRenderTargetGL::GetClassDescriptor,
    };
    DeclareAll(kClasses, std::size(kClasses));
}

}  // namespace Plinth::PRendering
