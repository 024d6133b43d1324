// The autopilot: looks at the world like a player, touches the stage like a player.
#include "shell/autopilot.h"
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"

#include <cmath>

namespace {

constexpr int kHeadings = 32;       // headings weighed at each look
constexpr double kLook = 520;       // how far ahead bodies matter, world units
constexpr double kFoodRange = 700;  // how far food is seen, world units
constexpr double kEdgeMargin = 260; // keep this far inside the deadly edge

double wrapAngle(double a) {
    a = std::fmod(a, 2 * M_PI);
    if (a < 0) a += 2 * M_PI;
    return a;
}

double angleGap(double a, double b) {
    double d = std::fabs(wrapAngle(a) - wrapAngle(b));
    return d > M_PI ? 2 * M_PI - d : d;
}

} // namespace

Autopilot::Autopilot(MyVonkPutta& game) : c(game) {}

double Autopilot::nextRandom() {
    // Its own numbers, so the game's random source runs as it would for a player.
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return double(rng_) / 4294967296.0;
}

void Autopilot::touch(plat::Stage& stage, char kind, int id, double rootX, double rootY) {
    // Root units back to stage pixels: the inverse of the game's own conversion.
    const double k = (c.is_mac ? 2 : 1) * c.force_game_scale;
    const plat::TouchPoint p{id, rootX / k, rootY / k};
    auto& handler = kind == 'b' ? stage.onTouchBegin : kind == 'm' ? stage.onTouchMove : stage.onTouchEnd;
    if (handler) handler(p);
}

void Autopilot::liftAll(plat::Stage& stage) {
    if (steerDown_) touch(stage, 'e', kSteerId, steerX_, steerY_);
    if (boostDown_) {
        const plat::TouchPoint p = c.boostButtonStagePoint(kBoostId);
        if (stage.onTouchEnd) stage.onTouchEnd(p);
    }
    steerDown_ = boostDown_ = false;
}

void Autopilot::step(plat::Stage& stage) {
    if (!(c.force_game_scale > 0) || c.ccfr < 8) return; // touches of the first frames are ignored
    const bool inGame = c.playing && c.single_player && !c.choosing_skin && c.snake && !c.snake->dead;
    if (inGame) {
        if (!wasInGame_) ++gamesStarted; // snake records are reused: count the starts instead
        wasInGame_ = true;
        playGame(stage);
    } else {
        wasInGame_ = false;
        liftAll(stage);
        playMenu(stage);
    }
}

void Autopilot::playMenu(plat::Stage& stage) {
    if (tapDown_) { // finish the tap where it began: a click
        touch(stage, 'e', kTapId, tapX_, tapY_);
        tapDown_ = false;
        tapWait_ = 30;
        return;
    }
    if (tapWait_ > 0) {
        --tapWait_;
        return;
    }
    // Only the idle menu: no game, no end-of-game wait, no panel or chooser, menu fully back.
    if (c.playing || c.dead_mtm != -1 || c.settings_shown || c.choosing_skin || c.jcfr != 0) return;
    // With a game server configured it plays online (attract mode in a room), else offline.
    const BtnPtr& play = Vonk::onlineServer.empty() ? c.offlinebtn : c.playbtn;
    if (!play || play->disabled || !play->ii) return;
    if (c.online && c.online->state() == OnlineGame::State::Joining) return;
    Rect r;
    if (!c.rootBounds(play->ii.get(), r)) return;
    tapX_ = (r.left + r.right) / 2;
    tapY_ = (r.top + r.bottom) / 2;
    touch(stage, 'b', kTapId, tapX_, tapY_);
    tapDown_ = true;
}

double Autopilot::clearance(double angle) const {
    const MyVonk& me = *c.snake;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const double mine = std::isfinite(me.sc) ? me.sc : 1;
    double free = kLook;

    // The arena's edge: where the ray leaves the circle of radius grd98 - margin.
    const double ox = me.xx - c.grd, oy = me.yy - c.grd;
    const double r = (std::isfinite(c.grd98) ? c.grd98 : c.grd) - kEdgeMargin;
    const double b = ox * dx + oy * dy, cc = ox * ox + oy * oy - r * r;
    const double disc = b * b - cc;
    if (cc >= 0) {
        if (b >= 0) return 0; // already outside the margin and heading further out
    }
    if (disc >= 0) {
        const double t = -b + std::sqrt(disc);
        if (t >= 0 && t < free) free = t;
    }

    for (const MyVonk* sp : c.snakes) {
        if (!sp || sp == &me || sp->dead) continue;
        const MyVonk& s = *sp;
        const double reach = 18 * (std::isfinite(s.sc) ? s.sc : 1) + 14 * mine + 14;
        // A quick reject of snakes nowhere near.
        const double hx = s.xx - me.xx, hy = s.yy - me.yy;
        if (std::fabs(hx) > 4000 || std::fabs(hy) > 4000) continue;
        auto consider = [&](double px, double py, double extra) {
            const double rx = px - me.xx, ry = py - me.yy;
            if (std::fabs(rx) > kLook + reach || std::fabs(ry) > kLook + reach) return;
            const double along = rx * dx + ry * dy;
            if (along < -reach || along > free) return;
            const double perp = std::fabs(rx * dy - ry * dx);
            if (perp < reach + extra) free = std::max(0.0, std::min(free, along - reach));
        };
        for (const MyvonkDari* p : s.pts)
            if (p && !p->dying) consider(p->xx, p->yy, 0);
        // Where its head will be shortly counts too.
        if (std::isfinite(s.ang)) {
            consider(s.xx, s.yy, 10);
            consider(s.xx + std::cos(s.ang) * 60, s.yy + std::sin(s.ang) * 60, 10);
        }
    }
    return free;
}

