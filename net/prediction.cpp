// The own snake's prediction (see prediction.h).
#include "net/prediction.h"

#include "world/heading.h"
#include "world/room.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace net {

OwnPrediction::OwnPrediction() : world_(std::make_unique<World>()), w_(*world_) {
    w_.stg = &clock_;
    Room::setUpWorld(w_);
    w_.stockPoints(3 * 1024);
    auto make = [&] {
        std::vector<MyvonkDari*> none;
        return w_.newSnake(1, w_.grd, w_.grd, 0, 0, std::move(none));
    };
    base_ = make();
    scratch_ = make();
    next_ = make();
}

OwnPrediction::~OwnPrediction() = default;

void OwnPrediction::reset() {
    has_ = false;
    inputs_.clear();
    predicted_.clear();
    appliedSeq_ = 0;
    offMs_ = -1;
    offX_ = offY_ = 0;
}

void OwnPrediction::sent(uint32_t seq, double tick, uint16_t heading, uint8_t buttons) {
    inputs_.push_back({seq, tick, heading, buttons});
    while (inputs_.size() > kKeptInputs) inputs_.pop_front();
}

void OwnPrediction::copyInto(const MyVonk& from, MyVonk& to) {
    std::vector<MyvonkDari*> own;
    own.swap(to.pts);
    to = from;
    to.pts.swap(own); // to keeps its own point records, now made as many as from's
    while (to.pts.size() > from.pts.size()) {
        w_.freePoint(to.pts.back());
        to.pts.pop_back();
    }
    while (to.pts.size() < from.pts.size()) to.pts.push_back(w_.newPoint());
    for (size_t i = 0; i < from.pts.size(); ++i) *to.pts[i] = *from.pts[i];
}

void OwnPrediction::confirm(uint32_t tick, const OwnState& own, const MirrorSnake& body) {
    // How far off the prediction for this tick was.
    for (const Step& st : predicted_) {
        if (st.tick != tick) continue;
        lastCorrection_ = std::hypot(st.x - own.x, st.y - own.y);
        break;
    }
    while (!predicted_.empty() && predicted_.front().tick <= tick) predicted_.pop_front();

    MyVonk& s = *base_;
    s.xx = own.x;
    s.yy = own.y;
    s.ang = own.ang;
    s.wang = headingFromWire(own.wang);
    s.eang = s.wang;
    s.dir = own.dir;
    s.sp = own.sp;
    s.acceleration_amount = own.accel;
    s.fam = own.fam;
    s.sct = own.sct;
    s.accelerating = (own.flags & kOwnBoost) != 0;
    s.dead = false;
    w_.applySizeRule(s);
    s.spang = std::min(1.0, s.sp / w_.spangdv);
    // The buttons of the input the room applied last hold the boost (the room may have stopped
    // a boost that is still held: `accelerating` says what it does).
    appliedSeq_ = own.input_seq;
    uint8_t buttons = s.accelerating ? kButtonBoost : 0;
    for (const Tagged& in : inputs_)
        if (in.seq == appliedSeq_) buttons = in.buttons;
    appliedButtons_ = buttons;
    s.boost_held = (buttons & kButtonBoost) != 0;
    s.cmd = SnakeCommand{};
    s.cmd.seq = appliedSeq_;
    while (!inputs_.empty() && inputs_.front().seq <= appliedSeq_) inputs_.pop_front();

    // The body as the mirror rebuilt it.
    while (s.pts.size() > body.pts.size()) {
        w_.freePoint(s.pts.back());
        s.pts.pop_back();
    }
    while (s.pts.size() < body.pts.size()) s.pts.push_back(w_.newPoint());
    for (size_t i = 0; i < body.pts.size(); ++i) {
        MyvonkDari& p = *s.pts[i];
        const MirrorPoint& m = body.pts[i];
        const double ebx = i > 0 ? m.x - body.pts[i - 1].x : 0, eby = i > 0 ? m.y - body.pts[i - 1].y : 0;
        p = MyvonkDari{};
        p.xx = m.x;
        p.yy = m.y;
        p.ebx = ebx;
        p.eby = eby;
        p.dying = m.dying;
        p.da = m.dying ? std::min(1.0, 0.0075 * double(m.age)) : 0;
    }
    // Travel since the newest point, in spacings (the wire does not carry it; a straight line
    // from that point is close: the next point is laid a little early or late at worst).
    s.chl = 0;
    if (!s.pts.empty()) {
        const MyvonkDari& n = *s.pts.back();
        s.chl = std::clamp(std::hypot(s.xx - n.xx, s.yy - n.yy) / s.msl, 0.0, 0.999);
    }
    tick_ = tick;
    has_ = true;
}

