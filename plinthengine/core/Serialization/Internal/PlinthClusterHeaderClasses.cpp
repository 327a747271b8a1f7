// The reflected descriptors of the asset file's header classes, through which
// a reader converts a header or list header laid out differently.
#include "ObjectModel/PlinthObjectModel.h"
#include "Serialization/Internal/PlinthClusterFormat.h"

namespace Plinth::PSerialization::PBinary
{

// Declares one unsigned 32-bit member of class T.
#define PLINTH_HEADER_MEMBER(T, member)                                           \
    static PClassDataMember s_##member(descriptor, PGetType<uint32_t>(), #member, \
                                       PLINTH_OFFSET_OF(T, member), 0)

PClassDescriptor* PClusterHeaderBase::GetClassDescriptor()
{
    return PRegisterClass<PClusterHeaderBase, PClassDescriptorConcrete, PBase>(
        "PClusterHeaderBase");
}

void PClusterHeaderBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_plinthMarker);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_size);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_instanceListCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_packedNamespaceSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_arrayFixupSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_arrayFixupCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_pointerFixupSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_pointerFixupCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_pointerArrayFixupSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_pointerArrayFixupCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_pointersInArraysCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_userFixupCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_userFixupDataSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_totalDataSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_headerClassInstanceCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_headerClassChildCount);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_platformID);
    PLINTH_HEADER_MEMBER(PClusterHeaderBase, m_physicsEngineID);
    descriptor->addToNamespace();
}

PClassDescriptor* PClusterHeaderGL::GetClassDescriptor()
{
    return PRegisterClass<PClusterHeaderGL, PClassDescriptorConcrete, PClusterHeaderBase>(
        "PClusterHeaderGL");
}

void PClusterHeaderGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_HEADER_MEMBER(PClusterHeaderGL, m_indexBufferSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderGL, m_vertexBufferSize);
    PLINTH_HEADER_MEMBER(PClusterHeaderGL, m_maxTextureBufferSize);
    descriptor->addToNamespace();
}

PClassDescriptor* PClusterHeader::GetClassDescriptor()
{
    return PRegisterClass<PClusterHeader, PClassDescriptorConcrete, PClusterHeaderGL>(
        "PClusterHeader");
}

void PClusterHeader::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

void DeclareClusterFileClasses()
{
    PClusterHeaderBase::GetClassDescriptor()->declare();
    PClusterHeaderGL::GetClassDescriptor()->declare();
    PClusterHeader::GetClassDescriptor()->declare();
    PInternal::PInstanceListHeader::GetClassDescriptor()->declare();
}

}  // namespace Plinth::PSerialization::PBinary

namespace Plinth::PSerialization::PBinary::PInternal
{

PClassDescriptor* PInstanceListHeader::GetClassDescriptor()
{
    return PRegisterClass<PInstanceListHeader, PClassDescriptorConcrete, PBase>(
        "PInstanceListHeader");
}

void PInstanceListHeader::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_classID);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_count);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_size);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_objectsSize);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_arraysSize);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_pointersInArraysCount);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_arrayFixupCount);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_pointerFixupCount);
    PLINTH_HEADER_MEMBER(PInstanceListHeader, m_pointerArrayFixupCount);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
