#include "src/game/game_render_pass.h"

#include <cstring>
#include <memory>
#include <vector>

#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthShader.h"

namespace game
{

Plinth::PRendering::PSceneRenderPassType* findScenePassType(const char* name)
{
    using Plinth::PRendering::PSceneRenderPassType;
    static std::vector<std::unique_ptr<PSceneRenderPassType>> s_types;
    for (const auto& type : s_types)
    {
        if (type->m_name == name)
        {
            return type.get();
        }
    }
    s_types.push_back(std::make_unique<PSceneRenderPassType>());
    s_types.back()->m_name.set(name);
    s_types.back()->m_index = int32_t(s_types.size() - 1);
    return s_types.back().get();
}

Plinth::PResult selectScenePass(Plinth::PRendering::PRenderer& renderer, const char* name)
{
    renderer.m_sceneRenderPassType = findScenePassType(name);
    return Plinth::PE_NO_ERROR;
}

}  // namespace game
