// The content builder: writes every cluster file of the sample content, and
// the sample movies' font, under the folder given on the command line (the
// game's working folder), so that assets/... lies where the game looks for it.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "Engine/PlinthEngine.h"
#include "PlinthError.h"
#include "content/builder/content_effects.h"
#include "content/builder/content_font.h"
#include "content/builder/content_sprite_sets.h"

int main(int argc, char** argv)
{
    // An empty folder would put the content in whatever folder the builder
    // runs in.
    if (argc != 2 || argv[1][0] == '\0')
    {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The engine's classes give the files their layouts.
    if (Plinth::InitializeEngine() != Plinth::PE_NO_ERROR)
    {
        std::fprintf(stderr, "content builder: the engine did not start: %s\n",
                     Plinth::PError::GetLastError());
        return 1;
    }
    const std::filesystem::path root = argv[1];
    try
    {
        for (const content::SpriteClusterEntry& entry : content::SpriteClusters())
        {
            content::WriteSpriteCluster(entry.build(), root, entry.path,
                                        PlinthAssetFile::ByteOrder::LITTLE);
        }
        for (const content::EffectClusterEntry& entry : content::EffectClusters())
        {
            content::WriteEffectCluster(entry.build(), root, entry.path,
                                        PlinthAssetFile::ByteOrder::LITTLE);
        }
        // The sample movies' font, beside the movie files.
        content::WriteFontAtlas(content::FontAtlas(), root, "assets/swf/font.tga");
    }
    catch (const std::exception& failure)
    {
        std::fprintf(stderr, "content builder: %s\n", failure.what());
        return 1;
    }
    return 0;
}
