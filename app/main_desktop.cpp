// The desktop game (see app/desktop_program.h).
#include "app/desktop_program.h"

int main(int argc, char** argv) {
    return runDesktopProgram(argc, argv);
}
