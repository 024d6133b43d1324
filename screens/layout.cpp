// Screen layout in 480-unit-high coordinates.
#include "shell/controller.h"

void MyVonkPutta::resize() {}
