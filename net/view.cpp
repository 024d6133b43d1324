// Each client's view of a room (net/view.h).
#include "net/view.h"

#include "world/command.h"
#include "world/pellet.h"
#include "world/point.h"
#include "world/room.h"
#include "world/snake.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace net {

namespace {

uint8_t famByte(double fam) {
    if (!(fam > 0)) return 0;
    if (fam >= 1) return 255;
    return uint8_t(fam * 255 + 0.5);
}

uint16_t wireCoord(double v) {
    if (!(v > 0)) return 0;
    if (v >= 65535) return 65535;
    return uint16_t(v + 0.5);
}

uint8_t sizeByte(double sz) {
    if (!(sz > 0)) return 1;
    return uint8_t(std::clamp(sz * 8 + 0.5, 1.0, 255.0));
}

// How many points a snake laid since the newest point its rebuilt body has: 0, 1 or 2 (the three
// newest points of a body never move, so the rebuilt newest is found among them), or -1 when it
// is not found (more were laid, or the body is not the one the client has).
int laidSince(const MirrorSnake& m, const MyVonk& s) {
    if (m.pts.empty()) return -1;
    const MirrorPoint& newest = m.pts.back();
    const size_t n = s.pts.size();
    for (size_t k = 0; k < 3 && k < n; ++k) {
        const MyvonkDari& p = *s.pts[n - 1 - k];
        if (std::fabs(p.xx - newest.x) <= 1 && std::fabs(p.yy - newest.y) <= 1) return int(k);
    }
    return -1;
}

} // namespace

// ---- RoomIndex ----

void RoomIndex::build(const Room& r) {
    const uint32_t now = uint32_t(r.tick());
    if (!built_ || room != &r || now != tick + 1) touched_from_ = now; // a gap: older events are not known
    if (now - touched_from_ >= kEventTicks) touched_from_ = now - kEventTicks + 1;
    built_ = true;
    room = &r;
    tick = now;
    std::vector<Touched>& named = touched_[now % kEventTicks];
    named.clear();
    for (const PelletEvent& e : r.events().pellets) {
        const Mydtem* f = r.pellet(e.pellet);
        named.push_back({e.pellet, f ? f->xx : kNaN, f ? f->yy : kNaN});
    }
    snakes.clear();
    if (by_id_.size() != 65536) by_id_.assign(65536, -1);
    for (const MyVonk* s : r.snakes()) {
        Snake e;
        e.s = s;
        e.id = uint32_t(s->uid);
        e.x1 = e.x2 = s->xx;
        e.y1 = e.y2 = s->yy;
        for (const MyvonkDari* p : s->pts) {
            if (p->dying) continue;
            e.x1 = std::min(e.x1, p->xx), e.x2 = std::max(e.x2, p->xx);
            e.y1 = std::min(e.y1, p->yy), e.y2 = std::max(e.y2, p->yy);
        }
        snakes.push_back(e);
    }
    std::fill(by_id_.begin(), by_id_.end(), -1);
    for (size_t i = 0; i < snakes.size(); ++i)
        if (snakes[i].id < by_id_.size()) by_id_[snakes[i].id] = int32_t(i);

    side_ = std::max(1, int32_t(std::ceil(2 * r.arenaRadius() / kCell)));
    if (cells_.size() != size_t(side_) * size_t(side_)) cells_.assign(size_t(side_) * size_t(side_), {});
    for (auto& c : cells_) c.clear();
    const int32_t n = r.pelletCount();
    for (int32_t i = 0; i < n; ++i) {
        const Mydtem& f = *r.pellets()[size_t(i)];
        const int32_t cx = std::clamp(int32_t(f.xx / kCell), 0, side_ - 1);
        const int32_t cy = std::clamp(int32_t(f.yy / kCell), 0, side_ - 1);
        cells_[size_t(cy) * size_t(side_) + size_t(cx)].push_back(r.pelletId(f));
    }
}

const std::vector<RoomIndex::Touched>* RoomIndex::touched(uint32_t at) const {
    if (!built_ || at - touched_from_ > tick - touched_from_) return nullptr;
    return &touched_[at % kEventTicks];
}

