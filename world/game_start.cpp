// Starting a single-player game, the player's steering and food seeding.
#include "shell/controller.h"

void MyVonkPutta::startSinglePlayer() {}
void MyVonkPutta::applySteering() {}
void MyVonkPutta::seedFoodNearPlayer() {}
