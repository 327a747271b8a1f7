// Sprite sheets: named pictures and animations packed into one atlas texture
// and written as a sprite cluster (a 2-D texture, its PTextureAtlasInfo with
// one PSubTextureInfo per picture, one PSpriteAnimationInfo per animation).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/assetfile/AssetFileWriter.h"
#include "content/builder/content_image.h"

namespace content
{

struct SheetAnimation
{
    std::string name;
    // Picture indices (sub-texture ids), in frame order.
    std::vector<uint32_t> frames;
};

struct SpriteSheet
{
    // The atlas texture's width; pictures are packed in rows, in order, so a
    // picture's index is its sub-texture id.
    uint32_t atlasWidth = 1024;
    std::vector<Image> pictures;
    std::vector<SheetAnimation> animations;

    // Adds a picture; its sub-texture id.
    uint32_t addPicture(Image picture);
    // Adds a picture and a one-frame animation of that name showing it (a
    // named sprite, as the asset sets look sprites up).
    uint32_t addNamedPicture(const std::string& name, Image picture);
    // Adds the pictures and an animation of that name over them.
    void addAnimation(const std::string& name, std::vector<Image> frames);
};

// Where each picture lies in the atlas, in texture pixels.
struct PackedRect
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct PackedSheet
{
    Image atlas;
    std::vector<PackedRect> rects;
};

// Packs the pictures row by row with a two-pixel gap; the atlas's height is
// what the rows need, rounded up to a multiple of 4.
PackedSheet PackSheet(const SpriteSheet& sheet);

// The sheet as a cluster file: with the running program's class layouts for
// its own pointer width, or laid out as a writer with 4-byte pointers lays
// the classes out (the members the game reads, by name).
PlinthAssetFile::ClusterFile BuildSpriteCluster(const SpriteSheet& sheet,
                                                PlinthAssetFile::ByteOrder order,
                                                uint32_t pointerWidth = sizeof(void*));

}  // namespace content
