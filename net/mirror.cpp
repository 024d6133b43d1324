// The client's picture of its room, rebuilt from packets (net/mirror.h).
#include "net/mirror.h"

#include <algorithm>
#include <cmath>

namespace net {

// Keeps a client-side copy of the snakes and pellets near the player, advanced by each server
// packet. apply() checks a packet against the present state, then runs its tick, its leaves and
// its enters in that order, and last drops pellets far from the own head. Each snake's body is a
// list of points, oldest first, where `live` counts those not marked dying. layPoint, settleLiving
// and ageDying share that count and must keep it true. The pellets stay sorted by id, which the
// lookups and merges depend on.
ViewHalf viewHalf(uint16_t aspect, uint32_t sct) {
    // The drawing's zoom for a snake of sct points (screen units per world unit), as it eases
    // to it; 240 screen units above and below the centre, 84 units of margin for body images.
    const double zoom = 0.35 + 0.35 / std::max(1.0, (double(sct) + 16) / 36.0);
    const double a = double(std::clamp(aspect, kMinAspect, kMaxAspect)) / 1000;
    // Up to 20 points the zoom is 0.7, so the half height is 240 / 0.7 + 84, about 427. At 56
    // points the zoom is 0.525 and the half height about 541.
    return {240 * a / zoom + 84, 240 / zoom + 84};
}

void layPoint(MirrorSnake& s, double x, double y) {
    if (s.pts.size() >= kMaxMirrorPoints) { // only a server gone wrong lays this many
        // A dying point has already left the count, so only a living one lowers it.
        if (!s.pts.front().dying) --s.live;
        s.pts.erase(s.pts.begin());
    }
    s.pts.push_back({x, y, false, 0});
    ++s.live;
    // Every older point is pulled towards its newer neighbour; the three newest stay.
    const size_t n = s.pts.size();
    if (n < 4) return;
    const MirrorPoint* anchor = &s.pts[n - 3];
    int cnt = 1;
    // Starts at the fourth newest point and walks back to the oldest.
    for (size_t j = n - 3; j-- > 0; ++cnt) {
        // The pull grows over the first four points moved: a quarter, a half, three quarters, then
        // all of kBodyPull.
        const double w = cnt <= 4 ? kBodyPull * cnt / 4 : kBodyPull;
        MirrorPoint& q = s.pts[j];
        const double mx = (anchor->x - q.x) * w, my = (anchor->y - q.y) * w;
        q.x += mx;
        q.y += my;
        // The next point follows this one's new place, so a pull is passed on down the body within
        // one call.
        anchor = &q;
    }
}

// Marks the oldest living points until `living` remain: with 10 live and 8 wanted, the two oldest
// start dying. They stay in the list until ageDying removes them. A `living` above the count
// changes nothing.
void settleLiving(MirrorSnake& s, uint32_t living) {
    for (size_t j = 0; j < s.pts.size() && s.live > living; ++j) {
        if (s.pts[j].dying) continue;
        s.pts[j].dying = true;
        s.pts[j].age = 0;
        --s.live;
    }
}

void ageDying(MirrorSnake& s, uint32_t ticks) {
    if (s.live == s.pts.size()) return; // none dying
    size_t kept = 0;
    for (size_t j = 0; j < s.pts.size(); ++j) {
        MirrorPoint& p = s.pts[j];
        if (p.dying) {
            // A sum that wraps round comes out smaller than the age it started from. It is held at
            // the maximum, or an old point would look young again.
            p.age = p.age + ticks < p.age ? UINT32_MAX : p.age + ticks;
            if (p.age >= kDyingTicks) continue;
        }
        // Kept points slide forward in place, so their order from oldest to newest holds.
        s.pts[kept++] = p;
    }
    s.pts.resize(kept);
}

void Mirror::reset(uint16_t aspect) {
    aspect_ = aspect;
    welcomed = has_tick = has_own = false;
    tick = 0;
    own = {};
    own_snake = {};
    for (MirrorSnake& s : slots) {
        s.used = false;
        s.pts.clear();
        s.live = 0;
    }
    pellets.clear();
}

const MirrorPellet* Mirror::pellet(uint32_t id) const {
    auto at = std::lower_bound(pellets.begin(), pellets.end(), id,
                               [](const MirrorPellet& p, uint32_t v) { return p.id < v; });
    return at != pellets.end() && at->id == id ? &*at : nullptr;
}

uint8_t Mirror::slotOf(uint32_t id) const {
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].used && slots[i].id == id) return uint8_t(i);
    return kNoSlot;
}

