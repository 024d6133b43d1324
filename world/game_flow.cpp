// From the menu into a game, from a death back to the menu, and the world reset.
#include "shell/controller.h"

void MyVonkPutta::stepFadeIntoGame() {}
void MyVonkPutta::stepFadeToMenu() {}
void MyVonkPutta::showGame() {}
void MyVonkPutta::endSinglePlayer() {}
