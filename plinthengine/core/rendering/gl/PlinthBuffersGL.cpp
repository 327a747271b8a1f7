/*
 * Gives the GL constant and structured buffer classes their class descriptors, each made by
 * PRegisterClass as a concrete class over PConstantBufferBase or PStructuredBufferBase.
 * DeclareMembers then registers that descriptor with the type registry and adds it to the
 * namespace.
 */
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/gl/PlinthConstantBufferGL.h"
#include "rendering/gl/PlinthStructuredBufferGL.h"

namespace Plinth::PRendering
{

PClassDescriptor* PConstantBufferGL::GetClassDescriptor()
{
    return PRegisterClass<PConstantBufferGL, PClassDescriptorConcrete, PConstantBufferBase>(
        "PConstantBufferGL");
}

void PConstantBufferGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    // The type registry gets the descriptor before addToNamespace runs, and
    // PStructuredBufferGL::DeclareMembers keeps the same order.
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

PClassDescriptor* PStructuredBufferGL::GetClassDescriptor()
{
    return PRegisterClass<PStructuredBufferGL, PClassDescriptorConcrete, PStructuredBufferBase>(
        "PStructuredBufferGL");
}

void PStructuredBufferGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
