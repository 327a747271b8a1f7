/*
 * Checks GameCharacters, which keeps two shared character rosters, normal and hardcore, from one
 * call to the next. Before each test the fixture sends the progress log to a vector. After each
 * test it lifts any allocation filter, shuts the rosters down and detaches the writer, so the next
 * test starts from empty rosters. The tests cover roster size and content, reuse of storage when
 * initialize runs twice, the out-of-memory path, and the lines sent to the print log and to the
 * progress writer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlinthMemory.h"
#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_game_characters.h"
#include "support/PrintCapture.h"

namespace
{

// Lines from the progress writer, each prefixed "E " for an error or "I " otherwise; cleared in
// SetUp.
std::vector<std::string> g_progressLines;

void recordProgress(bool error, const char* line)
{
    g_progressLines.push_back(std::string(error ? "E " : "I ") + line);
}

class GameCharactersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_progressLines.clear();
        GameCharacters::setProgressLogWriter(recordProgress);
    }
    void TearDown() override
    {
        // The filter is lifted first so shutdown and later tests can allocate even when a test
        // left it set.
        Plinth::SetAllocationFilter(nullptr);
        GameCharacters::shutdown();
        GameCharacters::setProgressLogWriter(nullptr);
    }
};

TEST_F(GameCharactersTest, InitializeGivesTwoEmptyRostersOf32)
{
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(GameCharacters::initialize(), 0);
    for (CharacterRoster* roster :
         {&GameCharacters::getNormalCharacters(), &GameCharacters::getHardcoreCharacters()})
    {
        // Each roster holds 32 default characters and owns its storage rather than borrowing it.
        ASSERT_EQ(roster->getCount(), 32u);
        EXPECT_FALSE(roster->isBorrowed());
        for (const serialization::Character& character : *roster)
        {
            EXPECT_TRUE(savetest::sameCharacter(character, serialization::Character{}));
        }
    }
    // The print lines say "initialize():" while the progress lines say "initialize:"; each pair
    // appears once per roster.
    EXPECT_EQ(capture.text(Plinth::PRINT_INFORMATION),
              "GameCharacters::initialize(): allocating memory\n"
              "GameCharacters::initialize(): finished.\n"
              "GameCharacters::initialize(): allocating memory\n"
              "GameCharacters::initialize(): finished.\n");
    EXPECT_EQ(g_progressLines,
              (std::vector<std::string>{"I GameCharacters::initialize: allocating memory\n",
                                        "I GameCharacters::initialize: finished.\n",
                                        "I GameCharacters::initialize: allocating memory\n",
                                        "I GameCharacters::initialize: finished.\n"}));
}

TEST_F(GameCharactersTest, ASecondInitializeKeepsTheCharacters)
{
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(GameCharacters::initialize(), 0);
    GameCharacters::getHardcoreCharacters()[9] = savetest::sampleCharacter(9);
    const serialization::Character* storage = GameCharacters::getHardcoreCharacters().getElements();
    // Nothing may be allocated now.
    Plinth::SetAllocationFilter([](size_t, size_t) { return false; });
    EXPECT_EQ(GameCharacters::initialize(), 0);
    Plinth::SetAllocationFilter(nullptr);
    EXPECT_EQ(GameCharacters::getHardcoreCharacters().getElements(), storage);
    EXPECT_TRUE(savetest::sameCharacter(GameCharacters::getHardcoreCharacters()[9],
                                        savetest::sampleCharacter(9)));
}

TEST_F(GameCharactersTest, RunningOutOfMemoryStopsAtTheNormalRoster)
{
    PlinthTest::PrintCapture capture;
    // With no allocation allowed, initialize returns PE_OUT_OF_MEMORY and both rosters stay at
    // count 0.
    Plinth::SetAllocationFilter([](size_t, size_t) { return false; });
    EXPECT_EQ(GameCharacters::initialize(), Plinth::PE_OUT_OF_MEMORY);
    Plinth::SetAllocationFilter(nullptr);
    EXPECT_EQ(GameCharacters::getNormalCharacters().getCount(), 0u);
    EXPECT_EQ(GameCharacters::getHardcoreCharacters().getCount(), 0u);
    EXPECT_TRUE(capture.contains(
        Plinth::PRINT_ERROR,
        "Plinth::PArray<class serialization::Character,8>::resize: Insufficient memory to resize "
        "array"));
    // Only two progress lines are written, the second being the error, so nothing is logged for
    // the hardcore roster after the normal one fails.
    ASSERT_EQ(g_progressLines.size(), 2u);
    EXPECT_EQ(g_progressLines[1].rfind("E GameCharacters::initialize failed with error: ", 0), 0u);
}

TEST_F(GameCharactersTest, ShutdownFreesBoth)
{
    PlinthTest::PrintCapture capture;
    ASSERT_EQ(GameCharacters::initialize(), 0);
    // shutdown leaves both rosters at count 0, with a null element pointer for the normal roster.
    GameCharacters::shutdown();
    EXPECT_EQ(GameCharacters::getNormalCharacters().getCount(), 0u);
    EXPECT_EQ(GameCharacters::getNormalCharacters().getElements(), nullptr);
    EXPECT_EQ(GameCharacters::getHardcoreCharacters().getCount(), 0u);
    EXPECT_TRUE(capture.contains(Plinth::PRINT_INFORMATION,
                                 "GameCharacters::shutdown(): freeing memory\n"));
    EXPECT_EQ(g_progressLines.back(), "I GameCharacters::shutdown: freeing memory.\n");
}

}  // namespace
