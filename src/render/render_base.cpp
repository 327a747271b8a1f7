/*
 * Implements the layer base declared in render_base.h and the frame stepping of SpriteAnimation.
 * RenderBase::initialize builds one layer in its cluster: a material from the effect, a sprite
 * collection over the atlas texture, and a nearest-texel sampler; it then maps the collection,
 * lets the subclass place its sprites, and unmaps it. Each frame, render tests the camera,
 * viewport and sprites with TexelsOnPixelCentres and switches the collection's sampler only when
 * the answer changes. The placement helpers turn an atlas sub-texture's normalised rectangle into
 * a sprite's pixel size, centre and texture rectangle.
 */
#include "src/render/render_base.h"

#include <cmath>

#include "Camera/PlinthCamera.h"
#include "Geometry/PlinthRenderMeshInstance.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthRenderer.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthTexture2D.h"
#include "sprite/PlinthSpriteAtlas.h"
#include "sprite/PlinthSpriteCollection.h"

namespace render
{

namespace
{

using Plinth::PResult;
using Plinth::PRINT_TRACE;
using Plinth::PSprite::PSpriteCollection;
using Plinth::PSprite::PTextureAtlasInfo;

constexpr const char* kReportUnit = "src\\render\\render_base";

// Sampler values.
constexpr uint32_t kFilterNearest = 0;
constexpr uint32_t kWrapClampToEdge = 2;

// How far from a whole number a texel or world position may lie and still
// count as whole: the atlas rectangles are fractions of the atlas.
constexpr double kWholeTolerance = 1.0 / 1024.0;
// The same for the pixel the view puts the world's origin on: the camera's
// matrix holds the offset as a float of up to 64 in clip units, which rounds
// it by up to 1/512 of a pixel within kTexelExactRange.
constexpr double kViewTolerance = 1.0 / 256.0;

// Example: 3.0009 counts as whole because it is within 1/1024 (about 0.00098) of 3; 3.0015 does
// not.
bool IsWhole(double value, double tolerance = kWholeTolerance)
{
    return std::fabs(value - std::round(value)) <= tolerance;
}

// The edges of a sprite of that centre and size along one axis: both whole
// (the texture's origin is tied to the low edge in x and the high edge in y)
// and within reach of exact sampling.
bool EdgesWhole(float centre, float size)
{
    // fabs lets a negative size give the same edges as its positive one. Example: centre 50 and
    // size 100 give edges 0 and 100, both whole; centre 50.5 gives 0.5 and 100.5, so the test
    // fails.
    const double low = double(centre) - 0.5 * double(std::fabs(size));
    const double high = double(centre) + 0.5 * double(std::fabs(size));
    return IsWhole(low) && IsWhole(high) && std::fabs(low) <= kTexelExactRange &&
           std::fabs(high) <= kTexelExactRange;
}

// A texture rectangle along one axis: its corner on a whole texel and its
// size in texels the sprite's size, mirrored or not.
bool RectangleFits(float origin, float size, float spriteSize, uint32_t texels)
{
    // Rectangles are normalised to the atlas, so they are scaled to texels first; fabs accepts
    // mirrored (negative) sizes. Example: origin 0.25 on 1024 texels is texel 256, and size
    // -0.0625 gives extent -64, which matches a 64-pixel sprite.
    const double extent = double(size) * double(texels);
    return IsWhole(double(origin) * double(texels)) &&
           std::fabs(std::fabs(extent) - double(spriteSize)) <= kWholeTolerance;
}

// Texture origin and size of a rectangle, mirrored as asked.
PResult ShowRectangle(PSpriteCollection* collection, uint32_t sprite, const float rectangle[4],
                      bool flipX, bool flipY)
{
    // A mirrored axis starts at the rectangle's far edge and runs back with a negative size.
    // Example: origin 0.25 and width 0.0625 with flipX give u 0.3125 and size -0.0625.
    const float u = flipX ? rectangle[0] + rectangle[2] : rectangle[0];
    const float v = flipY ? rectangle[1] + rectangle[3] : rectangle[1];
    PResult result = collection->setSpriteTextureOriginNormalized(sprite, u, v);
    if (result == Plinth::PE_NO_ERROR)
    {
        // The size is set only after the origin succeeded, so the first failure is the one
        // returned.
        result = collection->setSpriteTextureSizeNormalized(
            sprite, flipX ? -rectangle[2] : rectangle[2], flipY ? -rectangle[3] : rectangle[3]);
    }
    return result;
}

}  // namespace

PResult GetSubTexture(const PTextureAtlasInfo* atlas, int32_t spriteId, float rectangle[4])
{
    // A null atlas counts as zero sub-textures, so every id fails the range test and is reported
    // instead of dereferenced.
    const uint32_t count = atlas != nullptr ? atlas->m_subTextures.getCount() : 0;
    // The sign test comes before the unsigned cast, so kNoSprite (-1) is rejected instead of
    // wrapping to a huge index.
    if (spriteId < 0 || uint32_t(spriteId) >= count)
    {
        PLINTH_REPORT_ERROR(kReportUnit, "render::GetSubTexture",
                            "Sprite id %d lies outside an atlas of %u sub-textures.", spriteId,
                            count);
        return Plinth::PE_OUT_OF_RANGE;
    }
    const Plinth::PSprite::PSubTextureInfo& picture = atlas->m_subTextures[uint32_t(spriteId)];
    rectangle[0] = picture.m_uOrigin;
    rectangle[1] = picture.m_vOrigin;
    rectangle[2] = picture.m_textureSizeX;
    rectangle[3] = picture.m_textureSizeY;
    return Plinth::PE_NO_ERROR;
}

bool TexelsOnPixelCentres(const float viewProjection[4][4], int32_t width, int32_t height,
                          const Plinth::PSprite::PSpriteAttributes* sprites, uint32_t count,
                          uint32_t atlasWidth, uint32_t atlasHeight)
{
    // The matrix is [column][row]; m[1][0] and m[0][1] are rotation or shear, and m[0][3], m[1][3]
    // and m[3][3] carry perspective. A zero viewport or atlas size also rules the test out.
    const float(*m)[4] = viewProjection;
    // No rotation, shear or perspective in the picture's plane (z is 0).
    if (m[1][0] != 0.0f || m[0][1] != 0.0f || m[0][3] != 0.0f || m[1][3] != 0.0f ||
        m[3][3] != 1.0f || width <= 0 || height <= 0 || atlasWidth == 0 || atlasHeight == 0)
    {
        return false;
    }
    // One unit a pixel (to the float's own rounding), y up as in GL's
    // window, whole units on whole pixels.
    const double halfWidth = 0.5 * double(width);
    const double halfHeight = 0.5 * double(height);
    // Clip space spans 2 over width pixels, so one unit per pixel needs m[0][0] = 2 / width (1280
    // wide: 0.0015625 × 640 = 1). A positive m[1][1] keeps y up. (m[3][0] + 1) × halfWidth is the
    // pixel the world's x = 0 lands on, which must be whole.
    if (std::fabs(double(m[0][0]) * halfWidth - 1.0) > 1e-7 ||
        std::fabs(double(m[1][1]) * halfHeight - 1.0) > 1e-7 ||
        !IsWhole((double(m[3][0]) + 1.0) * halfWidth, kViewTolerance) ||
        !IsWhole((double(m[3][1]) + 1.0) * halfHeight, kViewTolerance))
    {
        return false;
    }
    // One failing sprite sends the whole layer through linear filtering, since the collection
    // draws in a single call.
    for (uint32_t i = 0; i < count; ++i)
    {
        const Plinth::PSprite::PSpriteAttributes& sprite = sprites[i];
        // sin 0 and cos 1 is the unrotated state that placeSpriteFrame sets.
        if (sprite.m_sinPhi != 0.0f || sprite.m_cosPhi != 1.0f ||
            !EdgesWhole(sprite.m_posX, sprite.m_spriteSizeX) ||
            !EdgesWhole(sprite.m_posY, sprite.m_spriteSizeY) ||
            !RectangleFits(sprite.m_uOrigin, sprite.m_textureSizeX, sprite.m_spriteSizeX,
                           atlasWidth) ||
            !RectangleFits(sprite.m_vOrigin, sprite.m_textureSizeY, sprite.m_spriteSizeY,
                           atlasHeight))
        {
            return false;
        }
    }
    return true;
}

PResult RenderBase::initialize(Plinth::PGeometry::PMesh* quadMesh,
                               Plinth::PRendering::PEffectVariant* effect, PTextureAtlasInfo* atlas,
                               uint32_t capacity, Plinth::PCluster* cluster)
{
    // The atlas is kept even when a later step fails; a failure leaves earlier objects in the
    // cluster, where shutdown deletes them.
    m_atlas = atlas;
    Plinth::Print(PRINT_TRACE, "RenderBase: creating material\n");
    // A null effect is reported as the same failure as a material that could not be made.
    Plinth::PRendering::PMaterial* material =
        effect != nullptr ? effect->createMaterial(cluster) : nullptr;
    if (material == nullptr)
    {
        PLINTH_REPORT_ERROR(kReportUnit, "RenderBase::initialize",
                            "RenderBase: failed to create material.\n");
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    Plinth::Print(PRINT_TRACE, "RenderBase: allocating sprite collection\n");
    Plinth::PBase* created = cluster->create(1, PSpriteCollection::GetClassDescriptor());
    m_collection = created != nullptr ? Plinth::PFromBase<PSpriteCollection>(created) : nullptr;
    if (m_collection == nullptr)
    {
        PLINTH_REPORT_ERROR(kReportUnit, "RenderBase::initialize",
                            "RenderBase: failed to allocate sprite collection.\n");
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    Plinth::Print(PRINT_TRACE, "RenderBase: initializing sprite collection\n");
    // A null atlas gives the collection no texture; render then skips the sampler test.
    PResult result =
        m_collection->initialize(cluster, capacity, material,
                                 atlas != nullptr ? atlas->m_texture : nullptr, quadMesh, false);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    Plinth::PBase* sampler =
        cluster->create(1, Plinth::PRendering::PSamplerState::GetClassDescriptor());
    m_pointSampler = sampler != nullptr
                         ? Plinth::PFromBase<Plinth::PRendering::PSamplerState>(sampler)
                         : nullptr;
    // The new collection starts on its own sampler, so render switches to the point sampler the
    // first time the test holds.
    m_pointSampling = false;
    if (m_pointSampler == nullptr)
    {
        PLINTH_REPORT_ERROR(kReportUnit, "RenderBase::initialize",
                            "RenderBase: failed to allocate the nearest-texel sampler.\n");
        return Plinth::PE_RESOURCE_UNAVAILABLE;
    }
    (void)m_pointSampler->setMinFilter(kFilterNearest);
    (void)m_pointSampler->setMagFilter(kFilterNearest);
    (void)m_pointSampler->setWrapS(kWrapClampToEdge);
    (void)m_pointSampler->setWrapT(kWrapClampToEdge);
    (void)m_pointSampler->setWrapR(kWrapClampToEdge);
    // Only bind's result is checked; the filter and wrap setters' results are ignored.
    result = m_pointSampler->bind();
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    Plinth::Print(PRINT_TRACE, "Background: mapping sprite collection\n");
    // The subclass writes sprite attributes in initializeSprites, which needs the collection
    // mapped.
    result = m_collection->map();
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    Plinth::Print(PRINT_TRACE, "Background: initializing sprites\n");
    result = initializeSprites();
    // Unmapping runs even after initializeSprites fails, so the collection is not left mapped; the
    // sprites' error wins over the unmap's.
    Plinth::Print(PRINT_TRACE, "Background: unmapping sprite collection.\n");
    const PResult unmapped = m_collection->unmap();
    return result != Plinth::PE_NO_ERROR ? result : unmapped;
}

PResult RenderBase::render(Plinth::PRendering::PRenderer& renderer)
{
    // An empty layer returns success without recording a draw.
    if (m_collection == nullptr || m_collection->m_quadMeshInstance == nullptr ||
        m_collection->getCurrentSpriteCount() == 0)
    {
        return Plinth::PE_NO_ERROR;
    }
    const Plinth::PRendering::PTexture2D* atlas = m_collection->m_textureAtlas;
    bool point = false;
    // Without permission, a camera, an atlas or a sampler, point stays false and the layer draws
    // with linear filtering.
    if (const Plinth::PCamera* camera = renderer.m_currentCamera;
        m_pointSamplingAllowed && camera != nullptr && atlas != nullptr &&
        m_pointSampler != nullptr)
    {
        float viewProjection[4][4];
        // getElem(column, row) fills the [column][row] layout that TexelsOnPixelCentres indexes.
        for (int column = 0; column < 4; ++column)
        {
            for (int row = 0; row < 4; ++row)
            {
                viewProjection[column][row] = camera->m_viewProjectionMatrix.getElem(column, row);
            }
        }
        // viewport[2] and [3] are passed as the viewport's width and height in pixels.
        point = TexelsOnPixelCentres(viewProjection, renderer.m_viewport[2], renderer.m_viewport[3],
                                     m_collection->m_spriteStorage.getElements(),
                                     m_collection->getCurrentSpriteCount(), atlas->m_width,
                                     atlas->m_height);
    }
    // The sampler is switched only on a change. m_pointSampling is updated only after success, so
    // a failed switch is tried again next frame.
    if (point != m_pointSampling)
    {
        const PResult result = m_collection->drawThroughSampler(point ? m_pointSampler : nullptr);
        if (result != Plinth::PE_NO_ERROR)
        {
            return result;
        }
        m_pointSampling = point;
    }
    return Plinth::PRendering::RenderMeshInstance(renderer, m_collection->m_quadMeshInstance,
                                                  &m_collection->m_quadMaterialSet, nullptr, 0);
}

PResult RenderBase::addSprite(int32_t spriteId, float x, float y, uint32_t* index)
{
    // When placement fails, the sprite stays in the collection and its index is already in *index.
    const PResult result = m_collection->addSprite(index);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    return placeSpriteFrame(*index, spriteId, x, y, m_atlas, m_collection);
}

PResult RenderBase::placeSpriteFrame(uint32_t sprite, int32_t spriteId, float x, float y,
                                     const PTextureAtlasInfo* atlas, PSpriteCollection* collection)
{
    float rectangle[4];
    PResult result = GetSubTexture(atlas, spriteId, rectangle);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    // atlas is non-null here because GetSubTexture rejected a null one.
    const Plinth::PRendering::PTexture2D* texture = atlas->m_texture;
    // Example: a rectangle width of 0.0625 on a 1024-texel atlas gives a 64-pixel sprite. Without
    // a texture the size is zero.
    const float width = texture != nullptr ? rectangle[2] * float(texture->m_width) : 0.0f;
    const float height = texture != nullptr ? rectangle[3] * float(texture->m_height) : 0.0f;
    result = collection->setSpriteSize(sprite, width, height);
    if (result == Plinth::PE_NO_ERROR)
    {
        // Example: top-left (100, 200) and size 64 × 32 give centre (132, -216).
        result = collection->setPosition(sprite, x + width / 2, -(y + height / 2));
    }
    if (result == Plinth::PE_NO_ERROR)
    {
        result = collection->setRotation(sprite, 0.0f);
    }
    if (result == Plinth::PE_NO_ERROR)
    {
        result = ShowRectangle(collection, sprite, rectangle, false, false);
    }
    return result;
}

// Size and position stay as they are; only the texture rectangle changes, so frames should match
// the first frame's size.
PResult RenderBase::setSpriteFrame(uint32_t sprite, int32_t spriteId, bool flipX, bool flipY)
{
    float rectangle[4];
    const PResult result = GetSubTexture(m_atlas, spriteId, rectangle);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    return ShowRectangle(m_collection, sprite, rectangle, flipX, flipY);
}

PResult SpriteAnimation::start(float x, float y, Plinth::PSprite::PSpriteAnimationInfo* info,
                               PSpriteCollection* collection)
{
    // Resetting time and frame makes a restart begin at the first frame.
    time = 0.0f;
    frame = 0;
    animation = info;
    uint32_t index = 0;
    PResult result = collection->addSprite(&index);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    // The index is stored before placement, so it is kept even when placement fails.
    sprite = int32_t(index);
    // The asset sets accept only animations with frames inside their atlas.
    return RenderBase::placeSpriteFrame(index, int32_t(info->m_subTextureIDs[0]), x, y,
                                        info->m_textureAtlasInfo, collection);
}

PResult SpriteAnimation::update(float dt, PSpriteCollection* collection)
{
    const uint32_t count = animation->getSubTextureCount();
    time += dt;
    // Example: time 0 and dt 0.2 step twice (to 0.12, then 0.04), so frame moves two ahead and
    // 0.04 carries to the next call.
    while (time >= kFrameTime)
    {
        time -= kFrameTime;
        frame = (frame + 1) % count;
    }
    // The sprite keeps the size and position that start gave it from the first frame.
    float rectangle[4];
    const PResult result = GetSubTexture(animation->m_textureAtlasInfo,
                                         int32_t(animation->m_subTextureIDs[frame]), rectangle);
    if (result != Plinth::PE_NO_ERROR)
    {
        return result;
    }
    return ShowRectangle(collection, uint32_t(sprite), rectangle, false, false);
}

}  // namespace render
