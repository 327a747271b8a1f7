#include "src/game/game_render_pass.h"

#include "PlinthError.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthSceneRenderPassType.h"
#include "src/game/game_render_to_texture_context.h"

namespace game
{

void registerScenePassTypes()
{
    ApplyPostEffectPassType();
}

Plinth::PRendering::PSceneRenderPassType* findScenePassType(const char* name)
{
    return Plinth::PRendering::PSceneRenderPassType::Find(name);
}

Plinth::PResult selectScenePass(Plinth::PRendering::PRenderer& renderer, const char* name)
{
    Plinth::PRendering::PSceneRenderPassType* type = findScenePassType(name);
    if (type == nullptr)
    {
        PLINTH_REPORT_ERROR("src\\game\\game_render_pass", "game::selectScenePass",
                            "No scene render pass type is named \"%s\"", name);
        return Plinth::PE_NOT_FOUND;
    }
    renderer.m_sceneRenderPassType = type;
    return Plinth::PE_NO_ERROR;
}

}  // namespace game
