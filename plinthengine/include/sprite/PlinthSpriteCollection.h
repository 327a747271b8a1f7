// PSpriteCollection: a fixed-capacity batch of textured, rotated quads drawn
// as one instanced draw of the sprite module's unit quad. The collection keeps
// the master copy of every sprite record; map opens it for editing by stable
// sprite ids, unmap streams the live records (optionally sorted by depth)
// into the next vertex buffer of the instance ring and sets the instance
// count. Main thread only.
#pragma once

#include <cstdint>

#include "Geometry/PlinthMaterialSet.h"
#include "Geometry/PlinthMeshSegment.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "rendering/PlinthSamplerState.h"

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
class PMaterial;
class PMeshInstance;
class PTexture2D;
}  // namespace Plinth::PRendering

namespace Plinth::PSprite
{

// One sprite: the reflected record and, byte for byte, one element of the
// instance stream (three four-float attributes).
struct PSpriteAttributes : public PBase
{
    // Centre; y grows upwards.
    float m_posX = 0.0f;
    float m_posY = 0.0f;
    float m_sinPhi = 0.0f;
    float m_cosPhi = 1.0f;
    // The texture rectangle, normalized.
    float m_uOrigin = 0.0f;
    float m_vOrigin = 0.0f;
    float m_textureSizeX = 1.0f;
    float m_textureSizeY = 1.0f;
    // World units.
    float m_spriteSizeX = 100.0f;
    float m_spriteSizeY = 100.0f;
    // The depth sort's key.
    float m_depth = -10.0f;
    // Radians; m_sinPhi and m_cosPhi are its sine and cosine.
    float m_phi = 0.0f;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

static_assert(sizeof(PSpriteAttributes) == 48, "the instance stream's stride");

class PSpriteCollection : public PBase
{
public:
    PSpriteCollection() = default;
    PSpriteCollection(const PSpriteCollection& source) = default;
    PSpriteCollection& operator=(const PSpriteCollection& source) = default;
    ~PSpriteCollection() = default;

    // Sets up room for maxSpriteCount sprites, the instance data block, the
    // material, the sampler, the atlas and the quad mesh instance (created in
    // the cluster). The material's parameter buffer takes the sampler as
    // "LinearClampSampler" when it has that parameter, and the atlas with the
    // sampler as "TextureSampler". PE_OUT_OF_MEMORY without memory,
    // PE_UNKNOWN_ERROR without a material with "TextureSampler" or without
    // mesh instance, PE_RESOURCE_UNAVAILABLE when the GL sampler cannot be
    // made, PE_OUT_OF_RANGE when a parameter does not fit its buffer.
    PResult initialize(PCluster* cluster, uint32_t maxSpriteCount, PRendering::PMaterial* material,
                       PRendering::PTexture2D* texture, PGeometry::PMesh* quadMesh,
                       bool sortByDepth);
    // Opens the collection for editing; 0.
    PResult map();
    // Streams the live records into the next instance buffer (waiting while a
    // recorded draw still reads it) and closes the collection; 0 when not
    // mapped. A failure keeps the collection mapped.
    PResult unmap();
    bool isMapped() const { return m_sprites != nullptr; }

    // A sprite with the default record. PE_INVALID_ARGUMENT when full
    // (checked first) or not mapped.
    PResult addSprite(uint32_t* id);
    PResult removeSprite(uint32_t id);
    // Count 0 and the free ids 0, 1, 2 ... again; works mapped or not; 0.
    PResult removeAllSprites();
    bool isInCollection(uint32_t id) const;

    // The per-sprite operations fail with PE_UNKNOWN_ERROR while unmapped and
    // with PE_INVALID_ARGUMENT for an id that is not live.
    PResult getSpriteAttributes(uint32_t id, PSpriteAttributes** attributes);
    PResult setSpriteAttributes(uint32_t id, const PSpriteAttributes& attributes);
    PResult setPosition(uint32_t id, float x, float y);
    PResult setRotation(uint32_t id, float phi);
    PResult setSpriteSize(uint32_t id, float width, float height);
    PResult setDepth(uint32_t id, float depth);
    PResult setSpriteTextureOriginNormalized(uint32_t id, float u, float v);
    PResult setSpriteTextureSizeNormalized(uint32_t id, float width, float height);
    // Pixels of the atlas texture.
    PResult setSpriteTextureOrigin(uint32_t id, uint32_t u, uint32_t v);
    PResult setSpriteTextureSize(uint32_t id, uint32_t width, uint32_t height);

    uint32_t getMaxSpriteCount() const { return m_maxSpriteCount; }
    uint32_t getCurrentSpriteCount() const { return m_currentSpriteCount; }
    // The instance ring's length (below 2 gives 1); the ring restarts at
    // buffer 0.
    PResult setBufferCount(uint32_t count);

    // Samples the atlas through state from the next recorded draw on: the
    // sampler of "TextureSampler" and "LinearClampSampler" (when the material
    // has it). Null goes back to the collection's own sampler. PE_UNKNOWN_ERROR
    // without "TextureSampler", PE_OUT_OF_RANGE when a parameter does not fit
    // its buffer.
    PResult drawThroughSampler(PRendering::PSamplerState* state);

    // The script form of addSprite: the id, -1 on failure, -2 when the next
    // id would not fit a signed value.
    int32_t addSpriteForScript();

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PRendering::PMeshInstance* m_quadMeshInstance = nullptr;
    bool m_sortByDepth = false;
    PGeometry::PMaterialSet m_quadMaterialSet;
    uint32_t m_maxSpriteCount = 0;
    uint32_t m_currentSpriteCount = 0;
    // Its one vertex block carries the records; the quad instance's instance
    // segment.
    PGeometry::PMeshSegment m_instanceSegment;
    PRendering::PTexture2D* m_textureAtlas = nullptr;
    PRendering::PSamplerState m_samplerState;
    // The start of m_spriteStorage while mapped, else null.
    PSpriteAttributes* m_sprites = nullptr;
    PRendering::PMaterial* m_material = nullptr;
    // Head of the free-id list.
    uint32_t m_nextAvailableSpriteID = 0;
    // By id: the slot of a live id, the next free id of a free one.
    PArray<uint32_t, 4> m_indexMap;
    // By slot: the id in it, 0xFFFFFFFF past the live ones.
    PArray<uint32_t, 4> m_reverseIndexMap;
    // The master copy of the records, packed in slots 0 to count - 1.
    PArray<PSpriteAttributes, 4> m_spriteStorage;

private:
    PResult initializeInstanceData(uint32_t count);
    // The record of a live id, or null with the failure in *result.
    PSpriteAttributes* lookup(uint32_t id, PResult* result) const;
};

}  // namespace Plinth::PSprite