// Changes nothing but scratch_, so a refused packet is never half applied. Everything is judged by
// the state before the packet: a LEAVE for a slot that only this packet's ENTER would fill is
// refused.
Error Mirror::check(const ServerPacket& p) {
    if (p.has_tick) {
        const Tick& t = p.tick;
        for (const SnakeDelta& d : t.snakes)
            if (!slots[d.slot].used) return Error::Unknown;
        scratch_.clear();
        for (const PelletGone& g : t.gone) {
            if (!pellet(g.id)) return Error::Unknown;
            scratch_.push_back(g.id);
        }
        std::sort(scratch_.begin(), scratch_.end());
        if (std::adjacent_find(scratch_.begin(), scratch_.end()) != scratch_.end()) return Error::Unknown;
        // From here scratch_ has two parts: the sorted ids that leave, then the new ids added
        // behind them.
        const size_t gone = scratch_.size();
        for (const PelletNew& f : t.pellets) {
            const bool leaving = std::binary_search(scratch_.begin(), scratch_.begin() + long(gone), f.id);
            // An id already held may come as new only if the same packet also removes it, because
            // applyTick removes before it adds.
            if (pellet(f.id) && !leaving) return Error::Unknown;
            scratch_.push_back(f.id);
        }
        std::sort(scratch_.begin() + long(gone), scratch_.end());
        if (std::adjacent_find(scratch_.begin() + long(gone), scratch_.end()) != scratch_.end())
            return Error::Unknown;
        if (t.has_own && (t.own.flags & kOwnLaid) && own_snake.pts.empty() && !p.enter_count)
            return Error::Unknown; // a point laid on a body never sent
    }
    for (const Leave& l : p.leaves)
        if (!slots[l.slot].used) return Error::Unknown;
    return Error::None;
}

Error Mirror::apply(const ServerPacket& p) {
    if (p.has_reject) return Error::None; // the server closes after it; nothing to rebuild
    if (p.has_welcome) {
        // Comes before check(), so what travels with a WELCOME is judged against an empty room.
        reset(aspect_);
        welcomed = true;
        welcome = p.welcome;
        tick = p.welcome.tick;
    }
    if (const Error e = check(p); e != Error::None) return e;
    if (p.has_tick) applyTick(p.tick);
    // Leaves run before enters, so a slot freed and filled again in one packet ends up with the
    // newcomer.
    for (const Leave& l : p.leaves) {
        slots[l.slot].used = false;
        slots[l.slot].pts.clear();
        slots[l.slot].live = 0;
    }
    for (size_t i = 0; i < p.enter_count; ++i) applyEnter(p.enters[i]);
    if (p.has_tick) forgetFarPellets();
    return Error::None;
}

