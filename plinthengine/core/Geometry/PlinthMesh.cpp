/*
 * Builds the reflected mesh types and a ready-made full-screen triangle mesh. PMesh holds
 * segments, skeleton matrices and bounds, a default pose, matrix names and parents, and an
 * embedded default material set. findMatrix looks a name up among the matrix names. clear empties
 * the segment, skeleton matrix, pose, name and parent arrays and the default materials.
 * CreateMeshSegmentArray makes one PMesh in a cluster with a single triangle segment holding two
 * vertex blocks, positions then texture coordinates, each laid out by LayOutSingleStreamBlock and
 * filled through a mapped GL buffer. Each DeclareMembers registers its class, declares its members
 * and then adds the class to its namespace.
 */
#include "Geometry/PlinthMesh.h"

#include <cstring>

#include "Geometry/PlinthRenderDataType.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"

namespace Plinth::PGeometry
{

namespace
{

// The unit name passed with errors reported from this file.
constexpr const char* kUnit = "Geometry\\PlinthMesh";

// The full-screen triangle: it covers the square from (-1, -1) to (1, 1) and
// maps it onto texture coordinates 0 to 1.
constexpr float kTrianglePositions[3][3] = {
    {-1.0f, -1.0f, 1.0f}, {3.0f, -1.0f, 1.0f}, {-1.0f, 3.0f, 1.0f}};
// Each coordinate is half of the matching position's offset from (-1, -1). For example, (3, -1)
// gives (2, 0), so the visible corner (1, 1) lands on texture coordinate (1, 1).
constexpr float kTriangleCoordinates[3][2] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}};

// Lays block out as count records of one stream of the type at offset 0 and
// sizes its GL buffers to match.
PResult LayOutSingleStreamBlock(PDataBlockGL& block, uint32_t stride, uint32_t count,
                                PRenderDataTypeId renderDataType, uint8_t elementType)
{
    // The data size is set to stride times count before initialize's result is checked, so it is
    // set even when initialization fails. For the positions this is 12 × 3 = 36 bytes; for the
    // coordinates it is 8 × 3 = 24 bytes.
    const PResult result = block.initialize(stride, count, 1);
    block.setDataSize(stride * count);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // The block was initialized with a single stream, so index 0 is the only stream; it starts at
    // the beginning of each record.
    PVertexStream& stream = block.m_streams[0];
    stream.m_offset = 0;
    stream.m_renderDataType = PRenderDataType::GetBuiltIn(renderDataType);
    stream.m_type = elementType;
    return PE_NO_ERROR;
}

}  // namespace

// A linear search by exact string match that returns the first matching index. It returns -1 for a
// null name or when nothing matches, and it skips names whose text is null.
int32_t PMesh::findMatrix(const char* name) const
{
    if (name == nullptr)
    {
        return -1;
    }
    for (uint32_t i = 0; i < m_matrixNames.getCount(); ++i)
    {
        const char* text = m_matrixNames[i].c_str();
        if (text != nullptr && std::strcmp(text, name) == 0)
        {
            return int32_t(i);
        }
    }
    return -1;
}

void PMesh::clear()
{
    m_meshSegments.clear();
    m_skeletonMatrices.clear();
    m_defaultPose.clear();
    m_matrixNames.clear();
    m_matrixParents.clear();
    // The material pointers are cut to zero entries through resize.
    m_defaultMaterials.m_materials.resize(0);
}

// cluster must not be null. *mesh is set as soon as the object exists, so after a later failure
// the caller still holds the partly built mesh alongside the error.
PResult CreateMeshSegmentArray(PCluster* cluster, PMesh** mesh)
{
    PBase* base = cluster->create(1, PMesh::GetClassDescriptor());
    if (base == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PGeometry::CreateMeshSegmentArray",
                            "Unable to create the full-screen mesh in the cluster");
        return PE_RESOURCE_UNAVAILABLE;
    }
    PMesh* created = PFromBase<PMesh>(base);
    *mesh = created;

    // A count word of exactly 1 (owned) keeps the segment it has.
    if (created->m_meshSegments.getCountWord() != 1 &&
        created->m_meshSegments.resize(1) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    PMeshSegment& segment = created->m_meshSegments[0];
    segment.m_primitiveType = PRIMITIVE_TRIANGLES;
    // Block 0 holds the positions and block 1 the coordinates. As with the segments, a count word
    // that already reads 2 skips the resize.
    if (segment.m_vertexData.getCountWord() != 2 && segment.m_vertexData.resize(2) != PE_NO_ERROR)
    {
        return PE_OUT_OF_MEMORY;
    }
    PDataBlockGL& positions = segment.m_vertexData[0];
    PDataBlockGL& coordinates = segment.m_vertexData[1];
    // The stride is the size of one row of the table: three floats for a position, two for a
    // coordinate.
    PResult result = LayOutSingleStreamBlock(positions, sizeof(kTrianglePositions[0]), 3,
                                             PRenderDataTypeId::Vertex, PTYPEID_FLOAT3);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    result = LayOutSingleStreamBlock(coordinates, sizeof(kTriangleCoordinates[0]), 3,
                                     PRenderDataTypeId::ST, PTYPEID_FLOAT2);
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    PDataBlockMapping positionMapping;
    PDataBlockMapping coordinateMapping;
    // Both buffers are mapped before either is written, which is why a failure mapping the second
    // must unmap the first.
    result = positions.mapNextBuffer(&positionMapping);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    result = coordinates.mapNextBuffer(&coordinateMapping);
    if (result != PE_NO_ERROR)
    {
        // Not left mapped: GL cannot draw from a mapped buffer.
        positions.unmapNextBuffer(&positionMapping);
        return result;
    }
    // Each copy fills the whole mapping with exactly the byte count given to setDataSize: 36 bytes
    // of positions and 24 bytes of coordinates.
    std::memcpy(positionMapping.m_data, kTrianglePositions, sizeof(kTrianglePositions));
    std::memcpy(coordinateMapping.m_data, kTriangleCoordinates, sizeof(kTriangleCoordinates));
    // The coordinates are unmapped only after the positions unmap cleanly, and the first failure
    // is the result returned.
    result = positions.unmapNextBuffer(&positionMapping);
    if (result == PE_NO_ERROR)
    {
        result = coordinates.unmapNextBuffer(&coordinateMapping);
    }
    return result;
}

