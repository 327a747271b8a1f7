// PMeshSegment: the concrete mesh segment that meshes hold in their segment
// arrays. It adds nothing to its GL part.
#pragma once

#include "Geometry/gl/PlinthMeshSegmentGL.h"

namespace Plinth::PGeometry
{

struct PMeshSegment : public PMeshSegmentGL
{
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PGeometry
