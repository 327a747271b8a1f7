// Random draws of the world generator: Boost's 32-bit Mersenne twister and the
// distributions drawn through it, each taking engine words in a fixed way, so
// that one seed always gives one world. A scripted word source can stand in for
// the engine, so that tests set the words a draw sees.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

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

// The 32-bit Mersenne twister (MT19937) made a block at a time: each twist of
// its 624 words of state is tempered into a block of 624 output words at once,
// which the draws then read one by one. The words are those of Boost's mt19937
// with the same seed, in the same order.
class MersenneTwisterBlock
{
public:
    static constexpr uint32_t kStateWords = 624;

    // The standard seeding; the first block is made by the first refill.
    explicit MersenneTwisterBlock(uint32_t seed);

    // Twists the state and tempers it into words.
    void refill();

    const uint32_t* words() const { return m_words.data(); }

private:
    std::array<uint32_t, kStateWords> m_state;
    std::array<uint32_t, kStateWords> m_words{};
};

// The generator's engine. It is a uniform random bit generator over all 32-bit
// words, which is what the distributions below draw from.
class WorldRandom
{
public:
    using result_type = uint32_t;
    class Cursor;

    // Seeds the engine the standard way.
    explicit WorldRandom(uint32_t seed) : m_engine(seed) {}
    // The read position lives in the object; a copy would draw the same words.
    WorldRandom(const WorldRandom&) = delete;
    WorldRandom& operator=(const WorldRandom&) = delete;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    // The next word: the scripted source's while one is set, else the engine's.
    result_type operator()()
    {
        if (m_next != m_end) [[likely]]
        {
            return m_engine.words()[m_next++];
        }
        return nextWordPastBlock();
    }

    // Draws come from source until it is set back to null; the engine's own
    // state does not move meanwhile. The source must outlive its use.
    void setWordSource(RandomWordSource* source);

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
    // The scripted source's word, or the first word of a new block.
    result_type nextWordPastBlock();

    MersenneTwisterBlock m_engine;
    // Words m_next to m_end - 1 of the block are still to be drawn; while a
    // scripted source stands in, m_end is held at m_next.
    uint32_t m_next = MersenneTwisterBlock::kStateWords;
    uint32_t m_end = MersenneTwisterBlock::kStateWords;
    RandomWordSource* m_script = nullptr;
};

// Draws the engine's words with the read position held in the loop that draws
// them, not in the engine, for loops that draw many words: the same words in
// the same order. While a cursor lives, draw through it alone; it hands the
// position back when it goes.
class WorldRandom::Cursor
{
public:
    using result_type = uint32_t;

    explicit Cursor(WorldRandom& random)
        : m_random(random),
          m_next(random.m_engine.words() + random.m_next),
          m_end(random.m_engine.words() + random.m_end)
    {
    }
    ~Cursor() { m_random.m_next = static_cast<uint32_t>(m_next - m_random.m_engine.words()); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }

    result_type operator()()
    {
        if (m_next != m_end) [[likely]]
        {
            return *m_next++;
        }
        m_random.m_next = m_random.m_end;
        const result_type word = m_random.nextWordPastBlock();
        m_next = m_random.m_engine.words() + m_random.m_next;
        m_end = m_random.m_engine.words() + m_random.m_end;
        return word;
    }

private:
    WorldRandom& m_random;
    const uint32_t* m_next;
    const uint32_t* m_end;
};

// x modulo a divisor fixed ahead, by two multiplications in place of a
// division: exact for every 32-bit x and every divisor from 1 to 2^32.
class WordModulus
{
public:
    constexpr WordModulus() : WordModulus(1) {}
    explicit constexpr WordModulus(uint64_t divisor)
        : m_divisor(divisor), m_multiplier(UINT64_MAX / divisor + 1)
    {
    }

    // x divided by the divisor, rounded down: the top 64 bits of the
    // multiplier times x, exact for the same reason. A divisor of 1 wraps the
    // multiplier to 0, and is taken apart.
    constexpr uint32_t quotient(uint32_t x) const
    {
        if (m_divisor == 1)
        {
            return x;
        }
        const uint64_t high = (m_multiplier >> 32) * x + (((m_multiplier & 0xFFFFFFFFu) * x) >> 32);
        return static_cast<uint32_t>(high >> 32);
    }

