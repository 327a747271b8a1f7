// Arrays hold exactly their count: filling by add reallocates every time,
// sizing once first does not. The tree allocates nothing per entry. Each
// beside the standard container doing the same (std::vector, std::multiset).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "PlinthArray.h"
#include "PlinthRedBlackTree.h"
#include "bench/support/BenchBaseline.h"

namespace
{

// push_back grows the vector geometrically while add is timed beside it on the same count.
void FillByAdd(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            std::vector<uint32_t> vector;
            for (uint32_t i = 0; i < count; ++i)
            {
                vector.push_back(i);
            }
            benchmark::DoNotOptimize(vector.data());
        },
        [&]
        {
            Plinth::PArray<uint32_t> array;
            for (uint32_t i = 0; i < count; ++i)
            {
                array.add(i);
            }
            benchmark::DoNotOptimize(array.getElements());
        });
}
// Each part fills a new container, so every part pays for its allocations.
BENCHMARK(FillByAdd)->Arg(16)->Arg(256)->Arg(4096)->UseManualTime();

// Both containers are sized once and then written by index, so no growth happens inside the loop.
void FillAfterResize(benchmark::State& state)
{
    const uint32_t count = uint32_t(state.range(0));
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            std::vector<uint32_t> vector;
            vector.resize(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                vector[i] = i;
            }
            benchmark::DoNotOptimize(vector.data());
        },
        [&]
        {
            Plinth::PArray<uint32_t> array;
            array.resize(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                array[i] = i;
            }
            benchmark::DoNotOptimize(array.getElements());
        });
}
BENCHMARK(FillAfterResize)->Arg(16)->Arg(256)->Arg(4096)->UseManualTime();

// Each entry is its own tree node, so the tree links the entries where they lie in the vector, and
// that vector must not reallocate while they are in a tree.
struct Entry : Plinth::PRedBlackTreeNode
{
    uint32_t key = 0;
};

// Orders the searched key against the node's key, giving -1, 1 or 0; random keys can repeat, which
// the std::multiset baseline also allows.
int CompareKeys(uint32_t key, const Plinth::PRedBlackTreeNode* node)
{
    const uint32_t other = static_cast<const Entry*>(node)->key;
    return key < other ? -1 : (key > other ? 1 : 0);
}

void TreeInsertFindErase(benchmark::State& state)
{
    std::vector<Entry> entries(size_t(state.range(0)));
    // The fixed seed gives every run the same keys.
    std::mt19937 random(7);
    for (Entry& entry : entries)
    {
        entry.key = uint32_t(random());
    }
    PlinthBench::RunBesideBaseline(
        state,
        [&]
        {
            std::multiset<uint32_t> set;
            for (const Entry& entry : entries)
            {
                set.insert(entry.key);
            }
            for (const Entry& entry : entries)
            {
                benchmark::DoNotOptimize(set.find(entry.key));
            }
            set.clear();
        },
        [&]
        {
            Plinth::PRedBlackTree tree;
            for (Entry& entry : entries)
            {
                // The comparator captures this entry's key, so the tree places the entry by that
                // key.
                tree.insert(&entry, [&](const Plinth::PRedBlackTreeNode* node)
                            { return CompareKeys(entry.key, node); });
            }
            for (const Entry& entry : entries)
            {
                benchmark::DoNotOptimize(tree.find([&](const Plinth::PRedBlackTreeNode* node)
                                                   { return CompareKeys(entry.key, node); }));
            }
            // The tree is emptied inside the timed part, as the set is, because the same entries
            // go into a fresh tree in the next part.
            tree.clear();
        });
}
BENCHMARK(TreeInsertFindErase)->Arg(256)->Arg(4096)->UseManualTime();

}  // namespace
