#include "src/world/world_random.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace world
{

namespace
{

constexpr uint32_t kShiftedWords = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;

// One word of the twist: the top bit of upper and the other bits of lower,
// shifted and mixed into the word kShiftedWords ahead.
constexpr uint32_t twistWord(uint32_t upper, uint32_t lower, uint32_t ahead)
{
    const uint32_t joined = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
    return ahead ^ (joined >> 1) ^ ((0u - (joined & 1u)) & kMatrix);
}

}  // namespace

MersenneTwisterBlock::MersenneTwisterBlock(uint32_t seed)
{
    m_state[0] = seed;
    for (uint32_t i = 1; i < kStateWords; ++i)
    {
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + i;
    }
}

// Where the processor has them, wider vector registers make a block in half
// (AVX2) or a quarter (AVX-512) of the instructions; the words are the same
// either way. Not under ThreadSanitizer: the loader runs the clones'
// resolver before the sanitizer's runtime is up, and the resolver's
// instrumented entry then ends the program before main.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void MersenneTwisterBlock::refill()
{
    // Three runs, so that each loop reads words either all of this twist or
    // all of the last, with no dependence between neighbouring steps: the
    // compiler can then do several words at once.
    constexpr uint32_t n = kStateWords;
    constexpr uint32_t m = kShiftedWords;
    uint32_t* state = m_state.data();
    for (uint32_t i = 0; i < n - m; ++i)
    {
        state[i] = twistWord(state[i], state[i + 1], state[i + m]);
    }
    for (uint32_t i = n - m; i < n - 1; ++i)
    {
        state[i] = twistWord(state[i], state[i + 1], state[i + m - n]);
    }
    state[n - 1] = twistWord(state[n - 1], state[0], state[m - 1]);

    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t word = state[i];
        word ^= word >> 11;
        word ^= (word << 7) & 0x9D2C5680u;
        word ^= (word << 15) & 0xEFC60000u;
        word ^= word >> 18;
        m_words[i] = word;
    }
}

void WorldRandom::setWordSource(RandomWordSource* source)
{
    m_script = source;
    // The block's words not yet drawn wait for the engine's turn.
    m_end = source != nullptr ? m_next : MersenneTwisterBlock::kStateWords;
}

WorldRandom::result_type WorldRandom::nextWordPastBlock()
{
    if (m_script != nullptr)
    {
        return m_script->nextWord();
    }
    m_engine.refill();
    m_next = 1;
    m_end = MersenneTwisterBlock::kStateWords;
    return m_engine.words()[0];
}

DiscreteDistribution::DiscreteDistribution() : m_aliasTable{{1.0, 0}}
{
    setUpDraw();
}

DiscreteDistribution::DiscreteDistribution(const DiscreteDistribution& other)
    : m_aliasTable(other.m_aliasTable)
{
    setUpDraw();
}

DiscreteDistribution& DiscreteDistribution::operator=(const DiscreteDistribution& other)
{
    m_aliasTable = other.m_aliasTable;
    setUpDraw();
    return *this;
}

void DiscreteDistribution::setUpDraw()
{
    m_drawTable.clear();
    for (const AliasEntry& entry : m_aliasTable)
    {
        const double scaled = std::ceil(entry.threshold * 4294967296.0);
        const uint64_t keepBelow = !(scaled > 0.0)          ? 0
                                   : scaled >= 4294967296.0 ? uint64_t{1} << 32
                                                            : static_cast<uint64_t>(scaled);
        m_drawTable.push_back({keepBelow, static_cast<uint32_t>(entry.alias)});
    }
    m_draw.m_table = m_drawTable.data();

    // Boost's uniform_int over the whole 32-bit word range: words are cut into
    // buckets of floor((2^32 - 1) / n) words, one more when n divides 2^32, and
    // a word past the last whole bucket is drawn again.
    m_draw.m_lastIndex = static_cast<uint32_t>(m_aliasTable.size() - 1);
    m_draw.m_bucketSize = WordModulus();
    m_draw.m_bucketShift = 0;
    if (m_draw.m_lastIndex == 0)
    {
        return;
    }
    const uint32_t n = m_draw.m_lastIndex + 1;
    uint32_t bucketSize = UINT32_MAX / n;
    if (UINT32_MAX % n == m_draw.m_lastIndex)
    {
        ++bucketSize;
    }
    m_draw.m_bucketSize = WordModulus(bucketSize);
    m_draw.m_bucketShift =
        std::has_single_bit(bucketSize) ? static_cast<uint32_t>(std::countr_zero(bucketSize)) : 0;
}

DiscreteDistribution::DiscreteDistribution(std::span<const double> weights)
{
    if (weights.empty())
    {
        m_aliasTable.push_back({1.0, 0});
        setUpDraw();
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
    setUpDraw();
}

}  // namespace world
