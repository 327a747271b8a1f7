// Where the render thread has put a dynamic data block's contents for the
// draw whose dynamic geometry it is filling: the GL draw back end gives each
// needed block room in the mapped dynamic vertex buffer and asks the draw's
// dynamic mesh to fill it. Free of GL headers, for the dynamic meshes.
#pragma once

#include <cstdint>

namespace Plinth::PGeometry
{
class PDataBlockGL;
}

namespace Plinth::PRendering
{

// Render thread only, while a dynamic mesh fills a draw's blocks: the first
// byte the block's contents go to; null for a block without room in the
// buffer being filled, and outside a fill.
uint8_t* GetMappedDynamicDataAddress(PGeometry::PDataBlockGL* block);

}  // namespace Plinth::PRendering