const RoomIndex::Snake* RoomIndex::find(uint32_t id) const {
    if (id >= by_id_.size() || by_id_[id] < 0) return nullptr;
    return &snakes[size_t(by_id_[id])];
}

template <class F> void RoomIndex::pelletsIn(double x1, double y1, double x2, double y2, F&& f) const {
    const auto cell = [&](double v) { return std::clamp(int32_t(std::floor(v / kCell)), 0, side_ - 1); };
    const int32_t cx1 = cell(x1), cx2 = cell(x2), cy1 = cell(y1), cy2 = cell(y2);
    for (int32_t cy = cy1; cy <= cy2; ++cy)
        for (int32_t cx = cx1; cx <= cx2; ++cx)
            for (uint32_t id : cells_[size_t(cy) * size_t(side_) + size_t(cx)]) {
                const Mydtem* p = room->pellet(id);
                if (p && p->xx >= x1 && p->xx <= x2 && p->yy >= y1 && p->yy <= y2) f(*p, id);
            }
}

// ---- ClientView ----

ClientView::ClientView(uint32_t snake_id, uint16_t aspect) : snake_id_(snake_id), model_(aspect) {}

bool ClientView::inBox(const RoomIndex::Snake& s, double pad) const {
    return s.x2 >= cx_ - half_.w - pad && s.x1 <= cx_ + half_.w + pad && s.y2 >= cy_ - half_.h - pad &&
           s.y1 <= cy_ + half_.h + pad;
}

void ClientView::fillEnter(Enter& e, const MyVonk& s, uint8_t slot) {
    e.slot = slot;
    e.id = uint32_t(s.uid);
    e.skin = uint8_t(std::clamp(s.rcv, 0, 255));
    e.flags = s.accelerating ? kDeltaBoost : 0;
    e.heading = headingToByte(s.ang);
    e.sct = uint16_t(std::clamp(s.sct, 0, int32_t(kMaxBodyPoints)));
    e.fam = famByte(s.fam);
    e.name = validName(s.nick) ? s.nick : cleanName(s.nick);
    e.hx = toQuarter(s.xx);
    e.hy = toQuarter(s.yy);
    const size_t n = std::min<size_t>(s.pts.size(), kMaxBodyPoints), from = s.pts.size() - n;
    e.points.resize(n);
    size_t dying = 0;
    for (size_t j = 0; j < n; ++j) {
        const MyvonkDari& p = *s.pts[from + j];
        e.points[j] = {p.xx, p.yy};
        if (p.dying) dying = j + 1; // the dying points are the tail's
    }
    e.dying = uint16_t(dying);
}

void ClientView::ownState(const MyVonk& s, Tick& t, bool& refresh_own) {
    OwnState& o = t.own;
    o.x = s.xx;
    o.y = s.yy;
    o.ang = s.ang;
    o.sp = s.sp;
    o.accel = s.acceleration_amount;
    o.fam = s.fam;
    o.wang = headingToWire(s.wang);
    o.sct = uint16_t(std::clamp(s.sct, 0, int32_t(kMaxBodyPoints)));
    o.dir = uint8_t(std::clamp(s.dir, 0, 2));
    o.flags = s.accelerating ? kOwnBoost : 0;
    o.input_seq = s.cmd.seq;
    o.lx = o.ly = 0;
    const MirrorSnake& m = model_.own_snake;
    const int k = m.used && m.id == uint32_t(s.uid) ? laidSince(m, s) : -1;
    // The steps cannot carry more than one new point, nor a body that lives longer than the
    // rebuilt one can (its living points only ever die): then the body goes again.
    if (k < 0 || k > 1 || uint32_t(o.sct) > m.live + uint32_t(k)) {
        refresh_own = true;
    } else if (k == 1) {
        const MyvonkDari& p = *s.pts.back();
        o.flags |= kOwnLaid;
        o.lx = int16_t(std::clamp(toQuarter(p.xx - s.xx), -32767, 32767));
        o.ly = int16_t(std::clamp(toQuarter(p.yy - s.yy), -32767, 32767));
    }
    t.has_own = true;
}

