// Saving and loading one world (its progress and map), and the game's full
// save (both rosters, the preferences and one world), against the floor that
// any safe save has to pay: the same bytes written with one plain write, a
// sync and a rename each, and for the full save one sync of each folder; a
// load against one plain read of each file. The counter "ratio" is the
// save's or load's time over that floor, both timed in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlinthPrint.h"
#include "Serialization/PlinthStreamWriter.h"
#include "bench/support/BenchBaseline.h"
#include "src/savesystem/savesystem_operations.h"
#include "src/savesystem/savesystem_save_data.h"
#include "src/savesystem/savesystem_save_system.h"
#include "src/world/world_tile_map.h"

namespace
{

using Clock = std::chrono::steady_clock;
using savesystem::win32::WorldSaveData;

// The save system traces every file it touches; not while timing.
class Silence : public Plinth::PTTYCallback
{
public:
    Silence() : m_previous(Plinth::GetTTYCallback()) { Plinth::GetTTYCallback() = this; }
    ~Silence() override { Plinth::GetTTYCallback() = m_previous; }
    void output(int, const char*) override {}

private:
    Plinth::PTTYCallback* m_previous;
};

// A save root in a fresh temporary folder for the benchmark's run.
class BenchRoot
{
public:
    BenchRoot()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "save-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            std::abort();
        }
        m_folder = pattern;
        setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
        if (savesystem::win32::registerSaveSystem().initialize() != Plinth::PE_NO_ERROR)
        {
            std::abort();
        }
    }
    ~BenchRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    const std::string& folder() const { return m_folder; }

private:
    Silence m_silence;
    std::string m_folder;
};

// A world of varied tiles and a filled progress record, its folder made.
std::unique_ptr<WorldSaveData> makeWorld()
{
    auto map = std::make_unique<world::TileMap>();
    for (uint32_t x = 0; x < world::kTileMapColumns; ++x)
    {
        for (uint32_t y = 0; y < world::kTileMapRows; ++y)
        {
            map->at(x, y).setTile(static_cast<uint8_t>((x * 7 + y * 13) % 250), y % 4);
        }
    }
    auto world = std::make_unique<WorldSaveData>();
    world->tileMap.setFromTileMap(*map);
    world->progress.reset();
    world->progress.progress.numMineralsTotal = 1234;
    if (world->setUpFolder(0, true) != 0)
    {
        std::abort();
    }
    return world;
}

template <typename Image>
std::vector<unsigned char> fileBytes(const Image& image)
{
    std::vector<unsigned char> bytes(Image::kFileSize);
    Plinth::PSerialization::PStreamWriterMemory stream(bytes.data(), uint32_t(bytes.size()));
    image.write(stream);
    return bytes;
}

// The floor: one write, a sync and a rename of bytes already in memory.
void plainWrite(const std::string& path, const std::vector<unsigned char>& bytes)
{
    const std::string temporary = path + ".plain";
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0 || write(descriptor, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        fsync(descriptor) != 0 || close(descriptor) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::abort();
    }
}

void syncFolder(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || fsync(descriptor) != 0 || close(descriptor) != 0)
    {
        std::abort();
    }
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

