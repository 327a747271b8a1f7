// The render thread's draw back end on GL: plays the shader-pass side of draw
// and state commands through the pass, its Cg bindings and its vertex streams,
// and draws through the render interface, to which it describes the blocks'
// GL buffers. The geometry module installs it while it is initialised.
// Render thread only.
#pragma once

#include <optional>

#include "rendering/PlinthRenderThread.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace Plinth::PRendering
{

class PDrawPlaybackGL final : public PDrawPlayback
{
public:
    void beginPlayback(PRenderInterfaceGL& renderInterface) override;
    void endPlayback() override;

    void bindPrograms(PShaderPass* pass) override;
    void updateTextureUnits(PShaderPass* pass) override;
    void unbindPrograms(PShaderPass* pass) override;
    void clearParameters(PShaderPass* pass, uint32_t buffer) override;
    void setParameters(PShaderPass* pass, uint32_t buffer, void* parameterBuffer) override;
    void applyState(PShaderPass* pass) override;
    void restoreState(PShaderPass* pass) override;
    void unbindAll(PShaderPass* pass) override;

    uint32_t getPrimitiveType(const PMeshSegment* segment) override;
    uint32_t getElementCount(const PIndexDataBlockGL* indexData) override;
    uint32_t getElementCount(const PDataBlockGL* stream) override;
    void drawIndexed(PRenderInterfaceGL& renderInterface, uint32_t primitiveType, uint32_t count,
                     PIndexDataBlockGL* indexData, uint32_t firstIndex,
                     const uint32_t* instanceCount) override;
    void draw(PRenderInterfaceGL& renderInterface, uint32_t primitiveType, uint32_t count,
              const uint32_t* instanceCount) override;

    // Gives the draw's blocks that need data room in the batch's dynamic
    // buffer pair (16-aligned, vertex and index buffer) and has its dynamic
    // mesh fill them there; the other passes of the same draw, recorded over
    // the same blocks, find them placed and only settle their instance
    // count.
    PResult prepareDynamicDraw(PDynamicGeometryBatch& batch, PRenderCommand& command) override;
    // The mesh's wait for its fill.
    void finishDynamicFill(PDynamicMesh* mesh, void* handle) override;

    // What the render interface reads of a recorded stream binding and of an
    // index block's slot: its GL buffer (0 when the slot has none), offsets,
    // element type and readable bytes. False, with nothing described, for a
    // block that is not allocated.
    static bool DescribeStream(const PShaderParameterCaptureBufferStream& binding,
                               PStreamDescriptionGL& description);
    static bool DescribeIndices(const PIndexDataBlockGL& indices, uint32_t slot,
                                PIndexBufferDescriptionGL& description);

    // The context of the list being played; empty between lists.
    const std::optional<PPlaybackContextGL>& getContext() const { return m_context; }

    // What GetMappedDynamicDataAddress answers for the fill under way.
    uint8_t* getFillAddress(const PGeometry::PDataBlockGL* block) const;

private:
    // The bound pass has a program it cannot use, and draws nothing.
    bool programsUnusable() const { return m_context.has_value() && m_context->m_programsUnusable; }

    // Gives the blocks and indices room in the mapped pair; false (nothing
    // changed) when the pair has not enough left.
    bool place(uint32_t pair, PGeometry::PDataBlockGL* blocks, const bool* needed, uint32_t count,
               PIndexDataBlockGL* indices);

    std::optional<PPlaybackContextGL> m_context;
    // The draw whose blocks were placed last (its block storage, or its
    // preprocess block when it has none): later passes of that draw.
    const void* m_lastPlaced = nullptr;
    // While a mesh fills: the mapped vertex data and its GL buffer.
    uint8_t* m_fillBase = nullptr;
    uint32_t m_fillBuffer = 0;
    uint32_t m_fillBytes = 0;
};

// The process's back end, which the geometry module installs.
PDrawPlaybackGL& GetDrawPlaybackGL();

}  // namespace Plinth::PRendering
