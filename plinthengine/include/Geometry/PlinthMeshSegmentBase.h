// The platform-independent part of a mesh segment, the unit of one draw: its
// material index, placement matrix, skin bones and primitive type. The GL part
// (PMeshSegmentGL) adds the vertex and index data blocks.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PGeometry
{

// A segment's m_primitiveType.
enum PPrimitiveType : int32_t
{
    PRIMITIVE_POINTS = 0,
    PRIMITIVE_LINES = 1,
    PRIMITIVE_TRIANGLES = 2,
    PRIMITIVE_TRIANGLE_STRIP = 3,
    PRIMITIVE_TRIANGLE_FAN = 4,
    // Points with point sprites enabled around the draw.
    PRIMITIVE_POINT_SPRITES = 5,
    // The value of a segment whose builder has not set one.
    PRIMITIVE_UNSET = 6,
};

// One bone whose matrix a skinned segment's vertices may use.
struct PSkinBoneRemap : public PBase
{
    // Writes nothing: a bone array grown in place keeps whatever its new
    // storage held.
    PSkinBoneRemap() {}

    // The bone's matrix in the mesh instance's hierarchy (its current pose).
    uint16_t m_hierarchyMatrixIndex;
    // The bone's matrix in the mesh's skeleton matrices.
    uint16_t m_skeletonMatrixIndex;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PMeshSegmentBase : public PBase
{
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // The segment's material in the mesh instance's material set.
    uint32_t m_materialIndex = 0;
    // The pose matrix that places the segment; -1: the mesh instance's own
    // world matrix.
    int32_t m_matrixIndex = -1;
    // The bones of a skinned segment in the order its skinning matrices are
    // produced; empty for a rigid segment.
    PArray<PSkinBoneRemap, 2> m_skinBones;
    // PPrimitiveType.
    int32_t m_primitiveType = PRIMITIVE_UNSET;
};

}  // namespace Plinth::PGeometry