void BM_SaveWorld(benchmark::State& state)
{
    BenchRoot root;
    auto world = makeWorld();
    const auto progressBytes = fileBytes(world->progress);
    const auto mapBytes = fileBytes(world->tileMap);
    const std::string plainFolder = root.folder() + "/plain";
    std::filesystem::create_directory(plainFolder);
    double saveTime = 0.0;
    double plainTime = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (world->writeProgress() != 0 || world->writeTileMap() != 0)
        {
            state.SkipWithError("the save failed");
            break;
        }
        const auto saved = Clock::now();
        plainWrite(plainFolder + "/progress", progressBytes);
        plainWrite(plainFolder + "/map", mapBytes);
        const auto end = Clock::now();
        saveTime += seconds(saved - start);
        plainTime += seconds(end - saved);
        state.SetIterationTime(seconds(saved - start));
    }
    state.counters["ratio"] = plainTime > 0.0 ? saveTime / plainTime : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(progressBytes.size() + mapBytes.size()));
}
BENCHMARK(BM_SaveWorld)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The full save's five files in two folders: one sync per file and per
// folder, and the commit point's journal with one more of each.
void BM_FullSave(benchmark::State& state)
{
    BenchRoot root;
    auto world = makeWorld();
    auto common = std::make_unique<savesystem::win32::CommonSaveData>();
    common->reset();
    common->normalCharacters.reset();
    common->hardcoreCharacters.reset();
    common->preferences.reset();
    const std::vector<std::vector<unsigned char>> commonBytes = {
        fileBytes(common->normalCharacters), fileBytes(common->hardcoreCharacters),
        fileBytes(common->preferences)};
    const std::vector<std::vector<unsigned char>> worldBytes = {fileBytes(world->progress),
                                                                fileBytes(world->tileMap)};
    const std::string plainCommon = root.folder() + "/plain-common";
    const std::string plainWorld = root.folder() + "/plain-world";
    std::filesystem::create_directory(plainCommon);
    std::filesystem::create_directory(plainWorld);
    double saveTime = 0.0;
    double plainTime = 0.0;
    int64_t bytes = 0;
    for (const auto& file : commonBytes)
    {
        bytes += int64_t(file.size());
    }
    for (const auto& file : worldBytes)
    {
        bytes += int64_t(file.size());
    }
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (savesystem::win32::performWriteFull(0, *world, *common) != 0)
        {
            state.SkipWithError("the save failed");
            break;
        }
        const auto saved = Clock::now();
        for (size_t i = 0; i < commonBytes.size(); ++i)
        {
            plainWrite(plainCommon + "/file" + std::to_string(i), commonBytes[i]);
        }
        for (size_t i = 0; i < worldBytes.size(); ++i)
        {
            plainWrite(plainWorld + "/file" + std::to_string(i), worldBytes[i]);
        }
        syncFolder(plainCommon);
        syncFolder(plainWorld);
        const auto end = Clock::now();
        saveTime += seconds(saved - start);
        plainTime += seconds(end - saved);
        state.SetIterationTime(seconds(saved - start));
    }
    state.counters["ratio"] = plainTime > 0.0 ? saveTime / plainTime : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_FullSave)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor: each file's bytes read whole with open, one read and close.
void plainRead(const std::string& path, std::vector<unsigned char>& bytes)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || read(descriptor, bytes.data(), bytes.size()) != ssize_t(bytes.size()) ||
        close(descriptor) != 0)
    {
        std::abort();
    }
    benchmark::DoNotOptimize(bytes.data());
}

// Loading a world beside a plain read of the same two files.
void BM_LoadWorld(benchmark::State& state)
{
    BenchRoot root;
    auto world = makeWorld();
    if (world->writeProgress() != 0 || world->writeTileMap() != 0)
    {
        state.SkipWithError("the save failed");
        return;
    }
    const std::string folder = world->folderPath;
    const std::string progressPath = folder + "/" + savesystem::win32::kProgressFileName;
    const std::string mapPath = folder + "/" + savesystem::win32::kTileMapFileName;
    std::vector<unsigned char> progressBytes(world->progress.kFileSize);
    std::vector<unsigned char> mapBytes(world->tileMap.kFileSize);
    auto map = std::make_unique<world::TileMap>();
    bool failed = false;
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            plainRead(progressPath, progressBytes);
            plainRead(mapPath, mapBytes);
        },
        [&]
        {
            if (failed || world->readProgress() != 0 || world->readTileMap() != 0)
            {
                failed = true;
                return;
            }
            world->tileMap.applyToTileMap(*map);
            benchmark::DoNotOptimize(map->cells[100]);
        });
    if (failed)
    {
        state.SkipWithError("the load failed");
        return;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(world->progress.kFileSize + world->tileMap.kFileSize));
}
BENCHMARK(BM_LoadWorld)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
