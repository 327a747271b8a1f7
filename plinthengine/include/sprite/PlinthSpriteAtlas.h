// Sprite artwork: an atlas (PTextureAtlasInfo) is one texture holding named
// pictures (PSubTextureInfo); an animation (PSpriteAnimationInfo) is a named
// sequence of pictures of one atlas. A picture's rectangle has the units of a
// sprite record's texture fields and copies into one unchanged.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "PlinthString.h"

namespace Plinth::PRendering
{
class PTexture2D;
}

namespace Plinth::PSprite
{

struct PSubTextureInfo : public PBase
{
    PString m_name;
    // Normalized texture coordinates; the default covers the whole texture.
    float m_uOrigin = 0.0f;
    float m_vOrigin = 0.0f;
    float m_textureSizeX = 1.0f;
    float m_textureSizeY = 1.0f;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PTextureAtlasInfo : public PBase
{
    // Not owned.
    PRendering::PTexture2D* m_texture = nullptr;
    // An index into this array is a sub-texture id.
    PArray<PSubTextureInfo, 4> m_subTextures;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

struct PSpriteAnimationInfo : public PBase
{
    // Appends one frame (one new block per call); PE_OUT_OF_MEMORY (reported) without
    // memory, the frames as they were.
    PResult addSubTextureID(uint32_t id);
    // An owned copy of text; null gives an empty name. Without memory the
    // name stays.
    void setName(const char* text);
    uint32_t getSubTextureCount() const { return m_subTextureIDs.getCount(); }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PString m_name;
    // Not owned.
    PTextureAtlasInfo* m_textureAtlasInfo = nullptr;
    // Indices into the atlas's m_subTextures, in frame order.
    PArray<uint32_t, 4> m_subTextureIDs;
};

}  // namespace Plinth::PSprite
