// The render thread's draw back end on GL: plays the shader-pass side of draw
// and state commands through the pass, its Cg bindings and its vertex streams,
// and draws through the render interface. The geometry module installs it
// while it is initialised.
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

    PResult prepareDynamicDraw(PDynamicGeometryBatch& batch, PRenderCommand& command) override;
    void finishDynamicFill(PDynamicMesh* mesh, uint32_t handle) override;

    // The context of the list being played; empty between lists.
    const std::optional<PPlaybackContextGL>& getContext() const { return m_context; }

private:
    std::optional<PPlaybackContextGL> m_context;
};

// The process's back end, which the geometry module installs.
PDrawPlaybackGL& GetDrawPlaybackGL();

}  // namespace Plinth::PRendering
