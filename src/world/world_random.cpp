#include "src/world/world_random.h"

#include <bit>
#include <cstdint>
#include <numeric>

namespace world
{

DiscreteDistribution::DiscreteDistribution() : m_aliasTable{{1.0, 0}} {}

void DiscreteDistribution::setUpIndexDraw()
{
    // Boost's uniform_int over the whole 32-bit word range: words are cut into
    // buckets of floor((2^32 - 1) / n) words, one more when n divides 2^32, and
    // a word past the last whole bucket is drawn again.
    m_lastIndex = static_cast<uint32_t>(m_aliasTable.size() - 1);
    if (m_lastIndex == 0)
    {
        return;
    }
    const uint32_t n = m_lastIndex + 1;
    m_bucketSize = UINT32_MAX / n;
    if (UINT32_MAX % n == m_lastIndex)
    {
        ++m_bucketSize;
    }
    m_bucketShift = std::has_single_bit(m_bucketSize)
                        ? static_cast<uint32_t>(std::countr_zero(m_bucketSize))
                        : 0;
}

DiscreteDistribution::DiscreteDistribution(std::span<const double> weights)
{
    if (weights.empty())
    {
        m_aliasTable.push_back({1.0, 0});
        setUpIndexDraw();
        return;
    }

    // Each weight scaled so that the average is 1, split into the classes
    // below the average and the rest, both in class order.
    struct ScaledWeight
    {
        double weight;
        int32_t index;
    };
    std::vector<ScaledWeight> below;
    std::vector<ScaledWeight> above;
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    const double average = sum / static_cast<double>(weights.size());
    for (size_t index = 0; index < weights.size(); ++index)
    {
        const ScaledWeight scaled{weights[index] / average, static_cast<int32_t>(index)};
        (scaled.weight < 1.0 ? below : above).push_back(scaled);
    }

    // The front class below the average keeps its own weight as its threshold
    // and takes the front class above as its alias, which gives up what it
    // filled. An above class that drops below 1 takes the spent below slot and
    // is filled in its turn.
    m_aliasTable.assign(weights.size(), AliasEntry{0.0, 0});
    auto lower = below.begin();
    auto upper = above.begin();
    while (lower != below.end() && upper != above.end())
    {
        m_aliasTable[static_cast<size_t>(lower->index)] = {lower->weight, upper->index};
        upper->weight -= 1.0 - lower->weight;
        if (upper->weight < 1.0)
        {
            *lower = *upper;
            ++upper;
        }
        else
        {
            ++lower;
        }
    }
    // What is left over, rounding included, always keeps its own class.
    for (; lower != below.end(); ++lower)
    {
        m_aliasTable[static_cast<size_t>(lower->index)].threshold = 1.0;
    }
    for (; upper != above.end(); ++upper)
    {
        m_aliasTable[static_cast<size_t>(upper->index)].threshold = 1.0;
    }
    setUpIndexDraw();
}

}  // namespace world
