// Keys and pads as touches: turn keys and the stick hold one steering touch, the boost holds a
// touch on the boost button, Enter and Escape tap buttons.
#include "shell/keys.h"
#include "shell/controller.h"

#include <algorithm>
#include <cmath>

void holdBoostButton(MyVonkPutta& c, plat::Stage& stage, int id, bool on, bool& held) {
    if (on) {
        const bool boostable = c.single_player && !c.choosing_skin && c.snake && !c.snake->dead &&
                               schemeInfo(c.control_mode).boost;
        if (held || !boostable || !stage.onTouchBegin) return;
        held = true;
        stage.onTouchBegin(c.boostButtonStagePoint(id));
    } else if (held) {
        held = false;
        if (stage.onTouchEnd) stage.onTouchEnd(c.boostButtonStagePoint(id));
    }
}

KeyControls::KeyControls(MyVonkPutta& game) : c(game) {}

bool KeyControls::inGame() const {
    return c.playing && c.single_player && !c.choosing_skin && c.snake && !c.snake->dead;
}

void KeyControls::send(plat::Stage& stage, char kind, int id, double rootX, double rootY) {
    // Root units back to stage pixels: the inverse of the game's own conversion.
    const double k = (c.is_mac ? 2 : 1) * c.force_game_scale;
    if (!(k > 0)) return;
    const plat::TouchPoint p{id, rootX / k, rootY / k};
    auto& handler = kind == 'b' ? stage.onTouchBegin : kind == 'm' ? stage.onTouchMove : stage.onTouchEnd;
    if (handler) handler(p);
}

void KeyControls::tap(plat::Stage& stage, const Btn* b) {
    if (!b || b->disabled || !b->ii || c.ccfr < 8) return;
    Rect r;
    if (!c.rootBounds(b->ii.get(), r)) return;
    const double x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    send(stage, 'b', kTapId, x, y);
    send(stage, 'e', kTapId, x, y);
}

void KeyControls::key(plat::Stage& stage, plat::GameKey k, bool down) {
    switch (k) {
    case plat::GameKey::Left:
    case plat::GameKey::Right:
        (k == plat::GameKey::Left ? left_ : right_) = down;
        if (!left_ && !right_ && !stickOn_) liftSteer(stage);
        break;
    case plat::GameKey::Start:
        // The menu's own play button (the one that needs no network), only on the idle menu.
        if (down && !c.playing && !c.settings_shown && !c.choosing_skin && c.dead_mtm == -1)
            tap(stage, c.offlinebtn.get());
        break;
    case plat::GameKey::Back:
        if (!down) break;
        if (c.choosing_skin)
            tap(stage, c.skinokbtn.get());
        else if (c.settings_shown)
            tap(stage, c.settingsokbtn.get());
        break;
    }
}

void KeyControls::boost(plat::Stage& stage, bool on) {
    holdBoostButton(c, stage, kBoostId, on, boostHeld_);
}

void KeyControls::stick(plat::Stage& stage, double x, double y) {
    stickX_ = std::isfinite(x) ? std::clamp(x, -1.0, 1.0) : 0;
    stickY_ = std::isfinite(y) ? std::clamp(y, -1.0, 1.0) : 0;
    const double m = std::hypot(stickX_, stickY_);
    stickOn_ = m >= (stickOn_ ? kStickOff : kStickOn);
    if (!stickOn_ && !left_ && !right_) liftSteer(stage);
}

void KeyControls::liftSteer(plat::Stage& stage) {
    if (!steering) return;
    steering = false;
    send(stage, 'e', kSteerId, touchX_, touchY_);
}

void KeyControls::steerTo(plat::Stage& stage, double angle) {
    heading = angle;
    // The scheme's own way of touching for a heading (Input::steeringTouchDown and
    // steeringTouchAt): the touch goes down, then moves where it heads the snake.
    if (!steering) {
        c.steeringTouchDown(angle, touchX_, touchY_);
        send(stage, 'b', kSteerId, touchX_, touchY_);
        steering = true;
    }
    double x = 0, y = 0;
    if (!c.steeringTouchAt(angle, kSteerId, x, y)) { // another finger steers: wait until it lets go
        liftSteer(stage);
        return;
    }
    touchX_ = x;
    touchY_ = y;
    send(stage, 'm', kSteerId, touchX_, touchY_);
}

void KeyControls::step(plat::Stage& stage) {
    // The frame's tick count is spent by the time keys are looked at: take the last frame's
    // from the running count, as the next frame will count about as many.
    if (lastFr_ >= 0 && c.fr > lastFr_ && c.fr - lastFr_ <= 5 * 1.3) lastVfr_ = c.fr - lastFr_;
    lastFr_ = c.fr;
    if (!inGame() || c.ccfr < 8) {
        liftSteer(stage);
        return;
    }
    if (stickOn_) {
        steerTo(stage, std::atan2(stickY_, stickX_));
        return;
    }
    if (left_ == right_) { // neither, or both: no turn
        liftSteer(stage);
        return;
    }
    const MyVonk& s = *c.snake;
    // The snake's own turning rate this frame (mamu times its scale and speed factors), so the
    // wanted heading leads the snake by one frame's turn.
    double rate = c.mamu * lastVfr_;
    if (std::isfinite(s.scang)) rate *= s.scang;
    if (std::isfinite(s.spang)) rate *= s.spang;
    if (!std::isfinite(rate) || rate < 0) rate = 0;
    double base = steering ? heading : s.ang;
    if (!std::isfinite(base)) base = 0;
    // Never run far ahead of the snake: a released key then leaves it nearly where it is.
    if (steering && std::isfinite(s.ang)) {
        double lead = std::remainder(base - s.ang, 2 * M_PI);
        const double most = 2 * rate + 0.05;
        lead = std::clamp(lead, -most, most);
        base = s.ang + lead;
    }
    steerTo(stage, base + (right_ ? rate : -rate));
}

void KeyControls::releaseAll(plat::Stage& stage) {
    left_ = right_ = false;
    stick(stage, 0, 0);
    boost(stage, false);
}
