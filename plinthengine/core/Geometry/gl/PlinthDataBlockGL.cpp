/*
 * Holds the GL buffer ring behind vertex and index data blocks. PDataBlockRingGL<Block> is code
 * shared by both kinds and reaches the block through block(), while PBlockTraits supplies each
 * kind's GL target and render-interface calls. A block gets its buffers in one of two ways. Either
 * it creates its own ring of stream-draw buffers, lazily on the first mapNextBuffer, or
 * attachSharedBuffer gives it a single buffer from a loaded file after checking that the block
 * fits inside it and, for index blocks, that each index is in range. Writers map the slot after
 * m_currentBufferIndex once its use count is zero, and unmapping makes that slot current. Copies
 * start with zeroed use counts. DeclareMembers exposes m_buffers, m_dataSize and the offset to the
 * object model.
 */
#include "Geometry/gl/PlinthDataBlockGL.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "OS/PlinthThread.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthExtensionsGL.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PGeometry
{

using PRendering::g_coreGLFunctions;
using PRendering::PRenderContextLock;
using PRendering::PRenderInterfaceGL;

namespace
{

// Unit name passed with every error this file reports.
constexpr const char* kUnit = "core\\rendering\\gl\\PlinthDataBlockGL";

// What differs between the vertex and the index block: the GL target, the
// render interface's calls for it and the name of the offset field.
template <class Block>
struct PBlockTraits;

template <>
struct PBlockTraits<PDataBlockGL>
{
    // glBufferData in allocateBuffers writes through this target right after Bind has made the new
    // name current on it.
    static constexpr GLenum kTarget = GL_ARRAY_BUFFER;
    static constexpr const char* kAttachFunction =
        "Plinth::PGeometry::PDataBlockGL::attachSharedBuffer";
    static uint32_t GetOffset(const PDataBlockGL& block) { return block.m_offsetInVertexBuffer; }
    static void Bind(PRenderInterfaceGL& gl, GLuint name) { gl.bindVertexBuffer(name); }
    static void* Map(PRenderInterfaceGL& gl, GLuint name)
    {
        // Mapped write-only: map() is only used to fill a slot, never to read it back.
        return gl.mapVertexBuffer(name, GL_WRITE_ONLY);
    }
    static void Unmap(PRenderInterfaceGL& gl, GLuint name) { gl.unmapVertexBuffer(name); }
};

template <>
struct PBlockTraits<PIndexDataBlockGL>
{
    static constexpr GLenum kTarget = GL_ELEMENT_ARRAY_BUFFER;
    static constexpr const char* kAttachFunction =
        "Plinth::PGeometry::PIndexDataBlockGL::attachSharedBuffer";
    static uint32_t GetOffset(const PIndexDataBlockGL& block)
    {
        return block.m_offsetInIndexBuffer;
    }
    static void Bind(PRenderInterfaceGL& gl, GLuint name) { gl.bindIndexBuffer(name); }
    static void* Map(PRenderInterfaceGL& gl, GLuint name)
    {
        return gl.mapIndexBuffer(name, GL_WRITE_ONLY);
    }
    static void Unmap(PRenderInterfaceGL& gl, GLuint name) { gl.unmapIndexBuffer(name); }
};

// Every index of a loaded block must lie between the block's minimum and
// maximum index: draws hold the maximum against their vertex streams, so an
// index past it would be read beyond them. Blocks of an index type that no
// draw accepts are left to the draw to refuse.
PResult CheckLoadedIndices(const PIndexDataBlockGL& block, GLuint buffer)
{
    static constexpr const char* kFunction =
        "Plinth::PGeometry::PIndexDataBlockGL::attachSharedBuffer";
    GLenum type = 0;
    uint32_t size = 0;
    // Returns before mapping when the type is unknown or the block holds less than one index. A
    // block of 1 byte with 2-byte indices would give a count of 0 anyway.
    if (!PRendering::GetIndexTypeGL(block.m_type, type, size) || block.m_dataSize < size)
    {
        return PE_NO_ERROR;
    }
    // The render-context lock covers the map, the scan and the unmap, and is released at scope end
    // after the unmap.
    PRenderContextLock lock;
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    const auto* mapped =
        static_cast<const uint8_t*>(renderInterface.mapIndexBuffer(buffer, GL_READ_ONLY));
    if (mapped == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Unable to map the index buffer to check its indices");
        return PE_UNKNOWN_ERROR;
    }
    const uint8_t* indices = mapped + block.m_offsetInIndexBuffer;
    // Whole indices only: 600 bytes of 2-byte indices gives 300, and a trailing odd byte would be
    // left out.
    const uint32_t count = block.m_dataSize / size;
    uint32_t index = 0;
    uint32_t i = 0;
    for (; i < count; ++i)
    {
        // Zeroed each time so that a 1- or 2-byte copy leaves the high bytes 0. memcpy also avoids
        // unaligned reads. On a little-endian host the bytes 0x34 0x12 with size 2 give 0x1234.
        index = 0;
        std::memcpy(&index, indices + size_t(i) * size, size);  // little-endian
        if (index < block.m_minimumIndex || index > block.m_maximumIndex)
        {
            // Leaves i at the first bad position and index at its value, so the report below can
            // name both.
            break;
        }
    }
    // Unmapped on both outcomes before anything is reported.
    renderInterface.unmapIndexBuffer(buffer);
    if (i < count)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Index %u (%u) of an index data block lies outside its range %u to %u",
                            i, index, block.m_minimumIndex, block.m_maximumIndex);
        // attachSharedBuffer returns this result without taking the buffer, so the block stays
        // unallocated.
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

template <class Slot>
int32_t LoadUseCount(const Slot& slot)
{
    // m_useCount is a plain int32_t that other threads change, so it is read through
    // std::atomic_ref with acquire order. const_cast is needed because atomic_ref takes a
    // non-const reference.
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(slot.m_useCount))
        .load(std::memory_order_acquire);
}

}  // namespace

