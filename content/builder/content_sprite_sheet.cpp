/*
 * Turns a SpriteSheet into a sprite cluster file. SpriteSheet gathers pictures, whose index is
 * their sub-texture id, and animations over those ids. PackSheet places the pictures in rows on
 * one atlas image. BuildSpriteCluster packs the sheet and picks class layouts: the running
 * program's class descriptors at its own pointer width, or the hand-built layouts of
 * NewFileOfWidth otherwise. It then fills three instance lists in order (texture, atlas,
 * animations), and later lists point back at earlier ones by list index. MemberOffset finds byte
 * offsets by walking a class and its parents by name.
 */
#include "content/builder/content_sprite_sheet.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ObjectModel/PlinthClassDataMember.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "Serialization/Internal/PlinthFixupTables.h"
#include "content/assetfile/RuntimeLayout.h"
#include "rendering/PlinthTexture2D.h"
#include "sprite/PlinthSpriteAtlas.h"

namespace content
{

using namespace PlinthAssetFile;
using Plinth::PRendering::PTexture2D;
using Plinth::PSprite::PSpriteAnimationInfo;
using Plinth::PSprite::PSubTextureInfo;
using Plinth::PSprite::PTextureAtlasInfo;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

// Pixels left free after each picture in a row and below each row, so neighbouring pictures never
// touch.
constexpr uint32_t kGap = 2;

// The byte offset of a named member in a class of the file, its parents'
// members included.
uint32_t MemberOffset(const ClusterFile& file, const std::string& className,
                      const std::string& member)
{
    // Tries the class first, then each parent by name; the walk ends at a class with an empty
    // parent or when findClass yields null. The most derived class declaring the member wins.
    for (const ClassLayout* layout = file.findClass(className); layout != nullptr;
         layout = layout->parent.empty() ? nullptr : file.findClass(layout->parent))
    {
        if (const MemberLayout* found = layout->findMember(member))
        {
            return found->offset;
        }
    }
    // Also reached when className itself is not in the file.
    throw std::invalid_argument("no member " + member + " in " + className);
}

// The classes of a sprite cluster as a writer of the given pointer width lays
// them out: the members the game reads, parents before subclasses.
ClusterFile NewFileOfWidth(uint32_t width)
{
    using Plinth::PMEMBER_FLAG_MARK_10;
    using Plinth::PMEMBER_FLAG_POINTER;
    ClusterFile file;
    AddStandardHeaderClasses(file);
    // Every layout below derives from this PBase, which AddStandardHeaderClasses has just added.
    const ClassLayout base = *file.findClass("PBase");
    // A string is its pointer-width character buffer, so its size follows the writer's pointer
    // width.
    const ClassLayout string = LayoutBuilder("PString", width, &base)
                                   .field("m_buffer", "PChar", width, width, PMEMBER_FLAG_MARK_10)
                                   .build();
    // Both array classes share one shape: a 32-bit count, then a pointer-width pointer to the
    // elements.
    auto array = [&](const std::string& name, const std::string& element)
    {
        return LayoutBuilder(name, width, &base)
            .scalar("m_count", "PUInt32")
            .field("m_els", element, width, width)
            .build();
    };
    const ClassLayout common =
        LayoutBuilder("PTextureCommonBase", width, &base)
            .virtualTable()
            .field("m_format", "PTextureFormatBase", width, width, PMEMBER_FLAG_POINTER)
            .scalar("m_memoryType", "PUInt8")
            .scalar("m_mipmapCount", "PUInt32")
            .scalar("m_maxMipLevel", "PUInt32")
            .scalar("m_textureFlags", "PInt32")
            .build();
    const ClassLayout texture2DBase = LayoutBuilder("PTexture2DBase", width, &common)
                                          .scalar("m_width", "PUInt32")
                                          .scalar("m_height", "PUInt32")
                                          .build();
    // Adds no members; it exists so the chain PTexture2D, PTexture2DGL, PTexture2DBase,
    // PTextureCommonBase resolves by name when members such as m_width are looked up.
    const ClassLayout texture2DGL = LayoutBuilder("PTexture2DGL", width, &texture2DBase).build();
    const ClassLayout texture2D = LayoutBuilder("PTexture2D", width, &texture2DGL).build();
    // The name comes first, then four floats read as fractions of the texture: origin u, origin v,
    // width, height.
    const ClassLayout picture = LayoutBuilder("PSubTextureInfo", width, &base)
                                    .embedded("m_name", string)
                                    .scalar("m_uOrigin", "float")
                                    .scalar("m_vOrigin", "float")
                                    .scalar("m_textureSizeX", "float")
                                    .scalar("m_textureSizeY", "float")
                                    .build();
    const ClassLayout pictures = array("PArray<PSubTextureInfo>", "PSubTextureInfo");
    const ClassLayout ids = array("PArray<PUInt32>", "PUInt32");
    const ClassLayout atlas = LayoutBuilder("PTextureAtlasInfo", width, &base)
                                  .pointer("m_texture", "PTexture2D")
                                  .embedded("m_subTextures", pictures)
                                  .build();
    const ClassLayout animation = LayoutBuilder("PSpriteAnimationInfo", width, &base)
                                      .embedded("m_name", string)
                                      .pointer("m_textureAtlasInfo", "PTextureAtlasInfo")
                                      .embedded("m_subTextureIDs", ids)
                                      .build();
    // Pushed parents before subclasses, after the header classes already in the file.
    for (const ClassLayout& layout : {string, common, texture2DBase, texture2DGL, texture2D,
                                      picture, pictures, ids, atlas, animation})
    {
        file.classes.push_back(layout);
    }
    return file;
}

}  // namespace

