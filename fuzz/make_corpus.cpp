// Writes the seed files kept in fuzz/corpus/: save files of every kind (the
// small ones in both byte orders) for the save-file readers, and movie files
// for the movie-header target, each behind that target's mode byte. Run it
// again when a format's writer changes:
//   plinth_fuzz_corpus_maker fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FlashkitTestSupport.h"
#include "savesystem_test_support.h"

namespace
{

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The movie target's first byte: bit 0 zlib support, bit 1 a file that does
// not tell its length.
std::vector<uint8_t> MovieSeed(uint8_t mode, const FlashkitTest::SwfLayout& layout)
{
    std::vector<uint8_t> bytes = {mode};
    const std::vector<uint8_t> movie = FlashkitTest::makeSwf(layout);
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    return bytes;
}

}  // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", arguments[0]);
        return 2;
    }
    const std::filesystem::path root = arguments[1];
    const std::filesystem::path saves = root / "savefile";
    const std::vector<uint8_t> roster = savetest::writeImage(savetest::sampleRoster(1));
    const std::vector<uint8_t> preferences =
        savetest::writeImage(savetest::samplePreferencesFile());
    const std::vector<uint8_t> progress = savetest::writeImage(savetest::sampleProgressFile());
    Write(saves / "characters", roster);
    Write(saves / "characters-swapped", savetest::swapByteOrder(roster));
    Write(saves / "preferences", preferences);
    Write(saves / "preferences-swapped", savetest::swapByteOrder(preferences));
    Write(saves / "progress", progress);
    Write(saves / "progress-swapped", savetest::swapByteOrder(progress));
    Write(saves / "map", savetest::writeImage(*savetest::sampleTileMapFile()));

    const std::filesystem::path movies = root / "movie";
    FlashkitTest::SwfLayout compressed;
    compressed.compressed = true;
    FlashkitTest::SwfLayout offset;
    offset.xMin = -200;
    offset.yMin = 100;
    offset.rate = 0x1D80;
    offset.frameCount = 300;
    Write(movies / "plain", MovieSeed(1, FlashkitTest::SwfLayout{}));
    Write(movies / "plain-length-unknown", MovieSeed(3, offset));
    Write(movies / "compressed", MovieSeed(1, compressed));
    Write(movies / "compressed-length-unknown", MovieSeed(3, compressed));
    Write(movies / "compressed-without-zlib", MovieSeed(0, compressed));
    return 0;
}