template <class Block>
uint32_t PDataBlockRingGL<Block>::nextSlot() const
{
    // A current index at or past the slot count (a ring shortened by a loaded
    // file) also wraps to 0.
    const uint32_t next = block().m_currentBufferIndex + 1;
    // With 3 slots, current 0 gives 1 and current 2 gives 3, which is not below 3 and so wraps to
    // 0. A one-slot ring always gives 0.
    return next >= block().m_buffers.getCount() ? 0 : next;
}

template <class Block>
uint32_t PDataBlockRingGL<Block>::getGLBuffer(uint32_t slot) const
{
    // 0 is never a name glGenBuffers hands out, so callers take 0 to mean the block has no buffer
    // to use.
    if (!isAllocated() || slot >= block().m_buffers.getCount())
    {
        return 0;
    }
    return block().m_buffers[slot].m_glBuffer;
}

// Expects an unallocated block, because each slot's m_glBuffer is overwritten with a fresh name;
// mapNextBuffer calls it only in that state. Each buffer gets m_dataSize bytes, no initial data
// and GL_STREAM_DRAW.
template <class Block>
PResult PDataBlockRingGL<Block>::allocateBuffers()
{
    using Traits = PBlockTraits<Block>;
    PRenderContextLock lock;
    Block& self = block();
    // An empty ring gets one slot so there is always a buffer to map.
    if (self.m_buffers.getCount() == 0)
    {
        self.m_buffers.resize(1);  // in place: cannot fail
    }
    PRenderInterfaceGL& gl = PRenderInterfaceGL::getInstance();
    for (auto& slot : self.m_buffers)
    {
        GLuint name = 0;
        g_coreGLFunctions.glGenBuffers(1, &name);
        slot.m_glBuffer = name;
        // Bound through the render interface rather than raw GL, so its record of the bound name
        // matches what glBufferData writes to.
        Traits::Bind(gl, name);
        g_coreGLFunctions.glBufferData(Traits::kTarget, self.m_dataSize, nullptr, GL_STREAM_DRAW);
    }
    // With the flag set, mapNextBuffer stops allocating and draws accept the block.
    self.m_flags |= kDataBlockAllocated;
    return PE_NO_ERROR;
}

