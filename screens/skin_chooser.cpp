// The skin chooser with its swimming demonstration snake.
#include "shell/controller.h"

void MyVonkPutta::stepSkinChooserFade() {}
void MyVonkPutta::stepSkinPreview() {}
