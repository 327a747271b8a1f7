// A million small objects in a cluster against the same in a std::vector:
// creating them, walking them, and deleting them one by one or all at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthObjectModel.h"

namespace
{

using namespace Plinth;

constexpr uint32_t kObjectCount = 1000000;
// Benchmarks that pause around their set-up or tear-down run a fixed number of
// times: the paused part can dwarf the timed one (freeing a vector's block),
// and running until enough time is measured would then take very long.
constexpr int kPausedRuns = 20;

struct Particle : PBase
{
    float m_x = 1.0f;
    float m_y = 2.0f;
    float m_z = 3.0f;
    uint32_t m_flags = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Particle, PClassDescriptorConcrete, PBase>("BenchParticle");
    }
    static void DeclareMembers() { GetClassDescriptor()->addToNamespace(); }
};

PClassDescriptor* ParticleClass()
{
    PClassDescriptor* descriptor = Particle::GetClassDescriptor();
    descriptor->getDefaultBuffer();
    return descriptor;
}

void ClusterCreate(benchmark::State& state)
{
    PClassDescriptor* descriptor = ParticleClass();
    for (auto _ : state)
    {
        PCluster cluster;
        benchmark::DoNotOptimize(cluster.create(kObjectCount, descriptor));
        state.PauseTiming();  // destruction is measured by the delete benchmarks
        cluster.deleteAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(ClusterCreate)->Iterations(kPausedRuns)->Unit(benchmark::kMillisecond);

void VectorCreate(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<Particle> particles(kObjectCount);
        benchmark::DoNotOptimize(particles.data());
        state.PauseTiming();
        particles = std::vector<Particle>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(VectorCreate)->Iterations(kPausedRuns)->Unit(benchmark::kMillisecond);

void ClusterIterate(benchmark::State& state)
{
    PClassDescriptor* descriptor = ParticleClass();
    PCluster cluster;
    cluster.create(kObjectCount, descriptor);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (PClusterObjectIterator it(cluster, descriptor); !it.isDone(); it.advance())
        {
            sum += static_cast<const Particle*>(it.getObject())->m_y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(ClusterIterate)->Unit(benchmark::kMillisecond);

void VectorIterate(benchmark::State& state)
{
    std::vector<Particle> particles(kObjectCount);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Particle& particle : particles)
        {
            sum += particle.m_y;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(VectorIterate)->Unit(benchmark::kMillisecond);

// Times deleteObjects on a fresh cluster of a million objects per iteration.
template <class DeleteObjects>
void MeasureClusterDeletion(benchmark::State& state, DeleteObjects deleteObjects)
{
    PClassDescriptor* descriptor = ParticleClass();
    for (auto _ : state)
    {
        state.PauseTiming();
        PCluster cluster;
        Particle* particles = static_cast<Particle*>(cluster.create(kObjectCount, descriptor));
        state.ResumeTiming();
        deleteObjects(cluster, descriptor, particles);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}

// Each object through PCluster::deleteObject, in address order.
void ClusterDeleteEachObject(benchmark::State& state)
{
    MeasureClusterDeletion(state,
                           [](PCluster& cluster, PClassDescriptor*, Particle* particles)
                           {
                               for (uint32_t i = 0; i < kObjectCount; ++i)
                               {
                                   cluster.deleteObject(&particles[i]);
                               }
                           });
}
BENCHMARK(ClusterDeleteEachObject)->Iterations(kPausedRuns)->Unit(benchmark::kMillisecond);

void VectorPopEachObject(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<Particle> particles(kObjectCount);
        state.ResumeTiming();
        while (!particles.empty())
        {
            particles.pop_back();
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(VectorPopEachObject)->Iterations(kPausedRuns)->Unit(benchmark::kMillisecond);

void ClusterDeleteAll(benchmark::State& state)
{
    MeasureClusterDeletion(state, [](PCluster& cluster, PClassDescriptor* descriptor, Particle*)
                           { cluster.deleteInstancesOfType(descriptor); });
}
BENCHMARK(ClusterDeleteAll)->Iterations(kPausedRuns)->Unit(benchmark::kMillisecond);

void VectorDeleteAll(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<Particle> particles(kObjectCount);
        state.ResumeTiming();
        particles = std::vector<Particle>();
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(VectorDeleteAll)->Iterations(kPausedRuns)->Unit(benchmark::kMillisecond);

}  // namespace
