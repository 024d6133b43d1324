// The desktop program from its command line to its end: reads the command line, opens the SDL
// platform, starts the game and runs one game frame per displayed frame until the window closes
// (or --frames is reached). Returns the program's exit status.
#pragma once

#include "app/desktop_game.h"

#include <functional>

// `started`, when given, runs once the game is up, before its first frame of the loop.
int runDesktopProgram(int argc, char** argv, const std::function<void(DesktopGame&)>& started = {});
