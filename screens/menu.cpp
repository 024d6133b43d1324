// The main menu and the name field.
#include "shell/controller.h"

void MyVonkPutta::buildNameField() {}
void MyVonkPutta::buildScreens() {}
void MyVonkPutta::putNameFieldInOverlay() {}
void MyVonkPutta::cutTypedName() {}
