// Loading asset files of 1, 10 and 100 MB of typical content (many small
// objects, each with two pointers, an array and a string in array data), on
// the direct path (this program's layout) and on the converting path (the
// original's 4-byte pointers, big-endian), each beside a plain read of the
// same file into a fresh buffer. The cold cases drop the file's cached pages
// before each timed part, so the read is not a copy from memory; the warm
// cases keep the file in the page cache, so the read is a copy and what the
// loader adds to it shows plainly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "PlinthArray.h"
#include "PlinthPrint.h"
#include "PlinthString.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "bench/support/BenchBaseline.h"
#include "support/assetfile/AssetFileWriter.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;
namespace Format = Plinth::PSerialization::PBinary::PInternal;

namespace
{

struct BenchItem : PBase
{
    virtual ~BenchItem() = default;

    uint32_t m_id = 0;
    float m_position[3] = {};
    BenchItem* m_next = nullptr;
    BenchItem* m_parent = nullptr;
    PArray<uint32_t> m_values;
    PString m_name;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<BenchItem, PClassDescriptorConcrete, PBase>("BenchItem");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        PTypeRegistry::getInstance().registerType(descriptor);
        static PClassDataMember s_id(descriptor, PGetType<uint32_t>(), "m_id",
                                     PLINTH_OFFSET_OF(BenchItem, m_id), 0);
        static PClassDataMemberArrayFixedSize s_position(
            descriptor, PGetType<float>(), "m_position", PLINTH_OFFSET_OF(BenchItem, m_position), 0,
            3);
        static PClassDataMember s_next(descriptor, descriptor, "m_next",
                                       PLINTH_OFFSET_OF(BenchItem, m_next), PMEMBER_FLAG_POINTER);
        static PClassDataMember s_parent(descriptor, descriptor, "m_parent",
                                         PLINTH_OFFSET_OF(BenchItem, m_parent),
                                         PMEMBER_FLAG_POINTER);
        static PClassDataMemberPlinthArray<uint32_t, 4> s_values(
            descriptor, "m_values", PLINTH_OFFSET_OF(BenchItem, m_values), 0, "PArray<PUInt32>");
        static PClassDataMember s_name(descriptor, GetStringClassDescriptor(), "m_name",
                                       PLINTH_OFFSET_OF(BenchItem, m_name), 0);
        descriptor->addToNamespace();
    }
};

class SilentSink : public PTTYCallback
{
public:
    void output(int, const char*) override {}
    bool printsLevel(int) const override { return false; }
};

void Prepare()
{
    static const bool s_prepared = []
    {
        static SilentSink s_sink;
        GetTTYCallback() = &s_sink;
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        PTypeRegistry::getInstance().registerBuiltInTypes();
        PTypeRegistry::getInstance().registerType(PBase::GetClassDescriptor());
        PSerialization::RegisterSerializationModule().initialize();
        GetStringClassDescriptor()->declare();
        BenchItem::GetClassDescriptor()->declare();
        return true;
    }();
    (void)s_prepared;
}

ClassLayout BaseLayout()
{
    ClassLayout base;
    base.name = "PBase";
    base.alignment = 1;
    return base;
}

ClassLayout ItemLayout(uint32_t width)
{
    const ClassLayout base = BaseLayout();
    const ClassLayout values = LayoutBuilder("PArray<PUInt32>", width, &base)
                                   .scalar("m_count", "PUInt32")
                                   .field("m_els", "PUInt32", width, width)
                                   .build();
    const ClassLayout name = LayoutBuilder("PString", width, &base)
                                 .field("m_buffer", "PChar", width, width, PMEMBER_FLAG_MARK_10)
                                 .build();
    return LayoutBuilder("BenchItem", width, &base)
        .virtualTable()
        .scalar("m_id", "PUInt32")
        .scalar("m_position", "float", 3)
        .pointer("m_next", "BenchItem")
        .pointer("m_parent", "BenchItem")
        .embedded("m_values", values)
        .embedded("m_name", name)
        .build();
}

uint32_t OffsetOf(const ClassLayout& layout, const char* member)
{
    return layout.findMember(member)->offset;
}

struct FileKind
{
    uint32_t pointerWidth;
    ByteOrder byteOrder;
};

