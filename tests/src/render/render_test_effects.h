// The sample content's sprite and viewport effects built in memory from its
// Cg programs, for drawing tests that need an effect without its cluster:
// the sprite effect draws in the "Opaque" pass with the sprite collection's
// streams and the world-view-projection of the node, the viewport effect in
// the "ApplyPostEffect" pass with the full-screen triangle's streams and the
// "ColorBuffer" texture of its material. Their objects live as long as this
// object, which must outlast every draw recorded with them.
#pragma once

#include <memory>

#include "ObjectModel/PlinthCluster.h"
#include "PlinthString.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthShader.h"

namespace OrevaultTest
{

class InMemoryEffects
{
public:
    // Builds both; error() says what failed. The scene render pass types
    // must be registered (the engine started).
    InMemoryEffects();
    ~InMemoryEffects();
    InMemoryEffects(const InMemoryEffects&) = delete;
    InMemoryEffects& operator=(const InMemoryEffects&) = delete;

    const std::string& error() const { return m_error; }
    Plinth::PRendering::PEffectVariant* sprite() { return &m_sprite.variant; }
    Plinth::PRendering::PEffectVariant* viewport() { return &m_viewport.variant; }

private:
    struct Effect
    {
        Plinth::PString vertexCode;
        Plinth::PString fragmentCode;
        std::unique_ptr<Plinth::PRendering::PShaderVertexProgram> vertex;
        std::unique_ptr<Plinth::PRendering::PShaderFragmentProgram> fragment;
        Plinth::PRendering::PEffectVariant variant;
    };

    void buildSprite();
    void buildViewport();
    // The programs of the content's source files and the variant's one pass.
    Plinth::PRendering::PShader* beginEffect(Effect& effect, const char* vertexFile,
                                             const char* fragmentFile, const char* passType);

    Effect m_sprite;
    Effect m_viewport;
    std::string m_error;
};

}  // namespace OrevaultTest
