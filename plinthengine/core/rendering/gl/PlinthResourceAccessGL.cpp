/*
 * Gives rendering code narrow access to the GL state of textures and buffers: it upcasts to the
 * base classes, returns the GL name of a resource's current buffer, returns a texture buffer's use
 * counter, and creates and destroys constant buffers. The slot and counter accessors return 0 or
 * null for a null resource or an index past the end.
 */
#include "rendering/PlinthResourceAccess.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "rendering/PlinthConstantBuffer.h"
#include "rendering/PlinthStructuredBuffer.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"

namespace Plinth::PRendering
{

namespace
{

template <class Buffer>
uint32_t CurrentSlotName(const Buffer& buffer)
{
    const uint32_t index = buffer.m_currentBufferIndex;
    // The current index is checked against the slot count, so with 2 slots an index of 2 gives
    // name 0 instead of a read past the array.
    return index < buffer.m_bufferSlots.getCount() ? buffer.m_bufferSlots[index].m_buffer : 0;
}

template <class Texture>
int32_t* UseCounter(const Texture* texture, uint32_t bufferIndex)
{
    if (texture == nullptr || bufferIndex >= texture->m_buffers.getCount())
    {
        return nullptr;
    }
    // The const_cast lets a caller holding a const texture change the counter through the returned
    // pointer; null means there is no such buffer.
    return &const_cast<Texture*>(texture)->m_buffers[bufferIndex].m_useCount;
}

}  // namespace

const PTexture2DBase* AsBase(const PTexture2D* texture)
{
    return texture;
}

const PTexture3DBase* AsBase(const PTexture3D* texture)
{
    return texture;
}

const PTextureCubeMapBase* AsBase(const PTextureCubeMap* texture)
{
    return texture;
}

const PStructuredBufferBase* AsBase(const PStructuredBuffer* buffer)
{
    return buffer;
}

uint32_t GetCurrentGLName(const PTexture2D* texture)
{
    return texture != nullptr ? texture->getGLName(texture->m_currentBufferIndex) : 0;
}

uint32_t GetCurrentGLName(const PStructuredBuffer* buffer)
{
    return buffer != nullptr ? CurrentSlotName(*buffer) : 0;
}

uint32_t GetCurrentGLName(const PConstantBuffer* buffer)
{
    return buffer != nullptr ? CurrentSlotName(*buffer) : 0;
}

int32_t* GetUseCounter(const PTexture2D* texture, uint32_t bufferIndex)
{
    return UseCounter(texture, bufferIndex);
}

int32_t* GetUseCounter(const PTexture3D* texture, uint32_t bufferIndex)
{
    return UseCounter(texture, bufferIndex);
}

int32_t* GetUseCounter(const PTextureCubeMap* texture, uint32_t bufferIndex)
{
    return UseCounter(texture, bufferIndex);
}

PConstantBuffer* CreateConstantBuffer(uint32_t size)
{
    // Engine memory: null when the heap is exhausted.
    PConstantBuffer* buffer = new PConstantBuffer;
    if (buffer != nullptr)
    {
        buffer->m_size = size;
    }
    return buffer;
}

void DestroyConstantBuffer(PConstantBuffer* buffer)
{
    delete buffer;
}

PType* GetTexture2DType()
{
    return PGetType<PTexture2D>();
}

}  // namespace Plinth::PRendering
