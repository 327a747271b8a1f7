/*
 * Builds three asset sets on Base, each with its own fixed path list. Loading and Shaders load
 * their clusters, then look up the objects they need and keep raw pointers into those clusters.
 * Game loads nine clusters and hands each one to an area set of its own, whose enum value is both
 * the cluster index and the path index. Loading's and Shaders' shutdown clear their pointers
 * before freeing the clusters.
 */
#include "src/assets/assets_sets.h"

#include <glog/logging.h>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthEffectVariant.h"
#include "sprite/PlinthSpriteAtlas.h"

namespace assets
{

namespace
{

using Plinth::PRINT_ERROR;
using Plinth::PRendering::PEffectVariant;

// The unit name given to the error report when Loading finds no atlas.
constexpr const char* kReportUnit = "src\\assets\\assets_sets";

// Order matters: initialize looks for the atlas in cluster 1, the second path.
constexpr const char* kLoadingPaths[] = {
    "assets/GL/loading/loading.cgfx.plinth",
    "assets/GL/loading/loading.ags.plinth",
};

// Index 0 must hold the sprite effect and index 1 the viewport effect, as Shaders::initialize
// reads them.
constexpr const char* kShaderPaths[] = {
    "assets/GL/shaders/sprite.cgfx.plinth",
    "assets/GL/shaders/viewport.cgfx.plinth",
};

// clang-format off
constexpr const char* kGamePaths[] = {
    "assets/GL/tiles/tile.ags.plinth",          // TILES
    "assets/GL/facilities/surface.ags.plinth",  // SURFACE
    "assets/GL/facilities/alpha.ags.plinth",    // ALPHA
    "assets/GL/facilities/beta.ags.plinth",     // BETA
    "assets/GL/facilities/delta.ags.plinth",    // DELTA
    "assets/GL/facilities/gamma.ags.plinth",    // GAMMA
    "assets/GL/facilities/space.ags.plinth",    // SPACE
    "assets/GL/facilities/boss.ags.plinth",     // BOSS
    "assets/GL/radar/radar.ags.plinth",         // RADAR
};
// clang-format on
static_assert(std::size(kGamePaths) == Game::CLUSTER_COUNT);

}  // namespace

Loading::Loading() : Base("Loading", kLoadingPaths, uint32_t(std::size(kLoadingPaths))) {}

Plinth::PResult Loading::initialize(Plinth::PGeometry::PMesh* mesh, PEffectVariant* effect)
{
    LOG(INFO) << "Initializing " << getName() << " assets.";
    const Plinth::PResult loaded = loadClusters();
    if (loaded != Plinth::PE_NO_ERROR)
    {
        return loaded;
    }
    // The mesh and effect are stored only after loading succeeds.
    quadMesh = mesh;
    spriteEffect = effect;
    atlas = FindFirst<Plinth::PSprite::PTextureAtlasInfo>(getCluster(1));
    if (atlas == nullptr)
    {
        LOG(ERROR) << getName() << ": failed to find texture atlas info in cluster.";
        PLINTH_REPORT_ERROR(kReportUnit, "assets::Loading::initialize",
                            "Loading Assets: failed to find texture atlas info in cluster.");
        // The clusters stay loaded on this path; shutdown frees them.
        return Plinth::PE_NOT_FOUND;
    }
    LOG(INFO) << getName() << " assets initialized.";
    return Plinth::PE_NO_ERROR;
}

void Loading::shutdown()
{
    quadMesh = nullptr;
    spriteEffect = nullptr;
    atlas = nullptr;
    freeClusters();
}

Shaders::Shaders() : Base("Shaders", kShaderPaths, uint32_t(std::size(kShaderPaths))) {}

Plinth::PResult Shaders::initialize()
{
    LOG(INFO) << "Initializing " << getName() << " assets.";
    const Plinth::PResult loaded = loadClusters();
    if (loaded != Plinth::PE_NO_ERROR)
    {
        return loaded;
    }
    spriteEffect = FindFirst<PEffectVariant>(getCluster(0));
    viewportEffect = FindFirst<PEffectVariant>(getCluster(1));
    if (spriteEffect == nullptr)
    {
        Plinth::Print(PRINT_ERROR, "%s: could not find sprite shader.\n", getName());
    }
    if (viewportEffect == nullptr)
    {
        Plinth::Print(PRINT_ERROR, "%s: could not find viewport shader.\n", getName());
    }
    // Both lookups run and print before this check, so a run with both shaders missing names both.
    if (spriteEffect == nullptr || viewportEffect == nullptr)
    {
        // The pointers are cleared before freeing, since they point into those clusters.
        spriteEffect = nullptr;
        viewportEffect = nullptr;
        freeClusters();
        LOG(ERROR) << getName() << ": failed initialization.";
        Plinth::Print(PRINT_ERROR, "%s: failed initialization.\n", getName());
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    LOG(INFO) << getName() << " assets initialized.";
    return Plinth::PE_NO_ERROR;
}

void Shaders::shutdown()
{
    spriteEffect = nullptr;
    viewportEffect = nullptr;
    freeClusters();
}

// CLUSTER_COUNT equals the path list's length, which the static_assert enforces, so every enum
// value is also a valid path index.
Game::Game() : Base("Game Assets", kGamePaths, CLUSTER_COUNT) {}

Plinth::PResult Game::initialize(Plinth::PGeometry::PMesh* quadMesh, PEffectVariant* spriteEffect)
{
    const Plinth::PResult loaded = loadClusters();
    if (loaded != Plinth::PE_NO_ERROR)
    {
        return loaded;
    }
    // Every set is initialised, so that each bad file is reported; a failing
    // one also names its file.
    bool failed = false;
    // Takes any area set type. The cluster value picks both the cluster handed to the set and the
    // path named in the message.
    auto initializeSet = [&](auto& set, Cluster cluster)
    {
        if (set.initialize(quadMesh, spriteEffect, getCluster(cluster)) != Plinth::PE_NO_ERROR)
        {
            LOG(ERROR) << getName() << ": " << getPath(cluster) << " failed validation.";
            Plinth::Print(PRINT_ERROR, "%s: %s failed validation.\n", getName(), getPath(cluster));
            failed = true;
        }
    };
    // Each set gets the cluster its enum value names, whatever the order of these calls. alpha,
    // beta and delta are all Outposts, each reading its own cluster.
    initializeSet(space, SPACE);
    initializeSet(boss, BOSS);
    initializeSet(surface, SURFACE);
    initializeSet(alpha, ALPHA);
    initializeSet(beta, BETA);
    initializeSet(delta, DELTA);
    initializeSet(gamma, GAMMA);
    initializeSet(tiles, TILES);
    initializeSet(radar, RADAR);
    if (failed)
    {
        // One failing set frees all nine clusters, including those the other sets validated.
        freeClusters();
        LOG(ERROR) << getName() << ": failed initialization.";
        Plinth::Print(PRINT_ERROR, "%s: failed initialization.\n", getName());
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    return Plinth::PE_NO_ERROR;
}

void Game::shutdown()
{
    freeClusters();
}

}  // namespace assets
