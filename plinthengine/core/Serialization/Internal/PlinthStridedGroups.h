// What the fixup passes share to store a strided group of records a batch at
// a time: which of the group's objects lie inside its list, and batches whose
// records need no end check.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Plinth::PSerialization::PBinary::PInternal
{

// How many of count objects first, first + step, ... lie inside a list of
// objectCount objects before the first that does not (a step of 0 repeats
// the first object).
inline uint32_t CountInside(uint32_t first, uint32_t step, uint32_t count, uint32_t objectCount)
{
    if (first >= objectCount)
    {
        return 0;
    }
    return step == 0 ? count
                     : uint32_t(std::min<uint64_t>(count, (objectCount - 1 - first) / step + 1));
}

// Runs store(done, batch) over batches of a strided group's records, each as
// many as the bytes left hold at mostBytes a record (the longest short forms),
// so that a batch needs no end check; stops after a batch stored fewer than
// it was given. How many records the batches stored.
template <typename Store>
[[gnu::always_inline]] inline uint32_t StoreInBatches(uint32_t inside, const uint8_t*& at,
                                                      const uint8_t* end, uint32_t mostBytes,
                                                      Store&& store)
{
    uint32_t done = 0;
    for (bool whole = true; whole;)
    {
        const uint32_t batch =
            uint32_t(std::min<uint64_t>(inside - done, uint64_t(end - at) / mostBytes));
        const uint32_t stored = batch != 0 ? store(done, batch) : 0;
        done += stored;
        whole = batch != 0 && stored == batch;
    }
    return done;
}

}  // namespace Plinth::PSerialization::PBinary::PInternal