// Items as many as fill about megabytes MB: each item links to the next and to
// a parent (a tree of eight children per item), holds four numbers and its
// name.
std::string WriteItemFile(uint32_t megabytes, const FileKind& kind)
{
    ClusterFile file;
    file.byteOrder = kind.byteOrder;
    // One group of every object: the writer's search for the shortest kind
    // would take long over this many records.
    file.encoding.forcedKind = 0;
    const ClassLayout item = ItemLayout(kind.pointerWidth);
    AddStandardHeaderClasses(file);
    const ClassLayout base = BaseLayout();
    file.classes.push_back(LayoutBuilder("PArray<PUInt32>", kind.pointerWidth, &base)
                               .scalar("m_count", "PUInt32")
                               .field("m_els", "PUInt32", kind.pointerWidth, kind.pointerWidth)
                               .build());
    file.classes.push_back(
        LayoutBuilder("PString", kind.pointerWidth, &base)
            .field("m_buffer", "PChar", kind.pointerWidth, kind.pointerWidth, PMEMBER_FLAG_MARK_10)
            .build());
    file.classes.push_back(item);
    // The object, its array data and about 16 bytes of fixups.
    const uint32_t count = uint32_t((uint64_t(megabytes) << 20) / (item.size + 16 + 16 + 16));
    const uint32_t list = file.addList("BenchItem", count);
    InstanceList& items = file.lists[list];
    const uint32_t next = file.getMemberIndex("BenchItem", "m_next");
    const uint32_t parent = file.getMemberIndex("BenchItem", "m_parent");
    const uint32_t values = file.getMemberIndex("BenchItem", "m_values");
    const uint32_t name = OffsetForm(OffsetOf(item, "m_name"));
    const uint32_t idAt = OffsetOf(item, "m_id");
    const uint32_t positionAt = OffsetOf(item, "m_position");
    items.pointerFixups.reserve(size_t(count) * 2);
    items.arrayFixups.reserve(size_t(count) * 2);
    // The array data in two chunks, numbers then names (appendArray per
    // array would search all chunks each time).
    ArrayChunk numberChunk;
    numberChunk.elementSize = sizeof(uint32_t);
    ArrayChunk nameChunk;
    nameChunk.elementSize = 1;
    std::vector<PArrayFixup> names;
    names.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* object = items.objects.data() + size_t(i) * item.size;
        const float position[3] = {float(i), float(i) * 0.5f, -float(i)};
        std::memcpy(object + idAt, &i, sizeof(i));
        std::memcpy(object + positionAt, position, sizeof(position));
        items.pointerFixups.push_back({next, i, (i + 1) % count, list, 0, 0, Format::kNoUserFixup});
        const uint32_t numbers[4] = {i, i * 3, i ^ 0x5555u, 7};
        const uint32_t numbersAt = uint32_t(numberChunk.bytes.size());
        numberChunk.bytes.insert(numberChunk.bytes.end(), reinterpret_cast<const uint8_t*>(numbers),
                                 reinterpret_cast<const uint8_t*>(numbers + 4));
        items.arrayFixups.push_back({values, i, 4, numbersAt});
        // Strings start at even offsets.
        const std::string text = "item " + std::to_string(i) + (i % 2 == 0 ? "" : "s");
        names.push_back({name, i, uint32_t(text.size() + 1), uint32_t(nameChunk.bytes.size())});
        nameChunk.bytes.insert(nameChunk.bytes.end(), text.c_str(), text.c_str() + text.size() + 1);
        nameChunk.bytes.resize((nameChunk.bytes.size() + 1) & ~size_t(1), 0);
    }
    nameChunk.offset = uint32_t(numberChunk.bytes.size());
    for (PArrayFixup& record : names)
    {
        record.m_offset += nameChunk.offset;
    }
    items.arrays.push_back(std::move(numberChunk));
    items.arrays.push_back(std::move(nameChunk));
    for (uint32_t i = 0; i < count; ++i)
    {
        items.pointerFixups.push_back({parent, i, i / 8, list, 0, 0, Format::kNoUserFixup});
    }
    items.arrayFixups.insert(items.arrayFixups.end(), names.begin(), names.end());
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("plinth_cluster_reader_bench_" + std::to_string(::getpid()) + "_" +
          std::to_string(megabytes) + "_" + std::to_string(kind.pointerWidth) + ".plinth"))
            .string();
    WriteClusterFile(file, path);
    // On disk, so that dropping the cached pages leaves nothing in memory.
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor >= 0)
    {
        ::fsync(descriptor);
        ::close(descriptor);
    }
    return path;
}