template <class Block>
PResult PDataBlockRingGL<Block>::releaseBuffers()
{
    using Traits = PBlockTraits<Block>;
    // Waits for each slot's use count to reach 0 before taking the lock and deleting anything.
    waitUntilBuffersUnused();
    PRenderContextLock lock;
    Block& self = block();
    PRenderInterfaceGL& gl = PRenderInterfaceGL::getInstance();
    if (self.m_buffers.getCount() != 0)
    {
        // Bound through the cache first, so that the cache never keeps a name
        // that is deleted below.
        Traits::Bind(gl, self.m_buffers[0].m_glBuffer);
    }
    for (auto& slot : self.m_buffers)
    {
        g_coreGLFunctions.glDeleteBuffers(1, &slot.m_glBuffer);
        slot.m_glBuffer = 0;
    }
    // Cleared so the next mapNextBuffer allocates a new ring, at whatever m_dataSize is by then.
    self.m_flags &= ~kDataBlockAllocated;
    return PE_NO_ERROR;
}

// Fails with PE_UNKNOWN_ERROR for a slot past the ring or a failed map. For example, offset 256
// and size 1024 give m_data at the mapped address plus 256, with m_size 1024.
template <class Block>
PResult PDataBlockRingGL<Block>::map(uint32_t slot, PDataBlockMapping* mapping)
{
    using Traits = PBlockTraits<Block>;
    Block& self = block();
    if (slot >= self.m_buffers.getCount())
    {
        return PE_UNKNOWN_ERROR;
    }
    PRenderContextLock lock;
    void* address = Traits::Map(PRenderInterfaceGL::getInstance(), self.m_buffers[slot].m_glBuffer);
    if (address == nullptr)
    {
        return PE_UNKNOWN_ERROR;
    }
    mapping->m_data = static_cast<uint8_t*>(address) + Traits::GetOffset(self);
    mapping->m_size = self.m_dataSize;
    return PE_NO_ERROR;
}

// A slot past the ring is ignored and still reported as success; the mapping argument is not used.
template <class Block>
PResult PDataBlockRingGL<Block>::unmap(uint32_t slot, const PDataBlockMapping*)
{
    using Traits = PBlockTraits<Block>;
    Block& self = block();
    if (slot < self.m_buffers.getCount())
    {
        PRenderContextLock lock;
        Traits::Unmap(PRenderInterfaceGL::getInstance(), self.m_buffers[slot].m_glBuffer);
    }
    return PE_NO_ERROR;
}