double Autopilot::foodPull(double angle) const {
    const MyVonk& me = *c.snake;
    double pull = 0;
    for (int32_t i = c.foods_cm1; i >= 0; --i) {
        if (size_t(i) >= c.foods.size() || !c.foods[size_t(i)]) continue;
        const Mydtem& f = *c.foods[size_t(i)];
        if (f.eaten) continue;
        const double rx = f.xx - me.xx, ry = f.yy - me.yy;
        if (std::fabs(rx) > kFoodRange || std::fabs(ry) > kFoodRange) continue;
        const double d = std::sqrt(rx * rx + ry * ry);
        if (d < 1) continue;
        const double cosGap = (rx * std::cos(angle) + ry * std::sin(angle)) / d;
        if (cosGap <= 0) continue;
        const double size = std::isfinite(f.sz) ? f.sz : 1;
        pull += size * cosGap * cosGap * cosGap * cosGap / (1 + d / 80);
    }
    return pull;
}

double Autopilot::chooseAngle() const {
    const MyVonk& me = *c.snake;
    const double heading = std::isfinite(me.ang) ? me.ang : 0;
    double best = heading, bestScore = -1e300;
    for (int k = 0; k < kHeadings; ++k) {
        const double a = wrapAngle(heading + 2 * M_PI * k / kHeadings);
        const double free = clearance(a);
        double score = foodPull(a);
        if (free < kLook) score -= (kLook - free) * (kLook - free) * 0.01; // bodies and edge ahead
        if (free < 120) score -= 1e6 * (120 - free);                       // a wall: anything else
        score -= angleGap(a, heading) * 2;                                 // straight on is cheap
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    return best;
}

void Autopilot::playGame(plat::Stage& stage) {
    if (tapDown_) { // a tap in flight when the game began: lift it where it went down
        touch(stage, 'e', kTapId, tapX_, tapY_);
        tapDown_ = false;
    }
    wantedAngle = chooseAngle();
    // The scheme's own way of touching for a heading (Input::steeringTouchDown and
    // steeringTouchAt): the finger goes down, then moves where it heads the snake.
    double x = 0, y = 0;
    if (steerDown_ && !c.steeringTouchAt(wantedAngle, kSteerId, x, y)) {
        // The game let go of our finger (a reset): start a new one.
        touch(stage, 'e', kSteerId, steerX_, steerY_);
        steerDown_ = false;
    }
    if (!steerDown_) {
        c.steeringTouchDown(wantedAngle, x, y);
        touch(stage, 'b', kSteerId, x, y);
        steerDown_ = true;
        steerX_ = x;
        steerY_ = y;
        if (!c.steeringTouchAt(wantedAngle, kSteerId, x, y)) return; // not taken (yet): the next look
    }
    if (std::fabs(x - steerX_) + std::fabs(y - steerY_) > 0.25) {
        touch(stage, 'm', kSteerId, x, y);
        steerX_ = x;
        steerY_ = y;
    }

    // Boost now and then when the way ahead is clear and there is length to spend.
    if (!schemeInfo(c.control_mode).boost) return;
    const double now = c.ctm;
    const MyVonk& me = *c.snake;
    if (boostDown_) {
        if (now >= boostUntilMs_ || clearance(wantedAngle) < kLook * 0.8 || me.sct < 8) {
            const plat::TouchPoint p = c.boostButtonStagePoint(kBoostId);
            if (stage.onTouchEnd) stage.onTouchEnd(p);
            boostDown_ = false;
            noBoostUntilMs_ = now + 2500 + 4000 * nextRandom();
        }
    } else if (now >= noBoostUntilMs_ && me.sct >= 14 && clearance(wantedAngle) >= kLook &&
               foodPull(wantedAngle) > 2) {
        const plat::TouchPoint p = c.boostButtonStagePoint(kBoostId);
        if (stage.onTouchBegin) stage.onTouchBegin(p);
        boostDown_ = true;
        ++boosts;
        boostUntilMs_ = now + 600 + 900 * nextRandom();
    }
}
