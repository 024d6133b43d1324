// Touch steering: the finger, arrow and joystick schemes and the boost zone.
#include "input/input.h"

#include <algorithm>
#include <cmath>

namespace {

// Nearest multiple of 3, halves going up.
double snap3(double v) {
    // Flooring after adding a half makes halves go up on both sides of zero: 4.5 gives 6 and -4.5
    // gives -3, where std::round would give -6.
    return std::floor(v / 3 + 0.5) * 3;
}

double dist(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

// The handlers capture this, so the stage must not call them once the controller is gone.
void Input::registerTouchHandlers() {
    fingers.reserve(8);
    touch_regions.reserve(16);
    down_btns.reserve(32);
    stg->onTouchBegin = [this](const plat::TouchPoint& p) { startTouch(p); };
    stg->onTouchMove = [this](const plat::TouchPoint& p) { trackTouch(p); };
    stg->onTouchEnd = [this](const plat::TouchPoint& p) { endTouch(p); };
}

bool Input::touchToRoot(const plat::TouchPoint& p, double& x, double& y) const {
    // A point far outside the screen keeps its side but not its distance, so that the sums and
    // differences of touch points the steering takes stay finite (a platform may pass finger
    // positions it has not clamped).
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    // The finite test has to come first: clamp passes NaN through and would turn an infinity into
    // an ordinary far point.
    constexpr double kFar = 1e7;
    x = std::clamp(p.x, -kFar, kFar);
    y = std::clamp(p.y, -kFar, kFar);
    // boostButtonStagePoint divides by this same factor, so a change to the scaling here must be
    // made there too.
    if (is_mac) {
        x *= 2;
        y *= 2;
    }
    x *= force_game_scale;
    y *= force_game_scale;
    return std::isfinite(x) && std::isfinite(y);
}

void Input::followPlayer() {
    if (!(single_player || policy == WorldPolicy::Client) || !snake) return;
    const Handle<MyVonk> h = snake_pool.handleOf(*snake);
    if (h == steered) return;
    steered = h;
    twang = snake->ang;
}

void Input::holdBoost(bool on) {
    boosting = on;
    if (command.boost == on) return;
    command.boost = on;
    command.heading = kNaN;
    ++command.seq;
    if (snake) snake->cmd = command;
}

void Input::steerPlayer() {
    followPlayer();
    // The world applies no command elsewhere (online, the server does: the command goes there).
    if (choosing_skin || !(single_player || policy == WorldPolicy::Client)) return;
    if (xm != lsxm || ym != lsym) {
        lsxm = xm;
        lsym = ym;
        if (!snake) return;
        double heading = kNaN; // the dead centre of steering from the centre: no new wish
        const Steering way = schemeInfo(control_mode).steering;
        if (way == Steering::FromStick) {
            heading = std::atan2(ym - jsy, xm - jsx);
            if (joystick_ii) {
                joystick_ii->x = jsx + 24 * std::cos(heading);
                joystick_ii->y = jsy + 24 * std::sin(heading);
            }
        } else if (way == Steering::Arrow) {
            heading = twang;
        } else if (xm * xm + ym * ym > 256) {
            heading = std::atan2(ym, xm);
        }
        command.heading = heading;
        ++command.seq;
        snake->cmd = command;
    }
}

void Input::resetInput() {
    boosting = false;
    command.boost = false;
    command.heading = kNaN;
    boost_a = 0;
    control_touch_down = false;
    snake_wmd = false;
    snake_md = false;
    fingers.clear(); // keeps its capacity
    finger_count = 0;
    fing = -1;
    cur_finger = -1;
}

// Inverse of touchToRoot: with is_mac false and a scale of 0.5, a centre at root x 300 gives stage
// x 600, which touchToRoot turns back into 300.
plat::TouchPoint Input::boostButtonStagePoint(int id) const {
    const double k = (is_mac ? 2 : 1) * force_game_scale;
    return plat::TouchPoint{id, (mww2 + bsx) / k, (mhh2 + bsy) / k};
}

// Touching to steer, each scheme's way: how far along the wanted heading the touch goes from
// where the scheme measures, root units; far enough that the target's rounding to 3 units
// costs little of the heading.
namespace {
constexpr double kSteerReach = 120;
} // namespace

void Input::steeringTouchDown(double angle, double& x, double& y) const {
    switch (schemeInfo(control_mode).steering) {
    case Steering::FromCentre: // on the point itself
        x = mww2 + std::cos(angle) * kSteerReach;
        y = mhh2 + std::sin(angle) * kSteerReach;
        return;
    case Steering::FromStick: // on the stick's centre, out of the boost zone
        x = mww2 + jsx;
        y = mhh2 + jsy;
        return;
    case Steering::Arrow: // below the centre, away from the top dead spot and the boost zone
        x = mww2;
        y = mhh2 + 40;
        return;
    }
}

bool Input::steeringTouchAt(double angle, int touch_id, double& x, double& y) const {
    const double ca = std::cos(angle), sa = std::sin(angle);
    const Steering way = schemeInfo(control_mode).steering;
    if (way == Steering::Arrow) {
        // The arrow's tip moves by the touch's travel since it went down, from where it was
        // then: the touch goes where that puts the tip on the heading.
        for (int32_t i = 0; i < finger_count && size_t(i) < fingers.size(); ++i) {
            const MyVonkVelu& f = fingers[size_t(i)];
            if (f.dead || f.touch_id != touch_id) continue;
            x = mww2 + f.sx + ca * kSteerReach - f.ofx;
            y = mhh2 + f.sy + sa * kSteerReach - f.ofy;
            return true;
        }
        return false;
    }
    if (!control_touch_down || control_touch_id != touch_id) return false;
    const bool stick = way == Steering::FromStick;
    x = mww2 + (stick ? jsx : 0) + ca * kSteerReach;
    y = mhh2 + (stick ? jsy : 0) + sa * kSteerReach;
    return true;
}

void Input::startTouch(const plat::TouchPoint& p) {
    double x, y;
    if (!touchToRoot(p, x, y)) return;
    if (ccfr < 8) return;
    followPlayer();

    const bool steering = !choosing_skin && snake && !snake->dead;
    if (steering && schemeInfo(control_mode).boost) {
        if (dist(x - (mww2 + bsx), y - (mhh2 + bsy)) < 140) {
            holdBoost(true);
            boost_touch_id = p.id;
            return;
        }
        if (dist(x - mww2, y - 32) < 40) return; // the dead spot under the top edge
    }

    const Steering way = schemeInfo(control_mode).steering;
    if (way == Steering::FromCentre) {
        for (int32_t i = 0; i < finger_count; ++i) {
            MyVonkVelu& f = fingers[size_t(i)];
            if (f.dead) continue;
            f.dead = true;
            f.avx = std::cos(twang);
            f.avy = std::sin(twang);
        }
    } else {
        for (int32_t i = 0; i < finger_count; ++i)
            if (!fingers[size_t(i)].dead) return; // one steering finger at a time
    }

    if (steering) {
        if (way == Steering::Arrow) {
            if (fingers.size() <= size_t(finger_count)) fingers.resize(size_t(finger_count) + 1);
            MyVonkVelu& f = fingers[size_t(finger_count)];
            f = MyVonkVelu{};
            f.touch_id = p.id;
            f.avx = std::cos(twang);
            f.avy = std::sin(twang);
            f.xx = f.avx * snake->sc * gsc * 39;
            f.yy = f.avy * snake->sc * gsc * 39;
            f.rx = f.ofx = f.xx;
            f.ry = f.ofy = f.yy;
            f.sx = x - mww2;
            f.sy = y - mhh2;
            f.a = 0;
            cur_finger = finger_count;
            ++finger_count;
            had_fingers = true;
            xm = snap3(f.xx);
            ym = snap3(f.yy);
            twang = std::atan2(ym, xm);
        } else if (!control_touch_down || way == Steering::FromCentre) {
            xm = snap3(x) - mww2;
            ym = snap3(y) - mhh2;
            control_touch_down = true;
            control_touch_id = p.id;
        }
    }

    buttonTouchBegin(p.id, x, y);
}

void Input::trackTouch(const plat::TouchPoint& p) {
    double x, y;
    if (!touchToRoot(p, x, y)) return;
    if (boosting && p.id == boost_touch_id) return;

    const Steering way = schemeInfo(control_mode).steering;
    if (way == Steering::Arrow) {
        for (int32_t i = 0; i < finger_count; ++i) {
            MyVonkVelu& f = fingers[size_t(i)];
            if (f.dead || f.touch_id != p.id) continue;
            f.xx = f.ofx + (x - mww2 - f.sx);
            f.yy = f.ofy + (y - mhh2 - f.sy);
            xm = snap3(f.xx);
            ym = snap3(f.yy);
            if (i == cur_finger) twang = std::atan2(ym, xm);
        }
    } else if (control_touch_down && p.id == control_touch_id) {
        xm = snap3(x) - mww2;
        ym = snap3(y) - mhh2;
        if (way == Steering::FromStick && joystick_ii) {
            const double a = std::atan2(ym - jsy, xm - jsx);
            joystick_ii->x = jsx + 24 * std::cos(a);
            joystick_ii->y = jsy + 24 * std::sin(a);
        }
    }

    buttonTouchMove(p.id, x, y);
}

void Input::endTouch(const plat::TouchPoint& p) {
    double x, y;
    if (!touchToRoot(p, x, y)) return;
    // Every end reaches the buttons, also the end of the boost or steering touch: the platform
    // may have lost an earlier end of this id, so that a later begin of it pressed a button,
    // which would otherwise stay pressed. A button this touch did not press ignores it.
    if (boosting && p.id == boost_touch_id) {
        holdBoost(false);
        buttonTouchEnd(p.id, x, y);
        return;
    }
    if (control_touch_down && p.id == control_touch_id) {
        control_touch_down = false;
        buttonTouchEnd(p.id, x, y);
        return;
    }
    for (int32_t i = 0; i < finger_count; ++i) {
        MyVonkVelu& f = fingers[size_t(i)];
        if (f.dead || f.touch_id != p.id) continue;
        f.dead = true;
        f.avx = std::cos(twang);
        f.avy = std::sin(twang);
    }

    buttonTouchEnd(p.id, x, y);
}

void Input::stepBoostButtonOpacity() {
    const double old = boost_a;
    if (boosting) {
        boost_a = std::min(0.6, boost_a + 0.05 * vfr);
    } else if (boost_a < 0.3) {
        // After a reset the opacity is 0 and jumps straight to the resting 0.3 instead of fading
        // in.
        boost_a = 0.3;
    } else {
        boost_a = std::max(0.3, boost_a - 0.05 * vfr);
    }
    if (boost_a != old && boost_ii) boost_ii->alpha = boost_a;
}

void Input::stepFingerMarkers() {
    if (snake && cur_finger >= 0 && cur_finger < finger_count)
        fingers[size_t(cur_finger)].accel = snake->tsp > snake->fsp;

    // Going backwards means that the record moved into a freed slot has already been stepped this
    // tick.
    for (int32_t i = finger_count; i-- > 0;) {
        MyVonkVelu& f = fingers[size_t(i)];
        if (f.accel) {
            f.accel_a = std::min(1.0, f.accel_a + 0.02 * vfr);
            f.accel_fr += 0.22 * vfr;
        } else if (f.accel_a > 0) {
            f.accel_a = std::max(0.0, f.accel_a - 0.03 * vfr);
            f.accel_fr += 0.22 * vfr;
        }
        if (f.dead) {
            f.dead_fr += 0.01 * vfr;
            // With vfr 1, the newest arrow takes about 85 ticks to fade from 0.85 and an older one
            // about 15.
            f.a -= (i == cur_finger ? 0.01 : 0.06) * vfr;
            if (f.a <= 0) {
                const int32_t last = finger_count - 1;
                if (cur_finger == i) cur_finger = -1;
                // The last record fills the gap to keep the list dense, and cur_finger follows it.
                // With 3 records, i 0 and cur_finger 2, record 2 moves to slot 0, cur_finger
                // becomes 0 and the count 2.
                if (i != last) {
                    fingers[size_t(i)] = fingers[size_t(last)];
                    if (cur_finger == last) cur_finger = i;
                }
                fingers[size_t(last)] = MyVonkVelu{};
                finger_count = last;
            }
        } else {
            f.a = std::min(0.85, f.a + 0.03 * vfr);
        }
    }
}
