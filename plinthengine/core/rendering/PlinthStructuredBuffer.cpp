#include "rendering/PlinthStructuredBuffer.h"

#include "ObjectModel/PlinthClassDescriptor.h"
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
    static PClassDataMember s_m_elementCount(
        descriptor, PGetType<uint32_t>(), "m_elementCount",
        PLINTH_OFFSET_OF(PStructuredBufferBase, m_elementCount), 0);
    static PClassDataMember s_m_elementSize(descriptor, PGetType<uint32_t>(), "m_elementSize",
                                            PLINTH_OFFSET_OF(PStructuredBufferBase, m_elementSize),
                                            0);
    static PClassDataMember s_m_flags(descriptor, PGetType<uint32_t>(), "m_flags",
                                      PLINTH_OFFSET_OF(PStructuredBufferBase, m_flags), 0);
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
