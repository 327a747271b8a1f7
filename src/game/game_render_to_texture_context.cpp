#include "src/game/game_render_to_texture_context.h"

#include <glog/logging.h>

#include "rendering/PlinthSamplerState.h"

namespace game
{

namespace
{

// Sampler values of the preset.
constexpr uint32_t kFilterLinear = 1;
constexpr uint32_t kWrapClampToEdge = 2;

}  // namespace

Plinth::PResult setRenderTargetDefaults(Plinth::PRendering::PSamplerState* state)
{
    // Each setter reports for itself when the state is already bound; the
    // preset goes on with the others.
    (void)state->setMinFilter(kFilterLinear);
    (void)state->setMagFilter(kFilterLinear);
    (void)state->setWrapS(kWrapClampToEdge);
    (void)state->setWrapT(kWrapClampToEdge);
    (void)state->setWrapR(kWrapClampToEdge);
    LOG(INFO) << "  binding texture sampler.";
    return state->bind();
}

}  // namespace game
