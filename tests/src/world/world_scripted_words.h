// A word source for the generator's engine that hands out programmed words, so
// that a test fixes what every draw sees and how many words it takes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "src/world/world_random.h"

namespace world_test
{

class ScriptedWords : public world::RandomWordSource
{
public:
    explicit ScriptedWords(std::vector<uint32_t> words = {}) : m_words(std::move(words)) {}

    uint32_t nextWord() override
    {
        if (m_next >= m_words.size())
        {
            ADD_FAILURE() << "a draw wanted word " << m_next << " of " << m_words.size();
            return 0;
        }
        return m_words[m_next++];
    }

    size_t used() const { return m_next; }
    size_t left() const { return m_words.size() - m_next; }

private:
    std::vector<uint32_t> m_words;
    size_t m_next = 0;
};

// The smallest word that uniform01 turns into fraction or more.
constexpr uint32_t wordForFraction(double fraction)
{
    const double scaled = fraction * 4294967296.0;
    const uint32_t word = static_cast<uint32_t>(scaled);
    return static_cast<double>(word) < scaled ? word + 1 : word;
}

}  // namespace world_test
