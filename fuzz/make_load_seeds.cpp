// Writes the whole-file loading target's seed corpus into the folder given:
// the loader tests' scene in both byte orders, both pointer widths and three
// header sizes, and the files that publish and import an asset.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "LoaderTestClasses.h"

using namespace PlinthTest::AssetFile;

namespace
{

void WriteSeed(const std::string& folder, const std::string& name, const ClusterFile& file)
{
    const std::vector<uint8_t> bytes = BuildClusterFile(file);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", arguments[0]);
        return 2;
    }
    LoaderTest::PrepareLoaderTests();
    const std::string folder = arguments[1];
    for (const uint32_t width : {4u, 8u})
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            for (const uint32_t headerSize : {80u, 84u, 88u})
            {
                const std::string name = "scene-" + std::to_string(width) +
                                         (order == ByteOrder::BIG ? "be-" : "le-") +
                                         std::to_string(headerSize);
                WriteSeed(folder, name, LoaderTest::MakeSceneFile({width, order, headerSize}));
            }
        }
    }
    WriteSeed(folder, "publisher", LoaderTest::MakePublisherFile("Shared/Node", 7));
    WriteSeed(folder, "importer", LoaderTest::MakeImporterFile("shared/node"));
    return 0;
}
