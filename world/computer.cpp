// Computer snakes: birth, steering, culling far ones.
#include "shell/controller.h"

void MyVonkPutta::cullFarSnakes() {}
void MyVonkPutta::birthComputerSnakes() {}
void MyVonkPutta::steerComputerSnakes() {}