template <class Block>
PResult PDataBlockRingGL<Block>::mapNextBuffer(PDataBlockMapping* mapping)
{
    // Buffers are created on the first map, so a block that is never written never owns GL
    // buffers.
    if (!isAllocated())
    {
        const PResult result = allocateBuffers();
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    const uint32_t next = nextSlot();
    // Polls with a sleep between reads until nothing holds the slot, so a slot still in use is not
    // overwritten.
    while (LoadUseCount(block().m_buffers[next]) > 0)
    {
        PThread::Sleep(1);
    }
    const PResult result = map(next, mapping);
    if (result == PE_NO_ERROR)
    {
        // The lock state only moves to MAPPED when the map succeeded; on failure it keeps its
        // previous value.
        block().m_lockState = DATABLOCK_LOCK_MAPPED;
    }
    return result;
}

template <class Block>
PResult PDataBlockRingGL<Block>::unmapNextBuffer(const PDataBlockMapping* mapping)
{
    // Works out the same slot as mapNextBuffer, which holds only if m_currentBufferIndex and the
    // slot count have not changed since the map.
    const uint32_t next = nextSlot();
    const PResult result = unmap(next, mapping);
    if (result == PE_NO_ERROR)
    {
        // The block's current slot moves only once the write is unmapped, so until then the
        // previous slot stays current.
        block().m_currentBufferIndex = next;
        block().m_lockState = DATABLOCK_LOCK_IDLE;
    }
    return result;
}

template <class Block>
void PDataBlockRingGL<Block>::waitUntilBuffersUnused() const
{
    // Goes through the slots once, in order; a slot that becomes busy again after being passed is
    // not waited on a second time.
    for (const auto& slot : block().m_buffers)
    {
        while (LoadUseCount(slot) > 0)
        {
            PThread::Sleep(1);
        }
    }
}

template <class Block>
void PDataBlockRingGL<Block>::setDataSize(uint32_t size)
{
    // Buffers that are already allocated were created at the old size, so they are released. The
    // next mapNextBuffer then allocates them at the new size, and an unchanged size does nothing.
    if (size != block().m_dataSize)
    {
        if (isAllocated())
        {
            releaseBuffers();
        }
        block().m_dataSize = size;
    }
}

template <class Block>
PResult PDataBlockRingGL<Block>::attachSharedBuffer(uint32_t glBuffer, uint32_t bufferSize)
{
    using Traits = PBlockTraits<Block>;
    Block& self = block();
    // The offset and size come from the file.
    const uint64_t end = uint64_t(Traits::GetOffset(self)) + self.m_dataSize;
    if (end > bufferSize)
    {
        PLINTH_REPORT_ERROR(kUnit, Traits::kAttachFunction,
                            "Data block of %u bytes at offset %u lies outside its %u byte buffer",
                            self.m_dataSize, Traits::GetOffset(self), bufferSize);
        return PE_CORRUPT_DATA;
    }
    if constexpr (std::is_same_v<Block, PIndexDataBlockGL>)
    {
        const PResult result = CheckLoadedIndices(self, glBuffer);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    if (self.m_buffers.getCount() == 0)
    {
        self.m_buffers.resize(1);  // in place: cannot fail
    }
    // Only slot 0 takes the file's buffer; any other slots keep their names.
    self.m_buffers[0].m_glBuffer = glBuffer;
    // Marked allocated so draws accept the block and mapNextBuffer does not create buffers over
    // the shared one.
    self.m_flags |= kDataBlockAllocated;
    return PE_NO_ERROR;
}

template <class Block>
void PDataBlockRingGL<Block>::clearUseCounts()
{
    // A copied slot would carry the source's count of users; the new object starts with none.
    for (auto& slot : block().m_buffers)
    {
        slot.m_useCount = 0;
    }
}

// Explicit instantiations: the template's members are defined only in this file, so both block
// kinds are instantiated here.
template class PDataBlockRingGL<PDataBlockGL>;
template class PDataBlockRingGL<PIndexDataBlockGL>;

// Vertex blocks.

PDataBlockGL::PDataBlockGL()
{
    // Starts with one slot, the ring size that setBufferCount also uses for counts below 2.
    m_buffers.resize(1);
}

PDataBlockGL::PDataBlockGL(const PDataBlockGL& source)
    : PDataBlockBase(source),
      m_buffers(source.m_buffers),
      m_offsetInVertexBuffer(source.m_offsetInVertexBuffer),
      m_flags(source.m_flags),
      m_dataSize(source.m_dataSize)
{
    // Copying m_buffers copied each slot's GL name and use count; only the counts are reset.
    clearUseCounts();
}

PDataBlockGL& PDataBlockGL::operator=(const PDataBlockGL& source)
{
    if (this != &source)
    {
        PDataBlockBase::operator=(source);
        m_buffers = source.m_buffers;
        m_offsetInVertexBuffer = source.m_offsetInVertexBuffer;
        m_flags = source.m_flags;
        m_dataSize = source.m_dataSize;
        clearUseCounts();
    }
    return *this;
}

PDataBlockGL::~PDataBlockGL()
{
    // Waits for users of each slot; the destructor does not delete the GL buffers.
    waitUntilBuffersUnused();
}

PResult PDataBlockGL::setBufferCount(uint32_t count)
{
    // 0 and 1 both mean one slot.
    if (count < 2)
    {
        count = 1;
    }
    // Release happens even when the count does not change, so a later map reallocates every slot.
    if (isAllocated())
    {
        releaseBuffers();
    }
    if (count == m_buffers.getCount())
    {
        return PE_NO_ERROR;
    }
    // releaseBuffers has waited only if the block was allocated, so this waits before the resize
    // in every case.
    waitUntilBuffersUnused();
    // Keeps existing slots; going from 1 to 3 adds two empty slots, which the next mapNextBuffer
    // fills by allocating all three buffers.
    return m_buffers.resizeWithPreserve(count);
}

// Index blocks.

PIndexDataBlockGL::PIndexDataBlockGL()
{
    // Same single starting slot as the vertex block.
    m_buffers.resize(1);
}

PIndexDataBlockGL::PIndexDataBlockGL(const PIndexDataBlockGL& source)
    : PIndexDataBlockBase(source),
      m_buffers(source.m_buffers),
      m_offsetInIndexBuffer(source.m_offsetInIndexBuffer),
      m_flags(source.m_flags),
      m_dataSize(source.m_dataSize)
{
    // As in the vertex block's copy, GL names are shared and use counts start at 0.
    clearUseCounts();
}

PIndexDataBlockGL& PIndexDataBlockGL::operator=(const PIndexDataBlockGL& source)
{
    if (this != &source)
    {
        PIndexDataBlockBase::operator=(source);
        m_buffers = source.m_buffers;
        m_offsetInIndexBuffer = source.m_offsetInIndexBuffer;
        m_flags = source.m_flags;
        m_dataSize = source.m_dataSize;
        clearUseCounts();
    }
    return *this;
}

PIndexDataBlockGL::~PIndexDataBlockGL()
{
    // Waits only; the GL buffers are not deleted here.
    waitUntilBuffersUnused();
}

// Class descriptors.

PClassDescriptor* PDataBlockBufferGL::GetClassDescriptor()
{
    return PRegisterClass<PDataBlockBufferGL, PClassDescriptorConcrete, PBase>(
        "PDataBlockBufferGL");
}

void PDataBlockBufferGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    // The type is registered before its members are declared, and it joins the namespace last.
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

PClassDescriptor* PIndexDataBlockBufferGL::GetClassDescriptor()
{
    return PRegisterClass<PIndexDataBlockBufferGL, PClassDescriptorConcrete, PBase>(
        "PIndexDataBlockBufferGL");
}

void PIndexDataBlockBufferGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

PClassDescriptor* PDataBlockGL::GetClassDescriptor()
{
    return PRegisterClass<PDataBlockGL, PClassDescriptorConcrete, PDataBlockBase>("PDataBlockGL");
}

void PDataBlockGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Static locals, so each member descriptor is built once, on the first DeclareMembers call,
    // with offsets taken from PLINTH_OFFSET_OF.
    static PClassDataMemberPlinthSharray<PDataBlockBufferGL> s_buffers(
        descriptor, "m_buffers", PLINTH_OFFSET_OF(PDataBlockGL, m_buffers), 0,
        "PSharray<PDataBlockBufferGL>");
    PLINTH_MEMBER(PDataBlockGL, uint32_t, m_dataSize);
    static PClassDataMember s_offset(descriptor, PGetType<uint32_t>(), "m_offsetInVertexBuffer",
                                     PLINTH_OFFSET_OF(PDataBlockGL, m_offsetInVertexBuffer),
                                     PMEMBER_FLAG_MARK_8);
    descriptor->addToNamespace();
}

PClassDescriptor* PIndexDataBlockGL::GetClassDescriptor()
{
    return PRegisterClass<PIndexDataBlockGL, PClassDescriptorConcrete, PIndexDataBlockBase>(
        "PIndexDataBlockGL");
}

void PIndexDataBlockGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Same members as the vertex block, with the index block's own offset field.
    static PClassDataMemberPlinthSharray<PIndexDataBlockBufferGL> s_buffers(
        descriptor, "m_buffers", PLINTH_OFFSET_OF(PIndexDataBlockGL, m_buffers), 0,
        "PSharray<PIndexDataBlockBufferGL>");
    PLINTH_MEMBER(PIndexDataBlockGL, uint32_t, m_dataSize);
    static PClassDataMember s_offset(descriptor, PGetType<uint32_t>(), "m_offsetInIndexBuffer",
                                     PLINTH_OFFSET_OF(PIndexDataBlockGL, m_offsetInIndexBuffer),
                                     PMEMBER_FLAG_MARK_8);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PGeometry
