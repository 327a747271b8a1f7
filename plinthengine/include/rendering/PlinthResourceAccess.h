// What the recording side asks of the resources it holds by pointer:
// textures, sampler states, constant and structured buffers. Their classes
// derive from the GL back end's, so recording code sees them only declared
// and reaches their back-end-neutral bases, their GL names and their
// creation through these functions, which the back end defines.
#pragma once

#include <cstdint>

namespace Plinth
{
class PType;
}  // namespace Plinth

namespace Plinth::PRendering
{

class PConstantBuffer;
class PStructuredBuffer;
class PStructuredBufferBase;
class PTexture2D;
class PTexture2DBase;
class PTexture3D;
class PTexture3DBase;
class PTextureCubeMap;
class PTextureCubeMapBase;

// The resource as its back-end-neutral base; null for null.
const PTexture2DBase* AsBase(const PTexture2D* texture);
const PTexture3DBase* AsBase(const PTexture3D* texture);
const PTextureCubeMapBase* AsBase(const PTextureCubeMap* texture);
const PStructuredBufferBase* AsBase(const PStructuredBuffer* buffer);

// The GL name of the resource's buffer in use (its m_currentBufferIndex); 0
// for null, an index outside its buffers or a buffer not yet created.
uint32_t GetCurrentGLName(const PTexture2D* texture);
uint32_t GetCurrentGLName(const PStructuredBuffer* buffer);
uint32_t GetCurrentGLName(const PConstantBuffer* buffer);

// The use counter of the texture's GL object at bufferIndex, which recorded
// draws raise and playback lowers; null for null or an index outside its
// objects.
int32_t* GetUseCounter(const PTexture2D* texture, uint32_t bufferIndex);
int32_t* GetUseCounter(const PTexture3D* texture, uint32_t bufferIndex);
int32_t* GetUseCounter(const PTextureCubeMap* texture, uint32_t bufferIndex);

// A new constant buffer of size bytes, not bound; null without memory.
// DestroyConstantBuffer deletes it (nothing for null).
PConstantBuffer* CreateConstantBuffer(uint32_t size);
void DestroyConstantBuffer(PConstantBuffer* buffer);

// The type object of PTexture2D, for members that point at one.
PType* GetTexture2DType();

}  // namespace Plinth::PRendering