void Mirror::applyTick(const Tick& t) {
    // Must be taken before `tick` is overwritten: from 100 to 103, dying points age by 3. With no
    // earlier tick or WELCOME there is nothing to measure from, hence 0.
    const uint32_t ticks = has_tick || welcomed ? t.tick - tick : 0;
    tick = t.tick;
    has_tick = true;

    // The own snake: its head is exact.
    has_own = t.has_own;
    if (t.has_own) {
        own = t.own;
        own_snake.hx = own.x;
        own_snake.hy = own.y;
        own_snake.sct = own.sct;
        own_snake.boost = own.flags & kOwnBoost;
        // Ageing comes first, so points that settleLiving marks below start at age 0 and are not
        // charged for the ticks just passed.
        ageDying(own_snake, ticks);
        if (own.flags & kOwnLaid)
            layPoint(own_snake, own.x + fromQuarter(own.lx), own.y + fromQuarter(own.ly));
        settleLiving(own_snake, own.sct);
    }

    // The others: steps from where the client has them.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].used) ageDying(slots[i], ticks);
    // Steps add up on the head kept here, so each delta counts on all earlier ones having been
    // applied. The new length is stored before settleLiving uses it.
    for (const SnakeDelta& d : t.snakes) {
        MirrorSnake& s = slots[d.slot];
        s.hx += fromQuarter(d.dx);
        s.hy += fromQuarter(d.dy);
        s.heading = d.heading;
        s.boost = d.flags & kDeltaBoost;
        if (d.flags & kDeltaLength) {
            s.sct = d.sct;
            s.fam = d.fam;
        }
        if (d.flags & kDeltaLaid) layPoint(s, s.hx + fromQuarter(d.lx), s.hy + fromQuarter(d.ly));
        settleLiving(s, s.sct);
    }

    // Pellets: the gone ones leave, the new ones come.
    if (!t.gone.empty()) {
        // Filled afresh, since check() left the new ids in it as well.
        scratch_.clear();
        for (const PelletGone& g : t.gone) scratch_.push_back(g.id);
        std::sort(scratch_.begin(), scratch_.end());
        pellets.erase(std::remove_if(pellets.begin(), pellets.end(),
                                     [&](const MirrorPellet& f) {
                                         return std::binary_search(scratch_.begin(), scratch_.end(), f.id);
                                     }),
                      pellets.end());
    }
    if (!t.pellets.empty()) { // the new ones sorted, then merged in
        const auto byId = [](const MirrorPellet& a, const MirrorPellet& b) { return a.id < b.id; };
        const size_t old = pellets.size();
        for (const PelletNew& f : t.pellets) pellets.push_back({f.id, f.x, f.y, f.size, f.colour, f.flags});
        std::sort(pellets.begin() + long(old), pellets.end(), byId);
        // Both halves must be sorted for the merge. As check() has ruled out repeated ids,
        // pellet() can find at most one match.
        std::inplace_merge(pellets.begin(), pellets.begin() + long(old), pellets.end(), byId);
    }
}

void Mirror::applyEnter(const Enter& e) {
    MirrorSnake& s = e.slot == kOwnSlot ? own_snake : slots[e.slot];
    // Worked out before `used` and `id` are overwritten. An ENTER repeated for the same snake
    // keeps its entered_tick, while one after a LEAVE counts as fresh.
    const bool fresh = !s.used || s.id != e.id;
    s.used = true;
    s.id = e.id;
    s.name = e.name;
    s.skin = e.skin;
    s.heading = e.heading;
    s.boost = e.flags & kDeltaBoost;
    s.sct = e.sct;
    s.fam = e.fam;
    s.hx = fromQuarter(e.hx);
    s.hy = fromQuarter(e.hy);
    if (e.slot == kOwnSlot && has_own) { // the own head is the exact one
        s.hx = own.x;
        s.hy = own.y;
    }
    s.pts.resize(e.points.size());
    // The first e.dying points, the oldest, come in as dying: of 12 points with 3 dying, 0 to 2
    // are marked and 9 live.
    for (size_t j = 0; j < e.points.size(); ++j) s.pts[j] = {e.points[j].x, e.points[j].y, j < e.dying, 0};
    // The min keeps the subtraction from wrapping if the dying count exceeds the points sent.
    s.live = uint32_t(e.points.size() - std::min<size_t>(e.dying, e.points.size()));
    if (fresh) s.entered_tick = tick;
}

void Mirror::forgetFarPellets() {
    // Without an own head there is no centre to measure from, so all pellets stay.
    if (!has_own) return;
    const ViewHalf v = viewHalf(aspect_, own.sct);
    const double w = v.w + kPelletLeaveMargin, h = v.h + kPelletLeaveMargin;
    const double cx = own.x, cy = own.y;
    pellets.erase(std::remove_if(pellets.begin(), pellets.end(),
                                 [&](const MirrorPellet& f) {
                                     const bool far =
                                         std::fabs(double(f.x) - cx) > w || std::fabs(double(f.y) - cy) > h;
                                     // remove_if tests each pellet exactly once, so no id is
                                     // reported twice. Once dropped, an id can come as new again,
                                     // but check() refuses a removal of it.
                                     if (far && forgotten) forgotten->push_back(f.id);
                                     return far;
                                 }),
                  pellets.end());
}

} // namespace net
