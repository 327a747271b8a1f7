#include "rendering/PlinthMaterial.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PClassDescriptor* PMaterial::GetClassDescriptor()
{
    return PRegisterClass<PMaterial, PClassDescriptorWithoutDefaultConstructor, PBase>("PMaterial");
}

void PMaterial::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
