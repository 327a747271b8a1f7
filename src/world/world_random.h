// Random draws of the world generator: Boost's 32-bit Mersenne twister and the
// distributions drawn through it, each taking engine words in a fixed way, so
// that one seed always gives one world. A scripted word source can stand in for
// the engine, so that tests set the words a draw sees.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_01.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <boost/random/uniform_smallint.hpp>

namespace world
{

// Hands out 32-bit words in place of the engine.
class RandomWordSource
{
public:
    virtual ~RandomWordSource() = default;
    virtual uint32_t nextWord() = 0;
};

// The generator's engine. It is a uniform random bit generator over all 32-bit
// words, which is what the distributions below draw from.
class WorldRandom
{
public:
    using result_type = uint32_t;

    // Seeds the engine the standard way.
    explicit WorldRandom(uint32_t seed) : m_engine(seed) {}

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    // The next word: the scripted source's while one is set, else the engine's.
    result_type operator()() { return m_script != nullptr ? m_script->nextWord() : m_engine(); }

    // Draws come from source until it is set back to null; the engine's own
    // state does not move meanwhile. The source must outlive its use.
    void setWordSource(RandomWordSource* source) { m_script = source; }

    // Boost's uniform_smallint: a + word modulo (b - a + 1); one word even when
    // a = b.
    template <typename Int>
    Int uniformSmallInt(Int a, Int b)
    {
        static_assert(std::is_integral_v<Int> && sizeof(Int) <= sizeof(result_type));
        return boost::random::uniform_smallint<Int>(a, b)(*this);
    }

    // Boost's uniform_int: the words are cut into b - a + 1 buckets of equal
    // size and a word beyond the last whole bucket is drawn again; no word at
    // all when a = b.
    template <typename Int>
    Int uniformInt(Int a, Int b)
    {
        static_assert(std::is_integral_v<Int> && sizeof(Int) <= sizeof(result_type));
        return boost::random::uniform_int_distribution<Int>(a, b)(*this);
    }

    // Boost's uniform_01: one word times 2^-32, in [0, 1).
    double uniform01() { return boost::uniform_01<double>()(*this); }

    // Boost's uniform_real: word / 2^32 * (b - a) + a, drawn again while it
    // reaches b.
    double uniformReal(double a, double b)
    {
        return boost::random::uniform_real_distribution<double>(a, b)(*this);
    }

private:
    boost::random::mt19937 m_engine;
    RandomWordSource* m_script = nullptr;
};

// A weighted draw over the classes 0 to n - 1 by an alias table, built and
// drawn as Boost's discrete_distribution did before it changed its draw: one
// draw takes uniform01 first and then uniformInt (0, n - 1) for the index; the
// index stands when the first value lies below its threshold, else its alias.
class DiscreteDistribution
{
public:
    struct AliasEntry
    {
        double threshold;
        int32_t alias;

        bool operator==(const AliasEntry&) const = default;
    };

    // Class 0 always.
    DiscreteDistribution();
    // Weights must not be negative; an empty list gives class 0 always.
    explicit DiscreteDistribution(std::span<const double> weights);

    int32_t operator()(WorldRandom& random) const
    {
        const double test = random.uniform01();
        const uint32_t index = drawIndex(random);
        const AliasEntry& entry = m_aliasTable[index];
        // Without a branch: which of the two it is cannot be predicted.
        const uint32_t keep = 0u - static_cast<uint32_t>(test < entry.threshold);
        return static_cast<int32_t>((index & keep) | (static_cast<uint32_t>(entry.alias) & ~keep));
    }

    int32_t classCount() const { return static_cast<int32_t>(m_aliasTable.size()); }
    std::span<const AliasEntry> aliasTable() const { return m_aliasTable; }

private:
    // WorldRandom::uniformInt (0, n - 1) with its bucket size worked out once:
    // the same words and the same result.
    uint32_t drawIndex(WorldRandom& random) const
    {
        if (m_lastIndex == 0)
        {
            return 0;
        }
        for (;;)
        {
            const uint32_t word = random();
            const uint32_t index = m_bucketShift != 0 ? word >> m_bucketShift : word / m_bucketSize;
            if (index <= m_lastIndex)
            {
                return index;
            }
        }
    }
    void setUpIndexDraw();

    std::vector<AliasEntry> m_aliasTable;
    uint32_t m_lastIndex = 0;
    uint32_t m_bucketSize = 1;
    // log2 of the bucket size when that is a power of two, else 0.
    uint32_t m_bucketShift = 0;
};

}  // namespace world
