/*
 * Builds in memory a cluster file that holds one texture atlas. It adds the standard header
 * classes, then lays out the string, picture, two array, atlas and animation classes for the given
 * pointer width on top of PBase. It then appends the pictures as one array to the atlas list. A
 * fixup lets the loader point the atlas's m_subTextures at that array. With no pictures, the file
 * keeps the classes and the one-object atlas list but has no array.
 */
#include "SpriteAtlasFile.h"

#include <cstring>
#include <string>

#include "ObjectModel/PlinthClassMember.h"

namespace PlinthTest
{

using namespace AssetFile;

namespace
{

// A PString here is PBase followed by a single m_buffer field sized and aligned by the pointer
// width.
ClassLayout StringLayout(uint32_t width, const ClassLayout& base)
{
    return LayoutBuilder("PString", width, &base)
        .field("m_buffer", "PChar", width, width, Plinth::PMEMBER_FLAG_MARK_10)
        .build();
}

// Both array classes share one shape, a 32-bit count and then the pointer-width element pointer,
// so they differ only in name and element type.
ClassLayout ArrayLayout(const std::string& name, uint32_t width, const std::string& element,
                        const ClassLayout& base)
{
    return LayoutBuilder(name, width, &base)
        .scalar("m_count", "PUInt32")
        .field("m_els", element, width, width)
        .build();
}

}  // namespace

ClusterFile SpriteAtlasFile(uint32_t width, ByteOrder order,
                            const std::vector<AtlasRectangle>& pictures)
{
    ClusterFile file;
    file.byteOrder = order;
    AddStandardHeaderClasses(file);
    const ClassLayout base = *file.findClass("PBase");
    const ClassLayout string = StringLayout(width, base);
    // The four floats come after the embedded name in the order of AtlasRectangle's u, v, width
    // and height; the single memcpy below depends on that order.
    const ClassLayout picture = LayoutBuilder("PSubTextureInfo", width, &base)
                                    .embedded("m_name", string)
                                    .scalar("m_uOrigin", "float")
                                    .scalar("m_vOrigin", "float")
                                    .scalar("m_textureSizeX", "float")
                                    .scalar("m_textureSizeY", "float")
                                    .build();
    const ClassLayout array =
        ArrayLayout("PArray<PSubTextureInfo>", width, "PSubTextureInfo", base);
    const ClassLayout ids = ArrayLayout("PArray<PUInt32>", width, "PUInt32", base);
    // The pointer-width padding takes the place of the texture pointer that the file leaves out,
    // ahead of m_subTextures.
    const ClassLayout atlas = LayoutBuilder("PTextureAtlasInfo", width, &base)
                                  .padding(width)
                                  .embedded("m_subTextures", array)
                                  .build();
    const ClassLayout animation = LayoutBuilder("PSpriteAnimationInfo", width, &base)
                                      .embedded("m_name", string)
                                      .pointer("m_textureAtlasInfo", "PTextureAtlasInfo")
                                      .embedded("m_subTextureIDs", ids)
                                      .build();
    for (const ClassLayout& layout : {string, picture, array, ids, atlas, animation})
    {
        file.classes.push_back(layout);
    }

    // This is the atlas's list, with one object; its index is kept for the array and the fixup
    // below.
    const uint32_t atlases = file.addList("PTextureAtlasInfo", 1);
    const uint32_t count = uint32_t(pictures.size());
    if (count == 0)
    {
        return file;
    }
    // The pictures in the file's layout: a null name, then the rectangle.
    std::vector<uint8_t> elements(size_t(count) * picture.size, 0);
    // Elements start zeroed, so each embedded name stays null; picture i's 16 bytes of rectangle
    // go to i * picture.size + floatsAt.
    const uint32_t floatsAt = picture.findMember("m_uOrigin")->offset;
    for (uint32_t i = 0; i < count; ++i)
    {
        std::memcpy(&elements[i * picture.size + floatsAt], &pictures[i], sizeof(AtlasRectangle));
    }
    // at is where appendArray placed the array in the list; the fixup refers to it. A zeroed
    // pointer-width name stays zero whatever the swap unit is.
    const uint32_t at =
        file.lists[atlases].appendArray(elements.data(), count, picture.size, width);
    // Every field is a 4-byte word, swapped as one.
    file.lists[atlases].arrays.back().elementSize = 4;
    // The fixup gives the member index of the atlas's m_subTextures, the element count and the
    // array's position, so that loading links the member to the array.
    file.lists[atlases].arrayFixups.push_back(
        {file.getMemberIndex("PTextureAtlasInfo", "m_subTextures"), 0, count, at});
    return file;
}

}  // namespace PlinthTest