// The files this run wrote, named by its process so that two runs at once do
// not write over each other's, and removed when it ends.
struct ItemFiles
{
    ~ItemFiles()
    {
        for (const auto& [key, path] : paths)
        {
            std::remove(path.c_str());
        }
    }
    std::map<std::pair<uint32_t, bool>, std::string> paths;
};

const std::string& ItemFile(uint32_t megabytes, bool direct)
{
    static ItemFiles s_itemFiles;
    auto& s_files = s_itemFiles.paths;
    const auto key = std::make_pair(megabytes, direct);
    auto found = s_files.find(key);
    if (found == s_files.end())
    {
        const FileKind kind = direct ? FileKind{8, ByteOrder::LITTLE} : FileKind{4, ByteOrder::BIG};
        found = s_files.emplace(key, WriteItemFile(megabytes, kind)).first;
    }
    return found->second;
}

void DropCachedPages(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor >= 0)
    {
        ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        ::close(descriptor);
    }
}

// The baseline: the whole file into a fresh buffer with one read.
void* ReadWholeFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
    {
        return nullptr;
    }
    struct stat status = {};
    ::fstat(descriptor, &status);
    const size_t size = size_t(status.st_size);
    char* buffer = static_cast<char*>(std::malloc(size));
    size_t done = 0;
    while (buffer != nullptr && done < size)
    {
        const ssize_t got = ::read(descriptor, buffer + done, size - done);
        if (got <= 0)
        {
            break;
        }
        done += size_t(got);
    }
    ::close(descriptor);
    return buffer;
}

// The minor page faults the process has taken so far: each is a first touch
// of a fresh page, which costs far more than the bytes written to it.
int64_t MinorFaults()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_minflt);
}

enum class Cache
{
    COLD,
    WARM,
};

void LoadItems(benchmark::State& state, bool direct, Cache cache)
{
    Prepare();
    const uint32_t megabytes = uint32_t(state.range(0));
    const std::string& path = ItemFile(megabytes, direct);
    if (cache == Cache::WARM)
    {
        // Every page of the file in the cache before the first timed read.
        std::free(ReadWholeFile(path));
    }
    void* buffer = nullptr;
    PCluster* cluster = nullptr;
    bool failed = false;
    // The faults of the timed parts, counted between the untimed ones.
    int64_t faultsAtStart = 0;
    int64_t baselineFaults = 0;
    int64_t loadFaults = 0;
    PlinthBench::RunBesideBaseline(
        state,
        [&](bool baselineNext)
        {
            const int64_t faults = MinorFaults();
            if (faultsAtStart != 0)
            {
                (baselineNext ? loadFaults : baselineFaults) += faults - faultsAtStart;
            }
            std::free(buffer);
            buffer = nullptr;
            if (cluster != nullptr)
            {
                cluster->destroy(kClusterDestroyFree);
                cluster = nullptr;
            }
            if (cache == Cache::COLD)
            {
                DropCachedPages(path);
            }
            faultsAtStart = MinorFaults();
        },
        [&]
        {
            buffer = ReadWholeFile(path);
            benchmark::DoNotOptimize(buffer);
        },
        [&]
        {
            failed = PCluster::LoadAssetFile(&cluster, path.c_str()) != PE_NO_ERROR || failed;
            benchmark::DoNotOptimize(cluster);
        });
    loadFaults += MinorFaults() - faultsAtStart;
    std::free(buffer);
    if (cluster != nullptr)
    {
        cluster->destroy(kClusterDestroyFree);
    }
    if (state.iterations() != 0)
    {
        state.counters["faults"] = double(loadFaults) / double(state.iterations());
        state.counters["baseline_faults"] = double(baselineFaults) / double(state.iterations());
    }
    if (failed)
    {
        state.SkipWithError("the file did not load");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

void BM_LoadAssetFileDirect(benchmark::State& state)
{
    LoadItems(state, true, Cache::COLD);
}
BENCHMARK(BM_LoadAssetFileDirect)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadAssetFileConverting(benchmark::State& state)
{
    LoadItems(state, false, Cache::COLD);
}
BENCHMARK(BM_LoadAssetFileConverting)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadAssetFileDirectWarm(benchmark::State& state)
{
    LoadItems(state, true, Cache::WARM);
}
BENCHMARK(BM_LoadAssetFileDirectWarm)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoadAssetFileConvertingWarm(benchmark::State& state)
{
    LoadItems(state, false, Cache::WARM);
}
BENCHMARK(BM_LoadAssetFileConvertingWarm)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