SnakeCommand OwnPrediction::commandAt(uint32_t tick) const {
    SnakeCommand c;
    c.heading = kNaN; // no new input: the last wish holds
    c.boost = (appliedButtons_ & kButtonBoost) != 0;
    c.seq = appliedSeq_;
    for (const Tagged& in : inputs_) {
        if (in.tick > double(tick)) break;
        c.heading = headingFromWire(in.heading);
        c.boost = (in.buttons & kButtonBoost) != 0;
        c.seq = in.seq;
    }
    return c;
}

const MyVonk& OwnPrediction::at(double t, uint16_t wishHeading, uint8_t wishButtons) {
    copyInto(*base_, *scratch_);
    if (!has_) return *scratch_;
    const double whole = std::max(double(tick_), std::floor(t));
    const uint32_t until = uint32_t(std::min(whole, double(tick_) + 64)); // a long stall replays 2 s at most
    // The heading of the last command replayed stays wanted (a NaN heading keeps it).
    SnakeCommand last;
    last.heading = kNaN;
    for (uint32_t k = tick_ + 1; k <= until; ++k) {
        SnakeCommand c = commandAt(k);
        if (std::isnan(c.heading)) c.heading = last.heading;
        last = c;
        predictRoomTick(w_, *scratch_, c);
        if (predicted_.empty() || predicted_.back().tick < k)
            predicted_.push_back({k, scratch_->xx, scratch_->yy});
        else
            for (Step& st : predicted_)
                if (st.tick == k) st = {k, scratch_->xx, scratch_->yy};
    }
    while (predicted_.size() > 128) predicted_.pop_front();

    // The part of the next tick: the head moves that far towards where the wish takes it.
    const double f = std::clamp(t - whole, 0.0, 1.0);
    if (f > 0) {
        copyInto(*scratch_, *next_);
        SnakeCommand c;
        c.heading = headingFromWire(wishHeading);
        c.boost = (wishButtons & kButtonBoost) != 0;
        c.seq = scratch_->cmd.seq + 1;
        predictRoomTick(w_, *next_, c);
        scratch_->xx += (next_->xx - scratch_->xx) * f;
        scratch_->yy += (next_->yy - scratch_->yy) * f;
        double d = std::remainder(next_->ang - scratch_->ang, 2 * M_PI);
        scratch_->ang = wrapHeading(scratch_->ang + d * f);
        scratch_->wang = next_->wang;
        scratch_->dir = next_->dir;
        scratch_->sp += (next_->sp - scratch_->sp) * f;
        scratch_->accelerating = next_->accelerating;
    }
    return *scratch_;
}

void OwnPrediction::startBlend(double drawnX, double drawnY, double predictedX, double predictedY,
                               double nowMs) {
    double ox = 0, oy = 0;
    blendOffset(nowMs, ox, oy);
    offX_ = drawnX + ox - predictedX;
    offY_ = drawnY + oy - predictedY;
    offMs_ = nowMs;
    // An offset too large to be a rounding is a teleport: no blend can hide it.
    if (std::hypot(offX_, offY_) > 200) offX_ = offY_ = 0;
}

void OwnPrediction::blendOffset(double nowMs, double& dx, double& dy) const {
    dx = dy = 0;
    if (offMs_ < 0) return;
    const double k = std::exp(-std::max(0.0, nowMs - offMs_) / kBlendMs);
    dx = offX_ * k;
    dy = offY_ * k;
}

} // namespace net
