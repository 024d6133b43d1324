// The settings panel: the control scheme.
#include "shell/controller.h"

void MyVonkPutta::stepSettingsPanelFade() {}
