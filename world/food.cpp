// Food: creation, culling, eating, growth, the eaten animation and batching.
#include "shell/controller.h"

void MyVonkPutta::cullFarFood() {}
void MyVonkPutta::eatFood(MyVonk&) {}
void MyVonkPutta::updateFood() {}
