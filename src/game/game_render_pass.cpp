#include "src/game/game_render_pass.h"

#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthShader.h"

namespace game
{

Plinth::PRendering::PSceneRenderPassType* findScenePassType(const char* name)
{
    using Plinth::PRendering::PSceneRenderPassType;
    // The registered type of that name, letter case ignored, or one made on
    // demand.
    return static_cast<PSceneRenderPassType*>(
        PSceneRenderPassType::GetSemanticDescriptor()->find(name));
}

Plinth::PResult selectScenePass(Plinth::PRendering::PRenderer& renderer, const char* name)
{
    renderer.m_sceneRenderPassType = findScenePassType(name);
    return Plinth::PE_NO_ERROR;
}

}  // namespace game
