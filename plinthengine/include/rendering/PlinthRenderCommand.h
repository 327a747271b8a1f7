// PRenderCommand: one record of a recorded command list, as the renderer
// writes it and the render thread plays it. Every word is pointer-wide, so an
// address fits any word; numbers sit in a word's low 32 bits (floats by their
// bits), bytes in its low 8.
#pragma once

#include <bit>
#include <cstdint>

namespace Plinth::PGeometry
{
class PDataBlockGL;
class PDynamicMesh;
class PIndexDataBlockGL;
struct PMeshSegment;
}  // namespace Plinth::PGeometry

namespace Plinth::PRendering
{

// The geometry module's blocks and segments, which draws name.
using PGeometry::PDataBlockGL;
using PGeometry::PDynamicMesh;
using PGeometry::PIndexDataBlockGL;
using PGeometry::PMeshSegment;

class PRenderInterfaceGL;
class PShaderPass;
struct PPreprocessRingBufferBlock;

// Command ids (word 0).
enum PRenderCommandID : uint32_t
{
    RENDERCOMMAND_DRAW = 1,
    RENDERCOMMAND_DRAW_INSTANCED = 2,
    RENDERCOMMAND_SET_STATE = 3,
    RENDERCOMMAND_FIRST_DISPATCHED = 4,
    RENDERCOMMAND_BEGIN_SCENE = 19,
    RENDERCOMMAND_END_SCENE = 21,
    RENDERCOMMAND_PRESENT = 22,
    RENDERCOMMAND_LAST_DISPATCHED = 43,
    RENDERCOMMAND_CALL = 44,
};

// The state a draw is made with: words 2 to 14 of a draw command. The render
// thread's own state records use only the shader pass and the four buffers.
struct PRenderStateRecord
{
    PDynamicMesh* m_dynamicMesh;
    // The vertex data blocks the dynamic mesh fills, one per stream.
    PDataBlockGL* m_streams;
    PPreprocessRingBufferBlock* m_preprocessBlock;
    PShaderPass* m_shaderPass;
    PMeshSegment* m_segment;
    // Segment index in the low 16 bits, first index in the high 16.
    uintptr_t m_segmentAndFirstIndex;
    // Scene-wide slot, material capture, instance capture, segment capture.
    void* m_parameterBuffers[4];
    // A count word, then that many pointers to 32-bit in-use counters.
    uintptr_t* m_inUseList;
    PIndexDataBlockGL* m_indexData;
    uintptr_t m_elementCount;

    uint32_t getSegmentIndex() const
    {
        return static_cast<uint32_t>(m_segmentAndFirstIndex & 0xFFFF);
    }
    uint32_t getFirstIndex() const
    {
        return static_cast<uint32_t>((m_segmentAndFirstIndex >> 16) & 0xFFFF);
    }
};
static_assert(sizeof(PRenderStateRecord) == 13 * sizeof(uintptr_t));

constexpr uint32_t kRenderCommandWords = 18;
// Word 15 of an instanced draw: the instance count, or this for "as many as
// the dynamic geometry makes".
constexpr uint32_t kInstanceCountFromGeometry = 0xFFFFFFFFu;

struct PRenderCommand
{
    uintptr_t m_words[kRenderCommandWords];

    uint32_t getID() const { return static_cast<uint32_t>(m_words[0]); }
    // Argument n (1-based) is word n + 1.
    uint32_t getArgument(uint32_t n) const { return static_cast<uint32_t>(m_words[n + 1]); }
    uint8_t getByteArgument(uint32_t n) const { return static_cast<uint8_t>(m_words[n + 1]); }
    float getFloatArgument(uint32_t n) const { return std::bit_cast<float>(getArgument(n)); }
    void* getPointerArgument(uint32_t n) const { return reinterpret_cast<void*>(m_words[n + 1]); }

    void setID(uint32_t id) { m_words[0] = id; }
    void setArgument(uint32_t n, uint32_t value) { m_words[n + 1] = value; }
    void setFloatArgument(uint32_t n, float value)
    {
        m_words[n + 1] = std::bit_cast<uint32_t>(value);
    }
    void setPointerArgument(uint32_t n, const void* value)
    {
        m_words[n + 1] = reinterpret_cast<uintptr_t>(value);
    }

    // The state record of a draw (ids 1 and 2).
    PRenderStateRecord& getStateRecord()
    {
        return *reinterpret_cast<PRenderStateRecord*>(&m_words[2]);
    }
    const PRenderStateRecord& getStateRecord() const
    {
        return *reinterpret_cast<const PRenderStateRecord*>(&m_words[2]);
    }
    uint32_t getInstanceCount() const { return static_cast<uint32_t>(m_words[15]); }
    void setInstanceCount(uint32_t count) { m_words[15] = count; }
};
static_assert(sizeof(PRenderCommand) == kRenderCommandWords * sizeof(uintptr_t));

// What a call command's function receives: the render interface and the
// command's user word.
struct PRenderCallArguments
{
    PRenderInterfaceGL* m_renderInterface;
    uintptr_t m_user;
};
using PRenderCallFunction = void (*)(PRenderCallArguments* arguments);

}  // namespace Plinth::PRendering
