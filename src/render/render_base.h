// RenderBase: one layer of the world's drawing (or the radar): a batch of
// sprites (PSpriteCollection) over one atlas, drawn in one instanced draw.
// SpriteAnimation: a sprite of a layer stepping through an animation's frames
// at 12.5 frames per second. Positions are world pixels; a sprite given by its
// top-left corner (x, y), y pointing down from the world's top, is centred at
// (x + w/2, -(y + h/2)), because the cameras' y axis points up. Main thread
// only; the layer's objects live in the cluster it is initialised with.
#pragma once

#include <cstdint>

#include "PlinthResult.h"

namespace Plinth
{
class PCluster;
}

namespace Plinth::PGeometry
{
class PMesh;
}

namespace Plinth::PRendering
{
class PEffectVariant;
class PRenderer;
}  // namespace Plinth::PRendering

namespace Plinth::PSprite
{
class PSpriteCollection;
struct PSpriteAnimationInfo;
struct PTextureAtlasInfo;
}  // namespace Plinth::PSprite

namespace render
{

// A sprite index of a layer: -1 means no sprite.
constexpr int32_t kNoSprite = -1;

class RenderBase
{
public:
    RenderBase() = default;
    RenderBase(const RenderBase&) = delete;
    RenderBase& operator=(const RenderBase&) = delete;
    virtual ~RenderBase() = default;

    // Makes the material and the sprite collection in cluster and lets the
    // layer place its first sprites. 0, 14 without a material, or the
    // collection's failure.
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* effect,
                               Plinth::PSprite::PTextureAtlasInfo* atlas, uint32_t capacity,
                               Plinth::PCluster* cluster);

    // Records the collection's draw when it holds a sprite. 0 or the
    // renderer's failure.
    virtual Plinth::PResult render(Plinth::PRendering::PRenderer& renderer);
    Plinth::PResult draw(Plinth::PRendering::PRenderer& renderer) { return render(renderer); }

    // A new sprite showing sub-texture spriteId of this layer's atlas with its
    // top-left corner at (x, y); its index in *index.
    Plinth::PResult addSprite(int32_t spriteId, float x, float y, uint32_t* index);
    // Gives a sprite the size of sub-texture spriteId of atlas, its
    // top-left corner at (x, y), no rotation, and the sub-texture's
    // rectangle. 3 (reported) for an id outside the atlas.
    static Plinth::PResult placeSpriteFrame(uint32_t sprite, int32_t spriteId, float x, float y,
                                            const Plinth::PSprite::PTextureAtlasInfo* atlas,
                                            Plinth::PSprite::PSpriteCollection* collection);
    // Shows sub-texture spriteId of this layer's atlas, mirrored as asked
    // (a mirrored rectangle starts at the far edge with a negative size).
    Plinth::PResult setSpriteFrame(uint32_t sprite, int32_t spriteId, bool flipX, bool flipY);

    Plinth::PSprite::PTextureAtlasInfo* getAtlas() const { return m_atlas; }
    Plinth::PSprite::PSpriteCollection* getCollection() const { return m_collection; }

protected:
    // Places the layer's first sprites, while the collection is mapped.
    virtual Plinth::PResult initializeSprites() = 0;

    Plinth::PSprite::PTextureAtlasInfo* m_atlas = nullptr;
    Plinth::PSprite::PSpriteCollection* m_collection = nullptr;
};

// The rectangle of a sub-texture: 3 (reported) for a null atlas or an id
// outside it.
Plinth::PResult GetSubTexture(const Plinth::PSprite::PTextureAtlasInfo* atlas, int32_t spriteId,
                              float rectangle[4]);

struct SpriteAnimation
{
    static constexpr float kFrameTime = 0.08f;

    // Adds the sprite with the animation's first frame (from the animation's
    // own atlas) at top-left (x, y).
    Plinth::PResult start(float x, float y, Plinth::PSprite::PSpriteAnimationInfo* info,
                          Plinth::PSprite::PSpriteCollection* collection);
    // Advances one frame per 0.08 s of dt (several for a long dt) and shows
    // the current frame.
    Plinth::PResult update(float dt, Plinth::PSprite::PSpriteCollection* collection);

    int32_t sprite = kNoSprite;
    Plinth::PSprite::PSpriteAnimationInfo* animation = nullptr;
    uint32_t frame = 0;
    float time = 0.0f;
};

}  // namespace render
