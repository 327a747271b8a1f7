// Asset files of sprite atlases as the test writer lays them out for either
// pointer width and byte order: the string, picture, picture-array,
// frame-array, atlas and animation classes, and one atlas whose pictures are
// the given rectangles (empty names). The atlas's texture pointer is left
// out: the file holds no texture.
#pragma once

#include <cstdint>
#include <vector>

#include "support/assetfile/AssetFileWriter.h"

namespace PlinthTest
{

// A rectangle of an atlas in normalized texture coordinates.
struct AtlasRectangle
{
    float u, v, width, height;
};

// The atlas is list 0 of the file.
AssetFile::ClusterFile SpriteAtlasFile(uint32_t width, AssetFile::ByteOrder order,
                                       const std::vector<AtlasRectangle>& pictures);

}  // namespace PlinthTest
