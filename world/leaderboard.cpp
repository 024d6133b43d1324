// The invented top list, the player's rank and the score.
#include "shell/controller.h"

void MyVonkPutta::buildLeaderboardEntries() {}
void MyVonkPutta::updateLeaderboard() {}