uint32_t SpriteSheet::addPicture(Image picture)
{
    pictures.push_back(std::move(picture));
    // The index before the push, so the third picture added gets id 2.
    return uint32_t(pictures.size() - 1);
}

uint32_t SpriteSheet::addNamedPicture(const std::string& name, Image picture)
{
    const uint32_t id = addPicture(std::move(picture));
    // A named sprite is a one-frame animation.
    animations.push_back({name, {id}});
    return id;
}

void SpriteSheet::addAnimation(const std::string& name, std::vector<Image> frames)
{
    SheetAnimation animation{name, {}};
    // Frames get consecutive ids in the given order; ids of earlier pictures are unchanged.
    for (Image& frame : frames)
    {
        animation.frames.push_back(addPicture(std::move(frame)));
    }
    animations.push_back(std::move(animation));
}

// For example, with a 1024-wide atlas and pictures of 600x100 and 500x50: the first goes at (0,0)
// and x becomes 602; 602 + 500 > 1024, so the row wraps to y = 100 + 2 = 102. The height is then
// (102 + 50 + 3) / 4 * 4 = 152.
PackedSheet PackSheet(const SpriteSheet& sheet)
{
    PackedSheet packed;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t rowHeight = 0;
    for (const Image& picture : sheet.pictures)
    {
        // Such a picture fits no row; a picture exactly as wide as the atlas is accepted.
        if (picture.width() > sheet.atlasWidth)
        {
            throw std::invalid_argument("a picture is wider than its atlas");
        }
        // The gap is added after a picture, so a picture that ends exactly at the atlas edge still
        // fits its row.
        if (x + picture.width() > sheet.atlasWidth)
        {
            x = 0;
            y += rowHeight + kGap;
            rowHeight = 0;
        }
        packed.rects.push_back({x, y, picture.width(), picture.height()});
        x += picture.width() + kGap;
        rowHeight = std::max(rowHeight, picture.height());
    }
    // The last row adds no trailing gap.
    const uint32_t height = (y + rowHeight + 3) / 4 * 4;
    // With no pictures the height is 0, so the atlas is still 4 pixels high.
    packed.atlas = Image(sheet.atlasWidth, std::max(height, 4u));
    // rects[i] belongs to pictures[i], which keeps picture index, rect and sub-texture id aligned.
    for (size_t i = 0; i < sheet.pictures.size(); ++i)
    {
        packed.atlas.blit(sheet.pictures[i], packed.rects[i].x, packed.rects[i].y);
    }
    return packed;
}

