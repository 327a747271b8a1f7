// The sample content's effects: the sprite effect (the world's layers, the
// radar and the loading screen draw sprite collections with it) and the
// viewport effect (the letterboxed copy of the off-screen picture), written
// as the effect clusters the game loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "content/assetfile/EffectClusterFile.h"

namespace content
{

// The sample content's effects.
PlinthAssetFile::EffectDescription SpriteEffect();
PlinthAssetFile::EffectDescription ViewportEffect();

struct EffectClusterEntry
{
    // Relative to the content root (the game's working folder).
    std::string path;
    PlinthAssetFile::EffectDescription (*build)();
};

// Every effect cluster of the sample content, in a fixed order.
const std::vector<EffectClusterEntry>& EffectClusters();

// Writes an effect's cluster at root / path, creating its folders; throws
// when it cannot.
void WriteEffectCluster(const PlinthAssetFile::EffectDescription& effect,
                        const std::filesystem::path& root, const std::string& path,
                        PlinthAssetFile::ByteOrder order, uint32_t pointerWidth = sizeof(void*));

}  // namespace content
