// Skin colours and patterns, per-colour pictures.
#include "shell/controller.h"

void MyVonkPutta::buildSkinColourTables() {}
void MyVonkPutta::buildSkinPatterns() {}
void MyVonkPutta::setSkin(MyVonk& s, int32_t code) { s.rcv = code; }