ClusterFile BuildSpriteCluster(const SpriteSheet& sheet, ByteOrder order, uint32_t pointerWidth)
{
    const PackedSheet packed = PackSheet(sheet);
    // Only the running width can use live class descriptors; any other width needs layouts laid
    // out by name.
    ClusterFile file = pointerWidth == sizeof(void*)
                           ? NewFileOfRuntimeClasses({PTexture2D::GetClassDescriptor(),
                                                      PSubTextureInfo::GetClassDescriptor(),
                                                      PTextureAtlasInfo::GetClassDescriptor(),
                                                      PSpriteAnimationInfo::GetClassDescriptor()})
                           : NewFileOfWidth(pointerWidth);
    file.byteOrder = order;

    // The texture: one RGBA8 level, taken from the file rather than generated.
    const uint32_t textures = file.addList("PTexture2D", 1);
    // The format is named by text in this user fixup; the pointer fixup below ties texture 0's
    // m_format to it instead of to an object.
    file.userFixups.push_back({"PTextureFormatBase", false, NameData("RGBA8"), {}, {}});
    file.lists[textures].pointerFixups.push_back(
        {file.getMemberIndex("PTextureCommonBase", "m_format"), 0, 0, 0, 0, 0, 0});
    file.set(textures, 0, "m_textureFlags", int32_t(0));
    file.set(textures, 0, "m_width", packed.atlas.width());
    file.set(textures, 0, "m_height", packed.atlas.height());
    // The count of levels after the first.
    file.set(textures, 0, "m_mipmapCount", uint32_t(0));
    file.set(textures, 0, "m_maxMipLevel", uint32_t(0));
    // The one level's pixel bytes; being the only level, its size is also the largest buffer.
    file.imageData = packed.atlas.bytes();
    file.maxTextureBufferSize = uint32_t(file.imageData.size());

    // The atlas and its pictures, as fractions of the texture.
    const uint32_t atlases = file.addList("PTextureAtlasInfo", 1);
    // Object 0 of the atlas list points at object 0 of the texture list added above.
    file.lists[atlases].pointerFixups.push_back(
        {file.getMemberIndex("PTextureAtlasInfo", "m_texture"), 0, 0, textures, 0, 0,
         Format::kNoUserFixup});
    const ClassLayout& picture = *file.findClass("PSubTextureInfo");
    // Zero-filled, so everything but the four floats stays zero, including each picture's name
    // buffer.
    std::vector<uint8_t> elements(packed.rects.size() * picture.size, 0);
    // The four floats are written as one block from m_uOrigin on. For example, rect (0,102,500,50)
    // in a 1024x152 atlas gives u 0, v about 0.671, width about 0.488, height about 0.329.
    const uint32_t floatsAt = MemberOffset(file, "PSubTextureInfo", "m_uOrigin");
    const float width = float(packed.atlas.width());
    const float height = float(packed.atlas.height());
    for (size_t i = 0; i < packed.rects.size(); ++i)
    {
        const PackedRect& rect = packed.rects[i];
        const float rectangle[4] = {float(rect.x) / width, float(rect.y) / height,
                                    float(rect.width) / width, float(rect.height) / height};
        std::memcpy(&elements[i * picture.size + floatsAt], rectangle, sizeof(rectangle));
    }
    // An empty sheet gets neither an array nor a fixup, so m_subTextures stays as zeroed.
    if (!packed.rects.empty())
    {
        const uint32_t at = file.lists[atlases].appendArray(
            elements.data(), uint32_t(packed.rects.size()), picture.size, picture.alignment);
        // Swapped as 4-byte words: the pictures hold floats and null names.
        file.lists[atlases].arrays.back().elementSize = 4;
        file.lists[atlases].arrayFixups.push_back(
            {file.getMemberIndex("PTextureAtlasInfo", "m_subTextures"), 0,
             uint32_t(packed.rects.size()), at});
    }

    // The animations: a name, the atlas and the frames.
    if (!sheet.animations.empty())
    {
        // Object i of this list is sheet.animations[i].
        const uint32_t animations =
            file.addList("PSpriteAnimationInfo", uint32_t(sheet.animations.size()));
        InstanceList& list = file.lists[animations];
        // The byte offset, inside an animation object, of its name's buffer pointer; the fixup
        // below uses this offset through OffsetForm rather than a member index.
        const uint32_t nameAt = MemberOffset(file, "PSpriteAnimationInfo", "m_name") +
                                MemberOffset(file, "PString", "m_buffer");
        // Records grouped by member, each group in object order.
        std::vector<Plinth::PSerialization::PBinary::PInternal::PArrayFixup> frameFixups;
        const uint32_t framesMember =
            file.getMemberIndex("PSpriteAnimationInfo", "m_subTextureIDs");
        const uint32_t atlasMember =
            file.getMemberIndex("PSpriteAnimationInfo", "m_textureAtlasInfo");
        for (uint32_t i = 0; i < sheet.animations.size(); ++i)
        {
            const SheetAnimation& animation = sheet.animations[i];
            const std::vector<uint8_t> text = NameData(animation.name);
            // Name bytes as 1-byte elements aligned to 2.
            const uint32_t textAt = list.appendArray(text.data(), uint32_t(text.size()), 1, 2);
            list.arrayFixups.push_back({OffsetForm(nameAt), i, uint32_t(text.size()), textAt});
            // Frame ids as 4-byte elements; the atlas picture ids they name are the sheet's
            // picture indices.
            const uint32_t framesAt =
                list.appendArray(animation.frames.data(), uint32_t(animation.frames.size()), 4, 4);
            frameFixups.push_back({framesMember, i, uint32_t(animation.frames.size()), framesAt});
            // Every animation points at the single atlas object.
            list.pointerFixups.push_back({atlasMember, i, 0, atlases, 0, 0, Format::kNoUserFixup});
        }
        // Appended only after all name fixups, so the records stay grouped by member; pushing them
        // inside the loop would interleave the groups.
        list.arrayFixups.insert(list.arrayFixups.end(), frameFixups.begin(), frameFixups.end());
    }
    return file;
}

}  // namespace content
