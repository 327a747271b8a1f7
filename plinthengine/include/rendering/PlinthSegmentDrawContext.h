// The draw context of one mesh segment: what the renderer hands to a mesh
// instance's dynamic mesh instance while it records the segment's draw.
#pragma once

#include <cstdint>

#include "Math/PlinthMatrix4.h"

namespace Plinth::PGeometry
{
struct PMeshSegment;
}

namespace Plinth::PRendering
{

class PMeshInstance;

struct PSegmentDrawContext
{
    PMeshInstance* m_meshInstance = nullptr;
    // One matrix per matrix of the mesh (the draw's current pose in world
    // space). The instance's local-to-world matrix (the identity without
    // one) lies just before the first: m_worldMatrices[-1].
    const PMatrix4* m_worldMatrices = nullptr;
    // Matrices from m_worldMatrices on, not counting the one before it.
    uint32_t m_worldMatrixCount = 0;
    const PGeometry::PMeshSegment* m_segment = nullptr;
    // The segment's index in the mesh, and in a dynamic mesh's segments.
    uint32_t m_segmentIndex = 0;
};

}  // namespace Plinth::PRendering
