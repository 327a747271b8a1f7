// The game's render-to-texture context: the fixed off-screen picture
// (1920 x 1080 in the game) that every frame is drawn into, and its copy into
// the window, scaled into the letterbox rectangle the application works out,
// through a full-screen triangle drawn with the viewport effect. The context
// is itself the cluster that owns its textures, targets, mesh, material set,
// material and mesh instance. Main thread only; it records render commands.
#pragma once

#include "ObjectModel/PlinthCluster.h"
#include "PlinthResult.h"
#include "rendering/PlinthSamplerState.h"

namespace Plinth::PGeometry
{
class PMesh;
}

namespace Plinth::PRendering
{
class PEffectVariant;
class PMeshInstance;
class PRenderTarget;
class PRenderer;
class PSceneRenderPassType;
struct PShaderParameterDefinition;
}  // namespace Plinth::PRendering

namespace game
{

// The render-target preset of a sampler state: linear filtering without
// mipmaps and clamp-to-edge on all three axes, each through its setter (a
// state already bound reports and keeps its value), then the state is bound.
// The result of the bind.
Plinth::PResult setRenderTargetDefaults(Plinth::PRendering::PSamplerState* state);

// The scene render pass type the copy into the window draws in.
Plinth::PRendering::PSceneRenderPassType& ApplyPostEffectPassType();

class RenderToTextureContext : public Plinth::PCluster
{
public:
    RenderToTextureContext() = default;
    RenderToTextureContext(const RenderToTextureContext&) = delete;
    RenderToTextureContext& operator=(const RenderToTextureContext&) = delete;
    // Releases the sampler's GPU object, then every object of the cluster.
    ~RenderToTextureContext();
    // The same ahead of destruction: the material's parameter buffer reads
    // the viewport effect's definitions as it goes, so it must go while the
    // effect's cluster is loaded. Under the render-context lock.
    void release();

    // Creates the width x height colour (RGBA8) and depth (DEPTH24) targets,
    // the sampler and the full-screen triangle with a material of the
    // viewport effect. 0; PE_UNSUPPORTED when the effect has no "ColorBuffer"
    // parameter; PE_RESOURCE_UNAVAILABLE when an object cannot be made; PE_OUT_OF_MEMORY when an
    // array cannot grow; or an engine setter's code.
    Plinth::PResult initializeMaterialParams(uint32_t width, uint32_t height,
                                             Plinth::PRendering::PEffectVariant* viewportEffect);
    // Binds the colour and depth targets; the first failure.
    Plinth::PResult beginRenderToTexture(Plinth::PRendering::PRenderer& renderer);
    // Draws the colour target into the window rectangle (x, y, width,
    // height) of the back buffer, the rest cleared to black. The first
    // failure.
    Plinth::PResult renderToBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height,
                                       Plinth::PRendering::PRenderer& renderer);

    const Plinth::PRendering::PShaderParameterDefinition* getColorBufferParameter() const
    {
        return m_colorBufferParameter;
    }
    Plinth::PRendering::PRenderTarget* getColorTarget() const { return m_colorTarget; }
    Plinth::PRendering::PRenderTarget* getDepthTarget() const { return m_depthTarget; }
    Plinth::PRendering::PMeshInstance* getMeshInstance() const { return m_meshInstance; }
    Plinth::PRendering::PSamplerState& getSampler() { return m_sampler; }
    Plinth::PRendering::PSamplerState& getCopySampler() { return m_copySampler; }

private:
    // A width x height texture of the format and a render target over it.
    Plinth::PRendering::PRenderTarget* createTarget(uint32_t width, uint32_t height,
                                                    const char* format, Plinth::PResult* result);
    // The triangle: one segment of two vertex blocks, "Vertex" and "ST".
    Plinth::PResult createFullScreenMesh(Plinth::PGeometry::PMesh** mesh);

    const Plinth::PRendering::PShaderParameterDefinition* m_colorBufferParameter = nullptr;
    Plinth::PRendering::PSamplerState m_sampler;
    // Reads the colour target for a copy at its own size: the nearest texel
    // is then the one the linear filter gives in full, and the software
    // renderer fetches one texel a pixel in place of four.
    Plinth::PRendering::PSamplerState m_copySampler;
    Plinth::PRendering::PRenderTarget* m_colorTarget = nullptr;
    Plinth::PRendering::PRenderTarget* m_depthTarget = nullptr;
    Plinth::PRendering::PMeshInstance* m_meshInstance = nullptr;
};

}  // namespace game
