/*
 * Sets up geometry data blocks and describes them to the object model. PDataBlockBase keeps a
 * memory type, a stride, an element count and an array of PVertexStream records. Each record gives
 * a stream's type, byte offset, render data type and stream set. initialize sizes the array and
 * sets the stride and count. PIndexDataBlockBase describes index data with its memory type, count,
 * index type and index bounds. Every member of the two block classes carries PMEMBER_FLAG_MARK_10.
 */
#include "Geometry/PlinthDataBlockBase.h"

#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PGeometry
{

PResult PDataBlockBase::initialize(uint32_t stride, uint32_t elementCount, uint32_t streamCount)
{
    // The resize result is returned only after stride and count are stored, so those two are set
    // even when the resize fails. Existing stream records survive the resize.
    const PResult result = m_streams.resizeWithPreserve(streamCount);
    m_stride = stride;
    m_elementCount = elementCount;
    return result;
}

PClassDescriptor* PVertexStream::GetClassDescriptor()
{
    return PRegisterClass<PVertexStream, PClassDescriptorConcrete, PBase>("PVertexStream");
}

void PVertexStream::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // A one-byte type id; geometry code turns it into a byte size with GetSizeOfPTypeID, as
    // PlinthDynamicMesh.cpp shows.
    PLINTH_MEMBER(PVertexStream, uint8_t, m_type);
    // Byte offset of the stream within one element. Offset 0 marks the first stream of a block,
    // which is how PDynamicMesh groups streams into blocks.
    PLINTH_MEMBER(PVertexStream, uint32_t, m_offset);
    // Stored in a file as the type's name.
    static PClassDataMember s_renderDataType(
        descriptor, PRenderDataType::GetSemanticDescriptor(), "m_renderDataType",
        PLINTH_OFFSET_OF(PVertexStream, m_renderDataType), PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PVertexStream, uint8_t, m_streamSet);
    descriptor->addToNamespace();
}

PClassDescriptor* PDataBlockBase::GetClassDescriptor()
{
    return PRegisterClass<PDataBlockBase, PClassDescriptorConcrete, PBase>("PDataBlockBase");
}

void PDataBlockBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // PDataBlockBase and PIndexDataBlockBase are both registered directly under PBase, so each
    // declares m_memoryType and m_elementCount itself, at its own offsets.
    static PClassDataMember s_memoryType(descriptor, PGetType<uint8_t>(), "m_memoryType",
                                         PLINTH_OFFSET_OF(PDataBlockBase, m_memoryType),
                                         PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_stride(descriptor, PGetType<uint32_t>(), "m_stride",
                                     PLINTH_OFFSET_OF(PDataBlockBase, m_stride),
                                     PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_elementCount(descriptor, PGetType<uint32_t>(), "m_elementCount",
                                           PLINTH_OFFSET_OF(PDataBlockBase, m_elementCount),
                                           PMEMBER_FLAG_MARK_10);
    // Its elements are the PVertexStream records described above, named in type text as
    // "PArray<PVertexStream>".
    static PClassDataMemberPlinthArray<PVertexStream, 4> s_streams(
        descriptor, "m_streams", PLINTH_OFFSET_OF(PDataBlockBase, m_streams), PMEMBER_FLAG_MARK_10,
        "PArray<PVertexStream>");
    descriptor->addToNamespace();
}

PClassDescriptor* PIndexDataBlockBase::GetClassDescriptor()
{
    return PRegisterClass<PIndexDataBlockBase, PClassDescriptorConcrete, PBase>(
        "PIndexDataBlockBase");
}

void PIndexDataBlockBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Same flag on every index-block member, matching the vertex-block members above.
    static PClassDataMember s_memoryType(descriptor, PGetType<uint8_t>(), "m_memoryType",
                                         PLINTH_OFFSET_OF(PIndexDataBlockBase, m_memoryType),
                                         PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_elementCount(descriptor, PGetType<uint32_t>(), "m_elementCount",
                                           PLINTH_OFFSET_OF(PIndexDataBlockBase, m_elementCount),
                                           PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_type(descriptor, PGetType<uint8_t>(), "m_type",
                                   PLINTH_OFFSET_OF(PIndexDataBlockBase, m_type),
                                   PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_minimumIndex(descriptor, PGetType<uint32_t>(), "m_minimumIndex",
                                           PLINTH_OFFSET_OF(PIndexDataBlockBase, m_minimumIndex),
                                           PMEMBER_FLAG_MARK_10);
    static PClassDataMember s_maximumIndex(descriptor, PGetType<uint32_t>(), "m_maximumIndex",
                                           PLINTH_OFFSET_OF(PIndexDataBlockBase, m_maximumIndex),
                                           PMEMBER_FLAG_MARK_10);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
