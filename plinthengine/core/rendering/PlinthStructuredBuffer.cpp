/*
 * Builds reflection descriptors for structured buffers. The base class declares its element count,
 * element size and flags. PStructuredBuffer is registered with PStructuredBufferGL as its parent
 * and declares no members of its own, so its serialized fields are the ones its parent chain
 * declares.
 */
#include "rendering/PlinthStructuredBuffer.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PRendering
{

PClassDescriptor* PStructuredBufferBase::GetClassDescriptor()
{
    return PRegisterClass<PStructuredBufferBase, PClassDescriptorConcrete, PBase>(
        "PStructuredBufferBase");
}

void PStructuredBufferBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PStructuredBufferBase, uint32_t, m_elementCount);
    PLINTH_MEMBER(PStructuredBufferBase, uint32_t, m_elementSize);
    PLINTH_MEMBER(PStructuredBufferBase, uint32_t, m_flags);
    descriptor->addToNamespace();
}

PClassDescriptor* PStructuredBuffer::GetClassDescriptor()
{
    return PRegisterClass<PStructuredBuffer, PClassDescriptorConcrete, PStructuredBufferGL>(
        "PStructuredBuffer");
}

void PStructuredBuffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
