// The game's three asset sets: Loading and Shaders, loaded for the whole run,
// and Game, loaded at each game start and freed at each game end, which
// holds the nine area sets the world's layers and the radar draw with.
#pragma once

#include "src/assets/assets_area_sets.h"
#include "src/assets/assets_base.h"

namespace assets
{

// The loading picture: its sprite cluster and effect.
class Loading : public Base
{
public:
    Loading();

    // Loads the clusters and finds the atlas of cluster 1. 0, PE_RESOURCE_UNAVAILABLE from
    // loading, or PE_NOT_FOUND without an atlas.
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect);
    void shutdown();

    Plinth::PGeometry::PMesh* quadMesh = nullptr;
    Plinth::PRendering::PEffectVariant* spriteEffect = nullptr;
    Plinth::PSprite::PTextureAtlasInfo* atlas = nullptr;
};

// The sprite and viewport effects: the first effect variant of each of the
// two effect clusters.
class Shaders : public Base
{
public:
    Shaders();

    // 0, or PE_RESOURCE_UNAVAILABLE when a cluster does not load or lacks its effect (the
    // clusters are then freed).
    Plinth::PResult initialize();
    void shutdown();

    Plinth::PRendering::PEffectVariant* spriteEffect = nullptr;
    Plinth::PRendering::PEffectVariant* viewportEffect = nullptr;
};

// The world's pictures: nine sprite clusters, one per area set.
class Game : public Base
{
public:
    // The cluster of each area set.
    enum Cluster : uint32_t
    {
        TILES,
        SURFACE,
        ALPHA,
        BETA,
        DELTA,
        GAMMA,
        SPACE,
        BOSS,
        RADAR,
        CLUSTER_COUNT,
    };

    Game();

    // Loads the clusters, then initialises every area set (each even after
    // one failed). 0, or PE_RESOURCE_UNAVAILABLE with every cluster freed.
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* spriteEffect);
    void shutdown();

    game::Gamma gamma;
    game::Outpost alpha;
    game::Outpost beta;
    game::Outpost delta;
    game::Radar radar;
    game::Surface surface;
    game::Space space;
    game::Boss boss;
    game::Tiles tiles;
};

}  // namespace assets
