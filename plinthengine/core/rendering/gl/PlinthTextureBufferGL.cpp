#include "rendering/gl/PlinthTextureBufferGL.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PClassDescriptor* PTextureBufferGL::GetClassDescriptor()
{
    return PRegisterClass<PTextureBufferGL, PClassDescriptorConcrete, PBase>("PTextureBufferGL");
}

void PTextureBufferGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
