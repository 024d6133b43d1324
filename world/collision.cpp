// Collisions with other snakes' bodies and the arena edge, death and remains.
#include "shell/controller.h"

bool MyVonkPutta::collideAndDie(MyVonk&) { return false; }
