#include "app/desktop_game.h"

DesktopGame::DesktopGame(plat::SdlPlatform& p) : platform(p), host(p) {
    host.firstFrame();
    keys = std::make_unique<KeyControls>(*host.main);
    platform.onBoostKey = [this](bool on) { keys->boost(platform.stage(), on); };
    platform.onGameKey = [this](plat::GameKey k, bool down) { keys->key(platform.stage(), k, down); };
    platform.onStick = [this](double x, double y) { keys->stick(platform.stage(), x, y); };
    // A resized or maximised window lays the game out again for its new size.
    platform.stage().onResize = [this] { game().relayout(); };
    if (platform.demo) autopilot = std::make_unique<Autopilot>(*host.main);
}

DesktopGame::~DesktopGame() {
    platform.onBoostKey = nullptr;
    platform.onGameKey = nullptr;
    platform.onStick = nullptr;
    platform.stage().onResize = nullptr;
    flushSettings();
}

void DesktopGame::flushSettings() {
    MyVonkPutta& c = game();
    if (c.sso_lsmtm == -1 || !c.sso) return;
    try {
        if (c.sso->flush()) c.sso_lsmtm = -1;
    } catch (...) {
    }
}

bool DesktopGame::loopOnce() {
    // The autopilot's hands rest while the window is away, as a player's would.
    if (autopilot && platform.active()) autopilot->step(platform.stage());
    if (platform.active()) keys->step(platform.stage());
    return platform.loopOnce();
}
