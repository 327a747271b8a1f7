// The reflected descriptors of the asset file's header classes, through which
// a reader converts a header or list header laid out differently.
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "Serialization/Internal/PlinthClusterFormat.h"

namespace Plinth::PSerialization::PBinary
{

// Describes the asset file's header classes and the instance list header to the reflection system,
// so that a reader can map a header laid out differently onto this program's. Each
// GetClassDescriptor registers a class under its name with its parent: PClusterHeaderBase and
// PInstanceListHeader derive from PBase, PClusterHeaderGL from PClusterHeaderBase, and
// PClusterHeader from PClusterHeaderGL. Each DeclareMembers registers the type, names its uint32_t
// members, then adds the descriptor to the namespace. DeclareClusterFileClasses declares the four
// descriptors, each parent before its child.
PClassDescriptor* PClusterHeaderBase::GetClassDescriptor()
{
    return PRegisterClass<PClusterHeaderBase, PClassDescriptorConcrete, PBase>(
        "PClusterHeaderBase");
}

void PClusterHeaderBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    // The descriptor is registered with the type registry before any member is added to it.
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_plinthMarker);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_size);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_instanceListCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_packedNamespaceSize);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_arrayFixupSize);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_arrayFixupCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_pointerFixupSize);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_pointerFixupCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_pointerArrayFixupSize);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_pointerArrayFixupCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_pointersInArraysCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_userFixupCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_userFixupDataSize);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_totalDataSize);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_headerClassInstanceCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_headerClassChildCount);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_platformID);
    PLINTH_MEMBER(PClusterHeaderBase, uint32_t, m_physicsEngineID);
    // Added to the namespace only once every member above has been declared.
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
    // Only the three buffer sizes are named here; the members of PClusterHeaderBase reach this
    // class through its parent.
    PLINTH_MEMBER(PClusterHeaderGL, uint32_t, m_indexBufferSize);
    PLINTH_MEMBER(PClusterHeaderGL, uint32_t, m_vertexBufferSize);
    PLINTH_MEMBER(PClusterHeaderGL, uint32_t, m_maxTextureBufferSize);
    descriptor->addToNamespace();
}

PClassDescriptor* PClusterHeader::GetClassDescriptor()
{
    return PRegisterClass<PClusterHeader, PClassDescriptorConcrete, PClusterHeaderGL>(
        "PClusterHeader");
}

void PClusterHeader::DeclareMembers()
{
    // Declares no members of its own: every field comes from PClusterHeaderGL and
    // PClusterHeaderBase.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

void DeclareClusterFileClasses()
{
    // The order follows the parent chain, base header first, so each parent is declared before the
    // class that derives from it.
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
    // All nine members are uint32_t, like every header member in this file.
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_classID);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_count);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_size);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_objectsSize);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_arraysSize);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_pointersInArraysCount);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_arrayFixupCount);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_pointerFixupCount);
    PLINTH_MEMBER(PInstanceListHeader, uint32_t, m_pointerArrayFixupCount);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
