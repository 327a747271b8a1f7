#include "src/game/game_state.h"

namespace game
{

GameState::GameState()
{
    tileMap.reset();
}

void GameState::setPlayerCharacters(int32_t player0, int32_t player1, int32_t player2,
                                    int32_t player3)
{
    playerCharacters[0] = player0;
    playerCharacters[1] = player1;
    playerCharacters[2] = player2;
    playerCharacters[3] = player3;
}

}  // namespace game
