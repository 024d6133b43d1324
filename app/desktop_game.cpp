#include "app/desktop_game.h"

DesktopGame::DesktopGame(plat::SdlPlatform& p) : platform(p), host(p) {
    host.firstFrame();
    platform.onBoostKey = [this](bool on) { holdBoost(on); };
    // A resized or maximised window lays the game out again for its new size.
    platform.stage().onResize = [this] { game().relayout(); };
    if (platform.demo) autopilot = std::make_unique<Autopilot>(*host.main);
}

DesktopGame::~DesktopGame() {
    platform.onBoostKey = nullptr;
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

void DesktopGame::holdBoost(bool on) {
    MyVonkPutta& c = game();
    plat::Stage& stage = platform.stage();
    if (on) {
        // Only where a touch on the boost button boosts: in a game, in the arrow and joystick
        // schemes. Anywhere else the point would steer or press a menu button beneath it.
        const bool boostable = c.single_player && !c.choosing_skin && c.snake && !c.snake->dead &&
                               (c.control_mode == 2 || c.control_mode == 3);
        if (boostTouch_ || !boostable || !stage.onTouchBegin) return;
        boostTouch_ = true;
        stage.onTouchBegin(c.boostButtonStagePoint(kBoostKeyTouchId));
    } else if (boostTouch_) {
        boostTouch_ = false;
        if (stage.onTouchEnd) stage.onTouchEnd(c.boostButtonStagePoint(kBoostKeyTouchId));
    }
}

bool DesktopGame::loopOnce() {
    // The autopilot's hands rest while the window is away, as a player's would.
    if (autopilot && platform.active()) autopilot->step(platform.stage());
    return platform.loopOnce();
}
