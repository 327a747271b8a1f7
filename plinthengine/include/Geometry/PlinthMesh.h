// PMesh: the engine's geometry asset. A list of mesh segments, each one draw,
// plus the mesh's skeleton (matrices, joint boxes, default pose, matrix names
// and parents) and the materials a new mesh instance draws it with. Meshes are
// objects of asset files or are built by code.
#pragma once

#include <cstdint>

#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMeshSegment.h"
#include "Math/PlinthMatrix4.h"
#include "PlinthArray.h"
#include "PlinthString.h"

namespace Plinth
{
class PCluster;
}

namespace Plinth::PGeometry
{

// The box of one skeleton joint.
struct PSkeletonJointBounds : public PBase
{
    // Minimum corner.
    float m_min[3] = {0.0f, 0.0f, 0.0f};
    // The skeleton matrix the box belongs to.
    uint32_t m_hierarchyMatrixIndex = 0;
    // Extent from m_min.
    float m_size[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_pad = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PMesh : public PBase
{
public:
    // The index of the first matrix name equal to name (exact, letter case
    // counts; names without text are passed over); -1 for a null name or no
    // match.
    int32_t findMatrix(const char* name) const;
    // Empties every array except m_skeletonBounds, which stays until the mesh
    // is destroyed. Deletes no GL buffer.
    void clear();

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Drawn in order.
    PArray<PMeshSegment, 4> m_meshSegments;
    PArray<PMatrix4, 4> m_skeletonMatrices;
    PArray<PSkeletonJointBounds, 4> m_skeletonBounds;
    // The matrices a mesh instance starts from.
    PArray<PMatrix4, 4> m_defaultPose;
    // One name per matrix.
    PArray<PString, 4> m_matrixNames;
    // One parent index per matrix.
    PArray<int32_t, 4> m_matrixParents;
    // The materials a new mesh instance uses.
    PMaterialSet m_defaultMaterials;
};

// Builds in the cluster the mesh that a render-to-texture pass draws over the
// whole target: one segment of triangles (primitive type 2) with two vertex
// blocks of three records, "Vertex" positions (-1, -1, 1), (3, -1, 1),
// (-1, 3, 1) and "ST" coordinates (0, 0), (2, 0), (0, 2), and no indices. The
// mesh goes to *mesh as soon as it exists and stays in the cluster whatever
// happens after. PE_RESOURCE_UNAVAILABLE when the cluster makes no mesh, PE_OUT_OF_MEMORY without
// memory for the segment or blocks, else the results of laying out, mapping and unmapping the
// blocks. Takes the render-context lock for its GL work.
PResult CreateMeshSegmentArray(PCluster* cluster, PMesh** mesh);

}  // namespace Plinth::PGeometry
