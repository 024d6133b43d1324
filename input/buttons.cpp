// Buttons and their touch regions.
#include "shell/controller.h"

void MyVonkPutta::stepButtonFeedback() {}
