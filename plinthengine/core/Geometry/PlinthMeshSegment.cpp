/*
 * Registers the mesh segment classes and their members with the type registry, adding each class
 * to its namespace. The chain runs from PMeshSegmentBase, with material index, matrix index, skin
 * bone remaps and primitive type, through PMeshSegmentGL, which adds the vertex blocks and the
 * embedded index block, to PMeshSegment, which adds no members. PSkinBoneRemap pairs a hierarchy
 * matrix index with a skeleton matrix index.
 */
#include "Geometry/PlinthMeshSegment.h"

#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"

namespace Plinth::PGeometry
{

PClassDescriptor* PSkinBoneRemap::GetClassDescriptor()
{
    return PRegisterClass<PSkinBoneRemap, PClassDescriptorConcrete, PBase>("PSkinBoneRemap");
}

void PSkinBoneRemap::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(PSkinBoneRemap, uint16_t, m_hierarchyMatrixIndex);
    PLINTH_MEMBER(PSkinBoneRemap, uint16_t, m_skeletonMatrixIndex);
    descriptor->addToNamespace();
}

PClassDescriptor* PMeshSegmentBase::GetClassDescriptor()
{
    return PRegisterClass<PMeshSegmentBase, PClassDescriptorConcrete, PBase>("PMeshSegmentBase");
}

void PMeshSegmentBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Segment members carry MARK_10, whereas the mesh and instance members use MARK_8.
    static PClassDataMember s_materialIndex(descriptor, PGetType<uint32_t>(), "m_materialIndex",
                                            PLINTH_OFFSET_OF(PMeshSegmentBase, m_materialIndex),
                                            PMEMBER_FLAG_MARK_10);
    // Signed because the renderer reads world slot 1 + index: -1 selects the instance's own matrix
    // in slot 0, and any index outside the block also falls back to slot 0.
    static PClassDataMember s_matrixIndex(descriptor, PGetType<int32_t>(), "m_matrixIndex",
                                          PLINTH_OFFSET_OF(PMeshSegmentBase, m_matrixIndex),
                                          PMEMBER_FLAG_MARK_10);
    static PClassDataMemberPlinthArray<PSkinBoneRemap, 2> s_skinBones(
        descriptor, "m_skinBones", PLINTH_OFFSET_OF(PMeshSegmentBase, m_skinBones),
        PMEMBER_FLAG_MARK_10, "PArray<PSkinBoneRemap>");
    // Reflected as an enum stored in an int32; PRIMITIVE_TRIANGLES is one of its values.
    static PClassDataMemberEnum s_primitiveType(descriptor, PGetType<int32_t>(), "m_primitiveType",
                                                PLINTH_OFFSET_OF(PMeshSegmentBase, m_primitiveType),
                                                PMEMBER_FLAG_MARK_10);
    descriptor->addToNamespace();
}

PClassDescriptor* PMeshSegmentGL::GetClassDescriptor()
{
    return PRegisterClass<PMeshSegmentGL, PClassDescriptorConcrete, PMeshSegmentBase>(
        "PMeshSegmentGL");
}

void PMeshSegmentGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthArray<PDataBlockGL, 4> s_vertexData(
        descriptor, "m_vertexData", PLINTH_OFFSET_OF(PMeshSegmentGL, m_vertexData),
        PMEMBER_FLAG_MARK_10, "PArray<PDataBlockGL>");
    // The index block is embedded and described by PIndexDataBlockGL's descriptor. When it has 0
    // elements, the renderer draws the first vertex block's elements without indices.
    static PClassDataMember s_indexData(
        descriptor, PIndexDataBlockGL::GetClassDescriptor(), "m_indexData",
        PLINTH_OFFSET_OF(PMeshSegmentGL, m_indexData), PMEMBER_FLAG_MARK_10);
    descriptor->addToNamespace();
}

PClassDescriptor* PMeshSegment::GetClassDescriptor()
{
    return PRegisterClass<PMeshSegment, PClassDescriptorConcrete, PMeshSegmentGL>("PMeshSegment");
}

void PMeshSegment::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
