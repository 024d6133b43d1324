// The desktop game around the host: the SDL platform's extras wired to the controller. Keys and
// pads (boost, turning, Enter, Escape, the stick) become touches through KeyControls; --demo
// puts the autopilot on the player's snake; a resized window lays the game out again; settings
// not yet written go to disk at exit.
// The desktop program and its end-to-end tests both run the game through this.
#pragma once

#include "platform/sdl/sdl_platform.h"
#include "shell/autopilot.h"
#include "shell/keys.h"
#include "shell/vonk.h"

#include <memory>

class DesktopGame {
  public:
    // Starts the host (services, then the controller). The autopilot plays when the platform
    // was opened with `demo`.
    explicit DesktopGame(plat::SdlPlatform& platform);
    ~DesktopGame();
    DesktopGame(const DesktopGame&) = delete;
    DesktopGame& operator=(const DesktopGame&) = delete;

    // One turn of the main loop: the autopilot's look, then events, frame and picture.
    // False once the window was closed.
    bool loopOnce();

    MyVonkPutta& game() { return *host.main; }
    // Writes settings whose delayed write is still due (the program is about to end).
    void flushSettings();

    static constexpr int kBoostKeyTouchId = KeyControls::kBoostId; // the touch the boost key holds

    plat::SdlPlatform& platform;
    Vonk host;
    std::unique_ptr<Autopilot> autopilot; // set in attract mode
    std::unique_ptr<KeyControls> keys;    // keyboard and pads
};
