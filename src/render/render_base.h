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
class PSamplerState;
}  // namespace Plinth::PRendering

namespace Plinth::PSprite
{
class PSpriteCollection;
struct PSpriteAnimationInfo;
struct PSpriteAttributes;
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
    // layer place its first sprites. 0, PE_RESOURCE_UNAVAILABLE without a material, or the
    // collection's failure.
    Plinth::PResult initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* effect,
                               Plinth::PSprite::PTextureAtlasInfo* atlas, uint32_t capacity,
                               Plinth::PCluster* cluster);

    // Records the collection's draw when it holds a sprite, through the
    // nearest-texel sampler when TexelsOnPixelCentres holds for the
    // renderer's camera and viewport, else through the collection's linear
    // one. 0 or the renderer's failure.
    virtual Plinth::PResult render(Plinth::PRendering::PRenderer& renderer);
    Plinth::PResult draw(Plinth::PRendering::PRenderer& renderer) { return render(renderer); }

    // A new sprite showing sub-texture spriteId of this layer's atlas with its
    // top-left corner at (x, y); its index in *index.
    Plinth::PResult addSprite(int32_t spriteId, float x, float y, uint32_t* index);
    // Gives a sprite the size of sub-texture spriteId of atlas, its
    // top-left corner at (x, y), no rotation, and the sub-texture's
    // rectangle. PE_OUT_OF_RANGE (reported) for an id outside the atlas.
    static Plinth::PResult placeSpriteFrame(uint32_t sprite, int32_t spriteId, float x, float y,
                                            const Plinth::PSprite::PTextureAtlasInfo* atlas,
                                            Plinth::PSprite::PSpriteCollection* collection);
    // Shows sub-texture spriteId of this layer's atlas, mirrored as asked
    // (a mirrored rectangle starts at the far edge with a negative size).
    Plinth::PResult setSpriteFrame(uint32_t sprite, int32_t spriteId, bool flipX, bool flipY);

    // Whether render may choose the nearest-texel sampler (it may unless
    // told otherwise), and whether the last recorded draw went through it.
    void allowPointSampling(bool allowed) { m_pointSamplingAllowed = allowed; }
    bool drewThroughPointSampler() const { return m_pointSampling; }

    Plinth::PSprite::PTextureAtlasInfo* getAtlas() const { return m_atlas; }
    Plinth::PSprite::PSpriteCollection* getCollection() const { return m_collection; }

protected:
    // Places the layer's first sprites, while the collection is mapped.
    virtual Plinth::PResult initializeSprites() = 0;

    Plinth::PSprite::PTextureAtlasInfo* m_atlas = nullptr;
    Plinth::PSprite::PSpriteCollection* m_collection = nullptr;

private:
    // Nearest texel, clamped to the edge; made in the layer's cluster.
    Plinth::PRendering::PSamplerState* m_pointSampler = nullptr;
    // Whether the collection's material samples through m_pointSampler.
    bool m_pointSampling = false;
    bool m_pointSamplingAllowed = true;
};

// Sprite coordinates within this distance of the world's origin (in world
// units, edges included) keep the software renderer's sampling positions
// close enough to texel centres that its linear filter returns the centre
// texel alone; farther out, rounding in the transform can leave a weight of
// 1/256 on a neighbour.
constexpr float kTexelExactRange = 32768.0f;

// Whether every pixel of the sprites falls on the centre of one texel, so
// that the nearest texel is the whole of what the linear filter returns (the
// same picture, at one texel fetch a pixel in place of four): the
// view-projection maps world units one to one onto the pixels of a viewport
// of width x height, unrotated, with whole units on whole pixels, and each
// sprite is unrotated, as large as its texture rectangle on an atlas of
// atlasWidth x atlasHeight texels (mirrored or not), with whole-texel
// rectangle corners and whole-unit edges within kTexelExactRange.
// viewProjection is indexed [column][row].
bool TexelsOnPixelCentres(const float viewProjection[4][4], int32_t width, int32_t height,
                          const Plinth::PSprite::PSpriteAttributes* sprites, uint32_t count,
                          uint32_t atlasWidth, uint32_t atlasHeight);

// The rectangle of a sub-texture: PE_OUT_OF_RANGE (reported) for a null atlas or an id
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