PClassDescriptor* PSkeletonJointBounds::GetClassDescriptor()
{
    return PRegisterClass<PSkeletonJointBounds, PClassDescriptorConcrete, PBase>(
        "PSkeletonJointBounds");
}

void PSkeletonJointBounds::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // The bounds are stored as a three-float minimum corner plus a three-float size, not as two
    // corners.
    static PClassDataMemberArrayFixedSize s_min(descriptor, PGetType<float>(), "m_min",
                                                PLINTH_OFFSET_OF(PSkeletonJointBounds, m_min),
                                                PMEMBER_FLAG_MARK_8, 3);
    static PClassDataMemberArrayFixedSize s_size(descriptor, PGetType<float>(), "m_size",
                                                 PLINTH_OFFSET_OF(PSkeletonJointBounds, m_size),
                                                 PMEMBER_FLAG_MARK_8, 3);
    static PClassDataMember s_hierarchyMatrixIndex(
        descriptor, PGetType<uint32_t>(), "m_hierarchyMatrixIndex",
        PLINTH_OFFSET_OF(PSkeletonJointBounds, m_hierarchyMatrixIndex), PMEMBER_FLAG_MARK_8);
    // The padding word is reflected like any other member, so it is part of the declared layout.
    static PClassDataMember s_pad(descriptor, PGetType<uint32_t>(), "m_pad",
                                  PLINTH_OFFSET_OF(PSkeletonJointBounds, m_pad),
                                  PMEMBER_FLAG_MARK_8);
    descriptor->addToNamespace();
}

PClassDescriptor* PMesh::GetClassDescriptor()
{
    return PRegisterClass<PMesh, PClassDescriptorConcrete, PBase>("PMesh");
}

void PMesh::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    static PClassDataMemberPlinthArray<PMeshSegment, 4> s_meshSegments(
        descriptor, "m_meshSegments", PLINTH_OFFSET_OF(PMesh, m_meshSegments), PMEMBER_FLAG_MARK_8,
        "PArray<PMeshSegment>");
    static PClassDataMemberPlinthArray<PMatrix4, 4> s_skeletonMatrices(
        descriptor, "m_skeletonMatrices", PLINTH_OFFSET_OF(PMesh, m_skeletonMatrices),
        PMEMBER_FLAG_MARK_8, "PArray<PMatrix4>");
    static PClassDataMemberPlinthArray<PSkeletonJointBounds, 4> s_skeletonBounds(
        descriptor, "m_skeletonBounds", PLINTH_OFFSET_OF(PMesh, m_skeletonBounds),
        PMEMBER_FLAG_MARK_8, "PArray<PSkeletonJointBounds>");
    static PClassDataMemberPlinthArray<PMatrix4, 4> s_defaultPose(
        descriptor, "m_defaultPose", PLINTH_OFFSET_OF(PMesh, m_defaultPose), PMEMBER_FLAG_MARK_8,
        "PArray<PMatrix4>");
    static PClassDataMemberPlinthArray<PString, 4> s_matrixNames(
        descriptor, "m_matrixNames", PLINTH_OFFSET_OF(PMesh, m_matrixNames), PMEMBER_FLAG_MARK_8,
        "PArray<PString>");
    static PClassDataMemberPlinthArray<int32_t, 4> s_matrixParents(
        descriptor, "m_matrixParents", PLINTH_OFFSET_OF(PMesh, m_matrixParents),
        PMEMBER_FLAG_MARK_8, "PArray<PInt32>");
    // The default materials are embedded rather than pointed to, so they are described by
    // PMaterialSet's own descriptor and carry no POINTER flag. A mesh instance takes its material
    // set as the address of this member.
    static PClassDataMember s_defaultMaterials(
        descriptor, PMaterialSet::GetClassDescriptor(), "m_defaultMaterials",
        PLINTH_OFFSET_OF(PMesh, m_defaultMaterials), PMEMBER_FLAG_MARK_8);
    // Makes findMatrix callable from scripts. The concrete caller wraps the member function and is
    // attached to the callable member before the class is added to its namespace.
    static PClassCallableMember s_findMatrix(descriptor, "findMatrix", 0, PMEMBER_LIST_METHODS);
    static PMethodCallerConcrete s_findMatrixCaller(&PMesh::findMatrix);
    s_findMatrix.m_caller = &s_findMatrixCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