void ClientView::snakeDelta(const RoomIndex::Snake& rs, uint8_t slot, Tick& t, bool& refresh) {
    const MyVonk& s = *rs.s;
    const MirrorSnake& m = model_.slots[slot];
    SnakeDelta d;
    d.slot = slot;
    // Closed loop: the step from where the client has the head to where the head is.
    const int32_t hx = toQuarter(s.xx), hy = toQuarter(s.yy);
    d.dx = hx - toQuarter(m.hx);
    d.dy = hy - toQuarter(m.hy);
    d.heading = headingToByte(s.ang);
    d.flags = s.accelerating ? kDeltaBoost : 0;
    const uint16_t sct = uint16_t(std::clamp(s.sct, 0, int32_t(kMaxBodyPoints)));
    const uint8_t fam = famByte(s.fam);
    if (sct != m.sct || fam != m.fam) {
        d.flags |= kDeltaLength;
        d.sct = sct;
        d.fam = fam;
    }
    const int k = laidSince(m, s);
    if (k < 0 || k > 1 || uint32_t(sct) > m.live + uint32_t(k)) {
        refresh = true;
    } else if (k == 1) {
        const MyvonkDari& p = *s.pts.back();
        const double nx = m.hx + fromQuarter(d.dx), ny = m.hy + fromQuarter(d.dy); // the rebuilt new head
        d.flags |= kDeltaLaid;
        d.lx = toQuarter(p.xx - nx);
        d.ly = toQuarter(p.yy - ny);
    }
    t.snakes.push_back(d);
}

uint8_t ClientView::eaterSlot(const RoomIndex& index, const Mydtem& f) const {
    const MyVonk* e = index.room->eaterOf(f);
    if (!e) return kNoSlot;
    if (uint32_t(e->uid) == snake_id_) return kOwnSlot;
    const RoomIndex::Snake* rs = index.find(uint32_t(e->uid));
    return rs ? slot_by_index_[size_t(rs - index.snakes.data())] : kNoSlot;
}

void ClientView::reconcilePellet(const RoomIndex& index, uint32_t id, Tick& t) {
    if (id >= known_.size()) known_.resize(size_t(id) + 1024);
    Known& k = known_[id];
    const Mydtem* f = index.room->pellet(id);
    if (k.known) {
        if (f && !f->eaten && wireCoord(f->xx) == k.x && wireCoord(f->yy) == k.y && sizeByte(f->sz) == k.size)
            return; // the same pellet, still there
        if (t.gone.size() == kMaxPellets) return;
        t.gone.push_back({id, f && f->eaten ? eaterSlot(index, *f) : kNoSlot});
        k.known = false;
    }
    if (!f || f->eaten || f->xx < bx1_ || f->xx > bx2_ || f->yy < by1_ || f->yy > by2_ ||
        t.pellets.size() == kMaxPellets)
        return;
    k = {wireCoord(f->xx), wireCoord(f->yy), sizeByte(f->sz), true};
    t.pellets.push_back({id, k.x, k.y, k.size, uint8_t(std::clamp(f->cv, 0, int32_t(kPelletColours) - 1)),
                         uint8_t(f->rsp == 2 ? kPelletFast : 0)});
}

