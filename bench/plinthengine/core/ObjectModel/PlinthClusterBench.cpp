// A million small objects in a cluster against the same in a std::vector:
// creating them, walking them, and deleting them one by one or all at once;
// each benchmark reports its ratio to the std::vector form of the same work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthClusterObjectIterator.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "bench/support/BenchBaseline.h"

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

// A pool of slots of the same objects in a std::vector, with a free list of
// slot indices: the standard library's form of what a cluster keeps. Like a
// cluster, it destroys objects through their type's destructor function,
// which it does not see into.
struct VectorPool
{
    std::vector<Particle> slots;
    std::vector<uint32_t> freeSlots;
    void (*destroyObject)(void*) = [](void* object)
    { static_cast<Particle*>(object)->~Particle(); };

    void create(uint32_t count)
    {
        slots.assign(count, Particle());
        freeSlots.clear();
        freeSlots.reserve(count);
        benchmark::DoNotOptimize(destroyObject);
    }
    void destroy(uint32_t index)
    {
        destroyObject(&slots[index]);
        freeSlots.push_back(index);
    }
    void destroyAll()
    {
        for (Particle& slot : slots)
        {
            destroyObject(&slot);
        }
        std::vector<Particle>().swap(slots);
    }
};

void ClusterCreate(benchmark::State& state)
{
    PClassDescriptor* descriptor = ParticleClass();
    PCluster cluster;
    std::vector<Particle> particles;
    // Destruction is measured by the delete benchmarks.
    PlinthBench::RunBesideBaseline(
        state,
        [&](bool)
        {
            cluster.deleteAll();
            particles = std::vector<Particle>();
        },
        [&]
        {
            particles = std::vector<Particle>(kObjectCount);
            benchmark::DoNotOptimize(particles.data());
        },
        [&] { benchmark::DoNotOptimize(cluster.create(kObjectCount, descriptor)); });
    cluster.deleteAll();
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(ClusterCreate)->Iterations(kPausedRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

void ClusterIterate(benchmark::State& state)
{
    PClassDescriptor* descriptor = ParticleClass();
    PCluster cluster;
    cluster.create(kObjectCount, descriptor);
    std::vector<Particle> particles(kObjectCount);
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            float sum = 0.0f;
            for (const Particle& particle : particles)
            {
                sum += particle.m_y;
            }
            benchmark::DoNotOptimize(sum);
        },
        [&]
        {
            float sum = 0.0f;
            for (PClusterObjectIterator it(cluster, descriptor); !it.isDone(); it.advance())
            {
                sum += static_cast<const Particle*>(it.getObject())->m_y;
            }
            benchmark::DoNotOptimize(sum);
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}
BENCHMARK(ClusterIterate)->UseManualTime()->Unit(benchmark::kMillisecond);

// Times deleteObjects on a fresh cluster of a million objects per iteration,
// beside deleteSlots on a fresh pool of as many.
template <class DeleteObjects, class DeleteSlots>
void MeasureClusterDeletion(benchmark::State& state, DeleteObjects deleteObjects,
                            DeleteSlots deleteSlots)
{
    PClassDescriptor* descriptor = ParticleClass();
    PCluster cluster;
    Particle* particles = nullptr;
    VectorPool pool;
    PlinthBench::RunBesideBaseline(
        state,
        [&](bool baselineNext)
        {
            if (baselineNext)
            {
                pool.create(kObjectCount);
                cluster.deleteAll();
                particles = static_cast<Particle*>(cluster.create(kObjectCount, descriptor));
            }
        },
        [&] { deleteSlots(pool); }, [&] { deleteObjects(cluster, descriptor, particles); });
    cluster.deleteAll();
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
}

// Each object through PCluster::deleteObject, in address order; the baseline
// destroys each slot and puts it on the free list.
void ClusterDeleteEachObject(benchmark::State& state)
{
    MeasureClusterDeletion(
        state,
        [](PCluster& cluster, PClassDescriptor*, Particle* particles)
        {
            for (uint32_t i = 0; i < kObjectCount; ++i)
            {
                cluster.deleteObject(&particles[i]);
            }
        },
        [](VectorPool& pool)
        {
            for (uint32_t i = 0; i < kObjectCount; ++i)
            {
                pool.destroy(i);
            }
            benchmark::DoNotOptimize(pool.freeSlots.data());
        });
}
BENCHMARK(ClusterDeleteEachObject)
    ->Iterations(kPausedRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every object of the class at once; the baseline destroys every object and
// frees the slots' block.
void ClusterDeleteAll(benchmark::State& state)
{
    MeasureClusterDeletion(
        state,
        [](PCluster& cluster, PClassDescriptor* descriptor, Particle*)
        { cluster.deleteInstancesOfType(descriptor); },
        [](VectorPool& pool)
        {
            pool.destroyAll();
            benchmark::DoNotOptimize(pool.slots.data());
        });
}
BENCHMARK(ClusterDeleteAll)
    ->Iterations(kPausedRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
