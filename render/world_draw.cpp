// Drawing the world each frame: camera, floor, food, snakes, border.
#include "shell/controller.h"

void MyVonkPutta::redraw() {}