void ClientView::pelletChanges(const RoomIndex& index, Tick& t) {
    const double px1 = bx1_, py1 = by1_, px2 = bx2_, py2 = by2_;
    bx1_ = cx_ - half_.w - kPelletEnterPad, bx2_ = cx_ + half_.w + kPelletEnterPad;
    by1_ = cy_ - half_.h - kPelletEnterPad, by2_ = cy_ + half_.h + kPelletEnterPad;
    // What changed since the last update: the pellets the events named (when the index still
    // has every tick since) that the client knows or that lie in the box; else every pellet the
    // client knows, and the whole box.
    bool all = !updated_;
    for (uint32_t at = last_tick_ + 1; !all && at - last_tick_ <= index.tick - last_tick_; ++at)
        if (!index.touched(at)) all = true;
    if (all) {
        scratch_.clear();
        for (const MirrorPellet& k : model_.pellets) scratch_.push_back(k.id);
        for (uint32_t id : scratch_) reconcilePellet(index, id, t);
    } else {
        for (uint32_t at = last_tick_ + 1; at - last_tick_ <= index.tick - last_tick_; ++at)
            for (const RoomIndex::Touched& e : *index.touched(at)) {
                const bool known = e.id < known_.size() && known_[e.id].known;
                if (known || (e.x >= bx1_ && e.x <= bx2_ && e.y >= by1_ && e.y <= by2_))
                    reconcilePellet(index, e.id, t); // twice is as once
            }
    }
    // The pellets that came into the box: where it has moved or grown (the rest of it was the
    // last box, whose pellets the client has, or the events named them).
    const auto scan = [&](double x1, double y1, double x2, double y2) {
        if (x1 > x2 || y1 > y2) return;
        index.pelletsIn(x1, y1, x2, y2, [&](const Mydtem& f, uint32_t id) {
            if (f.eaten || (id < known_.size() && known_[id].known)) return;
            reconcilePellet(index, id, t);
        });
    };
    const bool overlap = !all && px1 <= bx2_ && px2 >= bx1_ && py1 <= by2_ && py2 >= by1_;
    if (!overlap) {
        scan(bx1_, by1_, bx2_, by2_);
        return;
    }
    scan(bx1_, by1_, std::min(bx2_, px1), by2_);                               // left of the last box
    scan(std::max(bx1_, px2), by1_, bx2_, by2_);                               // right of it
    scan(std::max(bx1_, px1), by1_, std::min(bx2_, px2), std::min(by2_, py1)); // above it
    scan(std::max(bx1_, px1), std::max(by1_, py2), std::min(bx2_, px2), by2_); // below it
}

