// The texture phase: every picture of the game drawn at start-up, and the images made from them.
#include "shell/controller.h"

void MyVonkPutta::texturePhase() {}
void MyVonkPutta::makeGameImages() {}
