// Mesh-instance draw recording: the geometry's part of the renderer's front
// end. It turns a mesh instance into draw commands in a renderer's rings,
// through the renderer's recording primitives; the renderer itself knows
// nothing of meshes. Runs on the renderer's recording thread.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth::PGeometry
{
struct PMeshSegment;
struct PMaterialSet;
}  // namespace Plinth::PGeometry

namespace Plinth::PRendering
{

class PMeshInstance;
class PRendererBase;

// Records each segment of the instance's mesh as one draw per pass of the
// shader its material gives for the renderer's pass type and the draw's
// context variant (id 2 when the shader reads instance data, even of no
// instances), with the captures the shader selects, its vertex streams bound
// (a dynamic mesh's first) and the in-use counters of what it reads. A shader
// that reads node values while the renderer has no camera is reported and
// its draws are recorded without them. A shader reading more vertex streams
// than a draw takes (32) records nothing for its segment, reported the first
// time for that shader, and the call goes on. materials null: the
// instance's own; instanceSegment null: the instance's own; frameCounter is
// not used.
// PE_SET_ONCE outside a scene, PE_NOT_INITIALIZED without a pass type,
// PE_NULL_POINTER for an instance without a mesh,
// PE_INSUFFICIENT_INFORMATION for a segment without material, PE_NOT_FOUND
// for a vertex stream no block supplies, PE_OUT_OF_MEMORY when a ring runs
// out; draws recorded for earlier segments stay in the list.
PResult RenderMeshInstance(PRendererBase& renderer, PMeshInstance* instance,
                           PGeometry::PMaterialSet* materials,
                           PGeometry::PMeshSegment* instanceSegment, uint32_t frameCounter);

// Forgets which shaders' refusals were reported, so that the next refusal of
// each is reported again. For tests; any thread.
void ForgetRefusedShadersForTests();

}  // namespace Plinth::PRendering
