/*
 * Builds and draws the loading screen's single sprite from the loading assets. initialize checks
 * the atlas and effect, makes a material and a sprite collection inside this cluster, then maps
 * the collection, sets one sprite's rotation, size, position and texture rectangle, and unmaps it.
 * render draws the collection's quad mesh instance. shutdown deletes every object the cluster
 * made, so render does nothing before initialize has made the collection and again after shutdown.
 */
#include "src/game/game_loading.h"

#include <glog/logging.h>

#include "Geometry/PlinthRenderMeshInstance.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthTexture2D.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "sprite/PlinthSpriteCollection.h"
#include "src/assets/assets_sets.h"

namespace game
{

namespace
{

constexpr const char* kUnit = "src\\game\\game_loading";
constexpr const char* kInitialize = "GameLoading::initialize";

// Traces one initialization step twice: to the glog INFO log and to the engine's trace print, each
// prefixed with the method name.
void step(const char* what)
{
    LOG(INFO) << kInitialize << ": " << what;
    Plinth::Print(Plinth::PRINT_TRACE, "%s: %s\n", kInitialize, what);
}

}  // namespace

Plinth::PResult GameLoading::initialize(const assets::Loading& assets)
{
    using namespace Plinth;
    LOG(INFO) << "Initializing application loading state.";
    atlas = assets.atlas;
    // Checked before anything is made. Sub-texture 0 is read below, which is why an atlas with no
    // sub-textures is refused.
    if (atlas == nullptr || atlas->m_texture == nullptr || atlas->m_subTextures.getCount() == 0 ||
        assets.spriteEffect == nullptr)
    {
        // The loading assets validate their atlas; a set without one never
        // reaches here, but a picture from nothing is refused all the same.
        PLINTH_REPORT_ERROR(kUnit, kInitialize, "the loading atlas has no texture or sub-texture.");
        return PE_RESOURCE_UNAVAILABLE;
    }

    step("creating material");
    // Made in this cluster, so shutdown's deleteAll frees it with everything else.
    PRendering::PMaterial* material = assets.spriteEffect->createMaterial(this);
    if (material == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitialize, "failed to create material.\n");
        return PE_RESOURCE_UNAVAILABLE;
    }

    step("allocating sprite collection");
    sprites = PFromBase<PSprite::PSpriteCollection>(
        create(1, PSprite::PSpriteCollection::GetClassDescriptor()));
    if (sprites == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kInitialize, "failed to allocate the sprite collection.");
        return PE_RESOURCE_UNAVAILABLE;
    }

    step("initializing sprite collection");
    // map runs only after initialize succeeded. A failure of either returns at once, before any
    // sprite is added and without unmap.
    PResult result =
        sprites->initialize(this, 1, material, atlas->m_texture, assets.quadMesh, false);
    if (result == PE_NO_ERROR)
    {
        result = sprites->map();
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }

    // Sub-texture 0 at its own size in pixels, centred in the picture under
    // the loading camera; its texture rectangle is pulled in by 0.002 so that
    // no neighbouring texel bleeds into the edges.
    const PSprite::PSubTextureInfo& picture = atlas->m_subTextures[0];
    // Normalized size times the texture's pixel size: a sub-texture of 0.25 of a 2048-wide texture
    // is 512 pixels wide.
    const float width = picture.m_textureSizeX * float(atlas->m_texture->m_width);
    const float height = picture.m_textureSizeY * float(atlas->m_texture->m_height);
    uint32_t sprite = 0;
    result = sprites->addSprite(&sprite);
    if (result == PE_NO_ERROR)
    {
        result = sprites->setRotation(sprite, 0.0f);
    }
    if (result == PE_NO_ERROR)
    {
        result = sprites->setSpriteSize(sprite, width, height);
    }
    if (result == PE_NO_ERROR)
    {
        // Half of 1920 and of 1080, with y negated.
        result = sprites->setPosition(sprite, 960.0f, -540.0f);
    }
    if (result == PE_NO_ERROR)
    {
        result = sprites->setSpriteTextureSizeNormalized(sprite, picture.m_textureSizeX - 0.002f,
                                                         picture.m_textureSizeY - 0.002f);
    }
    // Unmapped even when a setter failed, so a mapped collection is not left behind. A setter's
    // failure takes precedence over unmap's result.
    const PResult unmapped = sprites->unmap();
    return result != PE_NO_ERROR ? result : unmapped;
}

Plinth::PResult GameLoading::render(Plinth::PRendering::PRenderer& renderer)
{
    if (sprites == nullptr || sprites->m_quadMeshInstance == nullptr)
    {
        return Plinth::PE_NO_ERROR;
    }
    return Plinth::PRendering::RenderMeshInstance(renderer, sprites->m_quadMeshInstance,
                                                  &sprites->m_quadMaterialSet, nullptr, 0);
}

void GameLoading::shutdown()
{
    LOG(INFO) << "Freeing loading state cluster.";
    deleteAll();
    // Nulled because deleteAll freed the collection. The atlas belongs to the assets, not to the
    // cluster, and is only forgotten.
    sprites = nullptr;
    atlas = nullptr;
}

}  // namespace game
