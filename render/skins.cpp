// Skin colours and patterns, per-colour pictures.
#include "shell/controller.h"

void MyVonkPutta::buildSkinColourTables() {}
void MyVonkPutta::buildSkinPatterns() {}
