// The draw context: the record the renderer builds on the stack for one
// mesh-instance draw and hands to whatever evaluates the draw (capture
// builders, context switches). Nothing in it is owned.
#pragma once

#include "Math/PlinthMatrix4.h"

namespace Plinth
{
class PCamera;
}

namespace Plinth::PGeometry
{
struct PMeshSegment;
}

namespace Plinth::PRendering
{

class PMeshInstance;

struct PDrawContext
{
    // The renderer's current camera; null when none is set.
    const PCamera* m_camera = nullptr;
    const PMatrix4* m_cameraMatrix = nullptr;
    const PMatrix4* m_viewMatrix = nullptr;
    uint32_t m_reserved = 0;
    PMeshInstance* m_meshInstance = nullptr;
    // The instance's world matrix, then one per matrix of its pose.
    const PMatrix4* m_worldMatrices = nullptr;
    // The per-instance data of an instanced draw; null for a plain draw.
    PGeometry::PMeshSegment* m_instanceSegment = nullptr;
};

}  // namespace Plinth::PRendering
