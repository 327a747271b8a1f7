#include <gtest/gtest.h>

#include "src/flash/flash_player.h"
#include "src/game/game_state.h"

namespace
{

TEST(GameSession, AchievementsComeLowestFirstUntilNoneIsLeft)
{
    game::GameSession session;
    session.achievementMasks[1] = (1u << 3) | (1u << 7);
    session.achievementMasks[3] = 1u << 31;
    EXPECT_EQ(session.popAchievement(0), game::GameSession::kNoAchievement);
    EXPECT_EQ(session.popAchievement(1), 3u);
    EXPECT_EQ(session.popAchievement(1), 7u);
    EXPECT_EQ(session.popAchievement(1), game::GameSession::kNoAchievement);
    EXPECT_EQ(session.popAchievement(3), 31u);
    EXPECT_EQ(session.achievementMasks[3], 0u);
    // A player that does not exist has none.
    EXPECT_EQ(session.popAchievement(4), game::GameSession::kNoAchievement);
}

TEST(GameSession, AFinishedSessionOnlyCountsDownAndAnUnboundOneDoesNothing)
{
    FlashPlayer player;  // no movie: an advance would do nothing either
    game::GameState state;
    game::GameSession session;
    ASSERT_EQ(session.initialize(&state), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(session.isBound());

    // The movie's command is seen by the next update: five frames later the
    // application may act.
    state.sharedState.hasCommand = true;
    ASSERT_EQ(session.update(0.016f, player), Plinth::PE_NO_ERROR);
    EXPECT_TRUE(session.finished);
    EXPECT_EQ(session.countdown, game::GameSession::kFinishCountdown);
    for (int32_t expected : {4, 3, 2, 1, 0, 0})
    {
        ASSERT_EQ(session.update(0.016f, player), Plinth::PE_NO_ERROR);
        EXPECT_EQ(session.countdown, expected);
    }

    // After the game is left, a frame that still runs touches no state.
    ASSERT_EQ(session.shutdown(), Plinth::PE_NO_ERROR);
    EXPECT_FALSE(session.isBound());
    session.finished = false;
    EXPECT_EQ(session.update(0.016f, player), Plinth::PE_NO_ERROR);
    EXPECT_FALSE(session.finished);
}

}  // namespace
