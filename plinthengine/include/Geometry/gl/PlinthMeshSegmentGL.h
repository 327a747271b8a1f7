// The GL part of a mesh segment: its vertex data blocks and its index data
// block. A copy copies every block; copied blocks name the same GL buffers.
#pragma once

#include "Geometry/PlinthMeshSegmentBase.h"
#include "Geometry/gl/PlinthDataBlockGL.h"

namespace Plinth::PGeometry
{

struct PMeshSegmentGL : public PMeshSegmentBase
{
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PArray<PDataBlockGL, 4> m_vertexData;
    // No indices (m_elementCount 0): the segment draws the first vertex
    // block's elements without indices.
    PIndexDataBlockGL m_indexData;
};

}  // namespace Plinth::PGeometry
