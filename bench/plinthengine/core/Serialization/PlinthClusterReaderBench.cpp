// Loading a 10 MB asset file of many small linked objects, on the direct path
// (the program's own layout) and on the converting path (the original's
// 4-byte pointers), against reading the same bytes with fread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "PlinthPrint.h"
#include "Serialization/Internal/PlinthClusterReaderBinary.h"
#include "Serialization/PlinthUtilitySerialization.h"
#include "support/assetfile/AssetFileWriter.h"

using namespace Plinth;
using namespace PlinthTest::AssetFile;

namespace
{

constexpr uint64_t kFileBytes = 10u << 20;

struct BenchParticle : PBase
{
    float m_position[3] = {};
    uint32_t m_id = 0;
    BenchParticle* m_next = nullptr;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<BenchParticle, PClassDescriptorConcrete, PBase>("BenchParticle");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        PTypeRegistry::getInstance().registerType(descriptor);
        static PClassDataMemberArrayFixedSize s_position(
            descriptor, PGetType<float>(), "m_position",
            PLINTH_OFFSET_OF(BenchParticle, m_position), 0, 3);
        static PClassDataMember s_id(descriptor, PGetType<uint32_t>(), "m_id",
                                     PLINTH_OFFSET_OF(BenchParticle, m_id), 0);
        static PClassDataMember s_next(descriptor, descriptor, "m_next",
                                       PLINTH_OFFSET_OF(BenchParticle, m_next),
                                       PMEMBER_FLAG_POINTER);
        descriptor->addToNamespace();
    }
};

class SilentSink : public PTTYCallback
{
public:
    void output(int, const char*) override {}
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
        BenchParticle::GetClassDescriptor()->declare();
        return true;
    }();
    (void)s_prepared;
}

// Particles chained by m_next, as many as fill about 10 MB with their fixups.
std::string WriteParticleFile(uint32_t pointerWidth)
{
    ClusterFile file;
    AddStandardHeaderClasses(file);
    // One group of every object: the writer's search for the shortest kind
    // would take long over this many records.
    file.encoding.forcedKind = 0;
    const ClassLayout particle = LayoutBuilder("BenchParticle", pointerWidth)
                                     .scalar("m_position", "float", 3)
                                     .scalar("m_id", "PUInt32")
                                     .pointer("m_next", "BenchParticle")
                                     .build();
    file.classes.push_back(particle);
    // Each object costs its bytes and about five bytes of pointer fixup.
    const uint32_t count = uint32_t(kFileBytes / (particle.size + 5));
    const uint32_t list = file.addList("BenchParticle", count);
    InstanceList& particles = file.lists[list];
    const uint32_t next = file.getMemberIndex("BenchParticle", "m_next");
    particles.pointerFixups.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float position[3] = {float(i), float(i) * 0.5f, -float(i)};
        file.setMember(list, i, "m_position", position, sizeof(position));
        file.set(list, i, "m_id", i);
        particles.pointerFixups.push_back({next, i, (i + 1) % count, list, 0, 0,
                                           PSerialization::PBinary::PInternal::kNoUserFixup});
    }
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("plinth_cluster_reader_bench_" + std::to_string(pointerWidth) + ".plinth"))
            .string();
    WriteClusterFile(file, path);
    return path;
}

const std::string& ParticleFile(uint32_t pointerWidth)
{
    static const std::string s_direct = WriteParticleFile(8);
    static const std::string s_converting = WriteParticleFile(4);
    return pointerWidth == 8 ? s_direct : s_converting;
}

void LoadParticles(benchmark::State& state, uint32_t pointerWidth)
{
    Prepare();
    const std::string& path = ParticleFile(pointerWidth);
    const uint64_t bytes = std::filesystem::file_size(path);
    for (auto _ : state)
    {
        PCluster* cluster = nullptr;
        if (PCluster::LoadAssetFile(&cluster, path.c_str()) != PE_NO_ERROR)
        {
            state.SkipWithError("the file did not load");
            break;
        }
        benchmark::DoNotOptimize(cluster->m_instanceLists.first()->get()->m_objects);
        cluster->destroy(kClusterDestroyFree);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_LoadAssetFileDirect(benchmark::State& state)
{
    LoadParticles(state, 8);
}
BENCHMARK(BM_LoadAssetFileDirect)->Unit(benchmark::kMillisecond);

void BM_LoadAssetFileFourBytePointers(benchmark::State& state)
{
    LoadParticles(state, 4);
}
BENCHMARK(BM_LoadAssetFileFourBytePointers)->Unit(benchmark::kMillisecond);

// The floor: the same bytes into one buffer with fread.
void BM_FreadSameBytes(benchmark::State& state)
{
    const std::string& path = ParticleFile(8);
    const uint64_t bytes = std::filesystem::file_size(path);
    std::vector<char> buffer(bytes);
    for (auto _ : state)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr || std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size())
        {
            state.SkipWithError("the file could not be read");
        }
        if (file != nullptr)
        {
            std::fclose(file);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_FreadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
