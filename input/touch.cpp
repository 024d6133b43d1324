// Touch steering: the finger, arrow and joystick schemes and the boost zone.
#include "shell/controller.h"

void MyVonkPutta::registerTouchHandlers() {}
void MyVonkPutta::stepBoostButtonOpacity() {}
void MyVonkPutta::stepFingerMarkers() {}
