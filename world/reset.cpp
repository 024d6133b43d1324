// The world reset between games.
#include "shell/controller.h"

void MyVonkPutta::RestartVonkGame() {}
