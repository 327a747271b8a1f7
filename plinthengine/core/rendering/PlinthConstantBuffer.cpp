/*
 * Registers the class descriptors of the base constant buffer, which exposes its size, and of
 * PConstantBuffer, which adds no members of its own. Each is registered with the type registry and
 * then added to its namespace.
 */
#include "rendering/PlinthConstantBuffer.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PClassDescriptor* PConstantBufferBase::GetClassDescriptor()
{
    return PRegisterClass<PConstantBufferBase, PClassDescriptorConcrete, PBase>(
        "PConstantBufferBase");
}

void PConstantBufferBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // m_size is the only member the base exposes to the object model.
    PLINTH_MEMBER(PConstantBufferBase, uint32_t, m_size);
    descriptor->addToNamespace();
}

PClassDescriptor* PConstantBuffer::GetClassDescriptor()
{
    return PRegisterClass<PConstantBuffer, PClassDescriptorConcrete, PConstantBufferGL>(
        "PConstantBuffer");
}

void PConstantBuffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
