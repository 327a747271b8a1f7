// The sample art of every sprite cluster the game loads, drawn procedurally:
// the names and sub-texture ids are those the asset sets look up, the
// pictures are the project's own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "content/builder/content_sprite_sheet.h"

namespace content
{

struct SpriteClusterEntry
{
    // Relative to the content root (the game's working folder).
    std::string path;
    SpriteSheet (*build)();
};

// Every sprite cluster of the sample content, in a fixed order.
const std::vector<SpriteClusterEntry>& SpriteClusters();

// Writes a sheet's cluster at root / path, creating its folders; throws when
// it cannot.
void WriteSpriteCluster(const SpriteSheet& sheet, const std::filesystem::path& root,
                        const std::string& path, PlinthAssetFile::ByteOrder order,
                        uint32_t pointerWidth = sizeof(void*));

SpriteSheet TileSheet();
SpriteSheet SpaceSheet();
SpriteSheet SurfaceSheet();
SpriteSheet AlphaOutpostSheet();
SpriteSheet BetaOutpostSheet();
SpriteSheet DeltaOutpostSheet();
SpriteSheet GammaSheet();
SpriteSheet BossSheet();
SpriteSheet RadarSheet();
SpriteSheet LoadingSheet();

}  // namespace content