    constexpr uint32_t operator()(uint32_t x) const
    {
        // The top 64 bits of the 128-bit product (m_multiplier * x mod 2^64) *
        // divisor, from 32-bit halves; no partial sum reaches 2^64.
        const uint64_t fraction = m_multiplier * x;
        const uint64_t high =
            (fraction >> 32) * m_divisor + (((fraction & 0xFFFFFFFFu) * m_divisor) >> 32);
        return static_cast<uint32_t>(high >> 32);
    }

    // Whether x modulo a divisor of at most 2^16 is at most a limit, by one
    // multiplication: the low 64 bits of the multiplier times x lie from r
    // times the multiplier to less than 2^32 past it, for the remainder r, and
    // the multiplier passes 2^48. So the remainder is at most limit exactly
    // when those bits are at most fractionAtMost (limit).
    constexpr uint64_t fraction(uint32_t x) const { return m_multiplier * x; }
    constexpr uint64_t fractionAtMost(uint32_t limit) const
    {
        return uint64_t{limit} + 1 >= m_divisor ? UINT64_MAX
                                                : m_multiplier * (uint64_t{limit} + 1) - 1;
    }

private:
    uint64_t m_divisor;
    uint64_t m_multiplier;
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

    // An alias entry as the draw reads it: uniform01 lies below the threshold
    // exactly when the word lies below keepBelow, the threshold times 2^32
    // rounded up (the scaling by a power of two is exact).
    struct DrawEntry
    {
        uint64_t keepBelow;
        uint32_t alias;
    };

    // The draw by value, for loops that keep it at hand; it reads the
    // distribution's table, which must outlive it.
    class Draw
    {
    public:
        // random is the engine or a cursor on it.
        template <typename Words>
        int32_t operator()(Words& random) const
        {
            const uint32_t test = random();
            const uint32_t index = drawIndex(random);
            const DrawEntry& entry = m_table[index];
            // Without a branch: which of the two it is cannot be predicted.
            const uint32_t keep = 0u - static_cast<uint32_t>(test < entry.keepBelow);
            return static_cast<int32_t>((index & keep) | (entry.alias & ~keep));
        }

    private:
        friend class DiscreteDistribution;

        // WorldRandom::uniformInt (0, n - 1) with its bucket size worked out
        // once: the same words and the same result.
        template <typename Words>
        uint32_t drawIndex(Words& random) const
        {
            if (m_lastIndex == 0)
            {
                return 0;
            }
            for (;;)
            {
                const uint32_t word = random();
                const uint32_t index =
                    m_bucketShift != 0 ? word >> m_bucketShift : m_bucketSize.quotient(word);
                if (index <= m_lastIndex) [[likely]]
                {
                    return index;
                }
            }
        }

        const DrawEntry* m_table = nullptr;
        uint32_t m_lastIndex = 0;
        WordModulus m_bucketSize;
        // log2 of the bucket size when that is a power of two, else 0.
        uint32_t m_bucketShift = 0;
    };

    // Class 0 always.
    DiscreteDistribution();
    // Weights must not be negative; an empty list gives class 0 always.
    explicit DiscreteDistribution(std::span<const double> weights);
    DiscreteDistribution(const DiscreteDistribution& other);
    DiscreteDistribution& operator=(const DiscreteDistribution& other);

    // random is the engine or a cursor on it.
    template <typename Words>
    int32_t operator()(Words& random) const
    {
        return m_draw(random);
    }

    const Draw& draw() const { return m_draw; }
    int32_t classCount() const { return static_cast<int32_t>(m_aliasTable.size()); }
    std::span<const AliasEntry> aliasTable() const { return m_aliasTable; }

private:
    void setUpDraw();

    std::vector<AliasEntry> m_aliasTable;
    std::vector<DrawEntry> m_drawTable;
    Draw m_draw;
};

}  // namespace world