void ClientView::update(const RoomIndex& index, Writer& w) {
    const size_t start = w.size();
    Tick& t = packet_.tick;
    t.tick = index.tick;
    t.has_own = false;
    t.snakes.clear();
    t.gone.clear();
    t.pellets.clear();
    packet_.has_welcome = packet_.has_reject = packet_.has_top = packet_.has_death = packet_.has_time = false;
    packet_.has_tick = true;
    packet_.leaves.clear();
    packet_.enter_count = 0;

    // The own snake, exact; the view is centred on it (and after a death stays where it died, or
    // follows the snake the client watches).
    const RoomIndex::Snake* own = index.find(snake_id_);
    bool refresh_own = false;
    if (own && !own->s->dead) {
        ownState(*own->s, t, refresh_own);
        cx_ = own->s->xx;
        cy_ = own->s->yy;
        centred_ = true;
    } else if (watched_id_ != 0) {
        // The client watches its killer: the view goes where the killer goes, so it never leaves.
        // Once the killer is gone the view stays (its id may be a new snake's later).
        const RoomIndex::Snake* w = index.find(watched_id_);
        if (w && !w->s->dead && centred_) {
            cx_ = w->s->xx;
            cy_ = w->s->yy;
        } else {
            watched_id_ = 0;
        }
    }
    half_ = viewHalf(model_.aspect(), t.has_own ? t.own.sct : model_.own.sct);

    // Snakes in view: a step each, or their LEAVE; a body that the steps cannot carry is sent again.
    candidates_.clear();
    slot_by_index_.assign(index.snakes.size(), kNoSlot);
    bool free_slot[kMaxSlots];
    for (size_t i = 0; i < kMaxSlots; ++i) {
        const MirrorSnake& m = model_.slots[i];
        free_slot[i] = !m.used;
        if (!m.used) continue;
        const RoomIndex::Snake* rs = index.find(m.id);
        LeaveReason why = LeaveReason::View;
        bool leaves = !rs || rs->s->dead || !centred_ || !inBox(*rs, kSnakeLeaveMargin);
        if (!rs)
            why = LeaveReason::Gone;
        else if (rs->s->dead)
            why = LeaveReason::Died;
        if (leaves) {
            packet_.leaves.push_back({uint8_t(i), why});
            free_slot[i] = true;
            continue;
        }
        slot_by_index_[size_t(rs - index.snakes.data())] = uint8_t(i);
        bool refresh = false;
        snakeDelta(*rs, uint8_t(i), t, refresh);
        if (refresh) {
            if (!t.snakes.empty() && t.snakes.back().slot == i) t.snakes.pop_back();
            const double dx = rs->s->xx - cx_, dy = rs->s->yy - cy_;
            candidates_.push_back({rs, dx * dx + dy * dy - 1e12, int32_t(i)}); // before any new one
        }
    }

    // Snakes coming into view, nearest first.
    if (centred_) {
        for (const RoomIndex::Snake& rs : index.snakes) {
            if (rs.id == snake_id_ || rs.s->dead ||
                slot_by_index_[size_t(&rs - index.snakes.data())] != kNoSlot || !inBox(rs, kSnakeEnterPad))
                continue;
            const double dx = rs.s->xx - cx_, dy = rs.s->yy - cy_;
            candidates_.push_back({&rs, dx * dx + dy * dy, -1});
        }
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.d2 < b.d2; });

    // The own body first, whatever its size: nothing is drawn without it.
    auto nextEnter = [&]() -> Enter& {
        if (packet_.enter_count == packet_.enters.size()) packet_.enters.emplace_back();
        return packet_.enters[packet_.enter_count++];
    };
    size_t spent = 0;
    if (own && !own->s->dead && refresh_own) {
        Enter& e = nextEnter();
        fillEnter(e, *own->s, kOwnSlot);
        t.own.flags &= uint8_t(~kOwnLaid);
    }
    size_t next_free = 0;
    for (const Candidate& c : candidates_) {
        int32_t slot = c.slot;
        if (slot < 0) {
            while (next_free < kMaxSlots && !free_slot[next_free]) ++next_free;
            if (next_free == kMaxSlots) continue; // a refresh may still come
            slot = int32_t(next_free);
        }
        const size_t cost = enterBytesAtMost(std::min<size_t>(c.snake->s->pts.size(), kMaxBodyPoints),
                                             c.snake->s->nick.size());
        if (spent > 0 && spent + cost > body_budget) {
            if (c.slot >= 0) { // it stays in view with what it has: a step now, its body later
                bool again = false;
                snakeDelta(*c.snake, uint8_t(c.slot), t, again);
                if (again) t.snakes.back().flags &= uint8_t(~kDeltaLaid);
            }
            continue;
        }
        spent += cost;
        if (c.slot < 0)
            free_slot[size_t(slot)] = false;
        else
            ++counts.refreshes;
        fillEnter(nextEnter(), *c.snake->s, uint8_t(slot));
    }

    pelletChanges(index, t);

    // Written in the order the client applies them; the model takes the same packet.
    encode(w, t);
    for (const Leave& l : packet_.leaves) encode(w, l);
    for (size_t i = 0; i < packet_.enter_count; ++i) {
        const size_t at = w.size();
        encode(w, packet_.enters[i]); // the points become the rebuilt ones
        counts.enter_bytes += w.size() - at;
        ++counts.enters;
    }
    forgotten_.clear();
    model_.forgotten = &forgotten_;
    const Error e = model_.apply(packet_);
    model_.forgotten = nullptr;
    for (uint32_t id : forgotten_)
        if (id < known_.size()) known_[id].known = false;
    updated_ = true;
    last_tick_ = t.tick;
    assert(e == Error::None && "the view's packet does not fit its own model");
    (void)e;
    ++counts.packets;
    counts.bytes += w.size() - start;
    counts.deltas += t.snakes.size();
    counts.pellets_new += t.pellets.size();
    counts.pellets_gone += t.gone.size();
}

void fillTop(const Room& room, uint32_t snake_id, Top& out) {
    out.entries.clear();
    for (const ::TopEntry& e : room.top()) {
        if (out.entries.size() == kTopEntries) break;
        const MyVonk* s = room.snake(e.id);
        TopLine line;
        line.id = uint32_t(e.id);
        line.score = uint32_t(std::max(0, e.score));
        if (s) line.name = validName(s->nick) ? s->nick : cleanName(s->nick);
        out.entries.push_back(std::move(line));
    }
    const int32_t living = room.players() + room.computers();
    out.players = uint16_t(std::clamp(living, 0, 65535));
    out.rank = uint16_t(std::clamp(room.rank(int32_t(snake_id)), 0, int32_t(out.players)));
    const MyVonk* me = room.snake(int32_t(snake_id));
    out.score = me && !me->dead ? uint32_t(std::max(0, room.score(*me))) : 0;
}

} // namespace net
