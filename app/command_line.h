// The desktop program's command line.
#pragma once

#include <cstdint>
#include <string>

struct CommandLine {
    bool hasSeed = false;
    uint64_t seed = 0;     // --seed N
    std::string dataDir;   // --data-dir DIR
    int windowWidth = 854; // --window WxH
    int windowHeight = 480;
    bool fullscreen = false; // --fullscreen
    int frames = 0;          // --frames N: stop after N frames; 0 runs until closed
    std::string screenshot;  // --screenshot FILE.png: the last frame
    bool demo = false;       // --demo
    std::string dumpAtlas;   // --dump-atlas DIR: write every atlas sheet as PNG into DIR and stop
    std::string server;      // --server HOST:PORT: PLAY ONLINE plays there (the WebSocket address)
    std::string serverCa;    // --server-ca FILE: the authorities a wss:// server's certificate chains to
    bool help = false;       // --help
};

// Reads the flags (argv[0] is the program). Returns "" when they are good, else a one-line reason.
std::string parseCommandLine(int argc, const char* const* argv, CommandLine& out);

// The --help text.
std::string usageText();
