// Snake motion: turning, advancing, the body step, boosting.
#include "shell/controller.h"

void MyVonkPutta::payBoost(MyVonk&) {}
void MyVonkPutta::boostRamp() {}
void MyVonkPutta::moveSnakes() {}
