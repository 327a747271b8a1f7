// The scene-wide parameter buffer: the per-view values every shader may read
// under fixed names ("ViewProj", "EyePosWS", ...), computed into a ring of
// slots that recorded draws point at. An unchanged view hands out the same
// slot again; a changed one fills the next slot once the render thread has
// released it. The state is class-wide: initialised and terminated by the
// rendering module, updated on the recording threads under its lock; the
// render thread only reads slots and lowers their busy counts.
#pragma once

#include <cstdint>

#include "PlinthResult.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthSceneContext.h"

namespace Plinth
{
class PCamera;
}

namespace Plinth::PRendering
{

class PConstantBuffer;

// What the values read of the renderer: its current viewport and the size of
// the render interface's back-buffer colour texture.
struct PSceneWideViewSize
{
    uint32_t m_viewportWidth = 0;
    uint32_t m_viewportHeight = 0;
    uint32_t m_screenWidth = 0;
    uint32_t m_screenHeight = 0;
};

// The input a slot is filled from; compared whole to detect changes.
struct PSceneWideParameterBlock
{
    float m_projection[16];
    float m_viewProjection[16];
    // Packed 4x3 (PMatrix4x3): the camera's view, and its world matrix.
    float m_view[12];
    float m_inverseView[12];
    float m_nearPlane;
    float m_farPlane;
    float m_viewportWidth;
    float m_viewportHeight;
    float m_ambientColor[3];
    float m_unused;
};
static_assert(sizeof(PSceneWideParameterBlock) == 256);

class PSceneWideParameterBuffer : public PParameterBufferBase
{
public:
    // Slot words before the values: the block size, then the busy count.
    static constexpr uint32_t kValuesOffset = 8;
    static constexpr uint32_t kDefinitionCount = 20;
    static constexpr uint32_t kConstantBufferSize = 320;

    // "PSceneWideParameterBuffer", concrete, parent PParameterBufferBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Lays the 20 definitions out and makes slotCount slots (rounded up to
    // even), each with a constant buffer; PE_OUT_OF_MEMORY without memory.
    static PResult initialize(uint32_t slotCount);
    static void terminate();

    // The slot to use for a view: the current one when nothing changed,
    // else the next one, filled once its busy count is 0.
    static uint8_t* update(const PCamera& camera, const PSceneContext* sceneContext,
                           const PSceneWideViewSize& view);
    static void buildBlock(const PCamera& camera, const PSceneContext* sceneContext,
                           const PSceneWideViewSize& view, PSceneWideParameterBlock& block);
    // Word for word, no float semantics.
    static bool blocksEqual(const PSceneWideParameterBlock& a, const PSceneWideParameterBlock& b);

    // A slot's busy count: raised by the recorder for each draw it records
    // with the slot, lowered by the render thread after playing each.
    static void addUses(uint8_t* slot, uint32_t count);
    static void releaseUse(uint8_t* slot);
    static uint32_t getUseCount(const uint8_t* slot);

    static const PShaderParameterDefinition* getDefinitions();
    static uint32_t getBlockSize();
    static uint32_t getSlotCount();
    static uint8_t* getSlot(uint32_t index);
    static PConstantBuffer* getConstantBuffer(uint32_t index);
};

}  // namespace Plinth::PRendering
