// The loading screen: the one picture shown while the application starts,
// before the title movie is loaded. A single sprite of the loading atlas,
// centred in the 1920 x 1080 picture. It is a cluster of its own: the
// material and sprite collection it makes belong to it and go with it.
// Main thread only.
#pragma once

#include "ObjectModel/PlinthCluster.h"
#include "PlinthResult.h"

namespace assets
{
class Loading;
}
namespace Plinth::PRendering
{
class PRenderer;
}
namespace Plinth::PSprite
{
class PSpriteCollection;
struct PTextureAtlasInfo;
}  // namespace Plinth::PSprite

namespace game
{

class GameLoading : public Plinth::PCluster
{
public:
    // 0; PE_RESOURCE_UNAVAILABLE when the material cannot be made; the sprite collection's code.
    Plinth::PResult initialize(const assets::Loading& assets);
    // Draws the sprite when the collection exists; 0 otherwise.
    Plinth::PResult render(Plinth::PRendering::PRenderer& renderer);
    // Deletes every object of the cluster.
    void shutdown();

    Plinth::PSprite::PTextureAtlasInfo* atlas = nullptr;
    Plinth::PSprite::PSpriteCollection* sprites = nullptr;
};

}  // namespace game
