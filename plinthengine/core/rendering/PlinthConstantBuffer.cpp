#include "rendering/PlinthConstantBuffer.h"

#include "ObjectModel/PlinthClassDescriptor.h"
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
    static PClassDataMember s_m_size(descriptor, PGetType<uint32_t>(), "m_size",
                                     PLINTH_OFFSET_OF(PConstantBufferBase, m_size), 0);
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
