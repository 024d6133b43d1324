// An online game (see online.h): the connection's packets into the controller's world.
#include "shell/online.h"

#include "net/rules.h"
#include "shell/controller.h"
#include "world/command.h"
#include "world/room.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kSlotIdBase = 1000000;    // world ids of the others: the room's id above this
constexpr double kDefaultRoundTripMs = 150; // until the first TIME reply

double scoreOf(MyVonkPutta& c, double v) {
    return c.scoreOfLength(v);
}

// The length the top list draws for a score: the score rule is rising, so a bisection finds it.
double lengthForScore(MyVonkPutta& c, double score) {
    double lo = 0, hi = std::max(2.0, c.mscps - 1);
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2;
        if (scoreOf(c, mid) < score)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

} // namespace

OnlineGame::OnlineGame(MyVonkPutta& c, plat::WebSocketConnector& sockets, const std::string& url)
    : c_(c), conn_(sockets, *this), url_(url) {
    pellets_.reserve(4096);
}

OnlineGame::~OnlineGame() {
    clearWorld();
}

void OnlineGame::join(const std::string& name, int32_t skin, double nowMs, double linkSpread) {
    net::Hello h;
    h.rules = net::roomRulesHash();
    h.name = net::cleanName(name);
    h.skin = uint8_t(std::clamp(skin, 0, 255));
    const double aspect = c_.stg && c_.stg->stageHeight > 0
                              ? double(c_.stg->stageWidth) / double(c_.stg->stageHeight)
                              : 854.0 / 480;
    h.aspect = uint16_t(std::clamp(aspect * 1000, double(net::kMinAspect), double(net::kMaxAspect)));
    live_.reset(h.aspect);
    shown_.reset(h.aspect);
    playback_.reset(linkSpread);
    state_ = State::Joining;
    conn_.join(url_, h, nowMs);
}

void OnlineGame::leave() {
    conn_.leave();
    clearWorld();
    state_ = State::Ended;
}

// ---- what arrives ----

void OnlineGame::welcomed(const net::Welcome&, bool resumed) {
    // A new socket: what was known of the view goes, the ENTERs that follow bring it back.
    for (uint8_t slot = 0; slot < net::kMaxSlots; ++slot) dropDrawn(slot, false);
    for (auto& h : heads_) h.clear();
    headIds_.fill(0);
    while (!queue_.empty()) {
        spare_.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    playback_.reset(playback_.spreadKept()); // a new socket, the same link: its spread holds
    own_.reset();
    confirmedAtMs_ = -1;
    if (!resumed) startGame();
}

void OnlineGame::packet(const net::ServerPacket& p, double nowMs) {
    if (live_.apply(p) != net::Error::None) { // not ours to rebuild: the next WELCOME starts anew
        ++figures_.refused;
        return;
    }
    if (p.has_tick) {
        const uint32_t tick = live_.tick;
        figures_.newestTick = tick;
        playback_.arrived(int64_t(tick), nowMs);
        for (uint8_t slot = 0; slot < net::kMaxSlots; ++slot) {
            const net::MirrorSnake& m = live_.slots[slot];
            if (!m.used) continue;
            if (headIds_[slot] != m.id) {
                heads_[slot].clear();
                headIds_[slot] = m.id;
            }
            heads_[slot].add(int64_t(tick), {m.hx, m.hy, net::headingFromByte(m.heading)});
        }
        if (live_.has_own && state_ == State::Playing) {
            // Where the snake is drawn now, by the prediction before and after this confirmation:
            // the difference is blended out instead of jumping.
            const double t = predictedTick(nowMs);
            const uint16_t wish = headingToWire(std::isfinite(c_.command.heading) ? c_.command.heading
                                                : c_.snake                        ? c_.snake->wang
                                                                                  : 0);
            const uint8_t buttons = c_.command.boost ? net::kButtonBoost : 0;
            double bx = NAN, by = NAN;
            if (own_.confirmed()) {
                const MyVonk& before = own_.at(t, wish, buttons);
                bx = before.xx;
                by = before.yy;
            }
            own_.confirm(tick, live_.own, live_.own_snake);
            confirmedAtMs_ = nowMs;
            confirmedTick_ = tick;
            figures_.lastConfirmedSeq = live_.own.input_seq;
            for (const net::SentInput& in : conn_.inputs()) {
                if (in.seq <= timedSeq_ || in.seq > live_.own.input_seq) continue;
                timedSeq_ = in.seq;
                if (confirmMs_.size() < 100000) confirmMs_.push_back(nowMs - in.sentMs);
            }
            if (std::isfinite(bx)) {
                const MyVonk& after = own_.at(predictedTick(nowMs), wish, buttons);
                own_.startBlend(bx, by, after.xx, after.yy, nowMs);
                figures_.correction = own_.lastCorrection();
                ++figures_.corrections;
                if (correctionsMade_.size() < 100000) correctionsMade_.push_back(figures_.correction);
            }
        }
    }
    if (p.has_top) showTop(p.top);
    if (p.has_kill && state_ == State::Playing) {
        kills_ += int(p.kill.victims.size());
        for (const net::Victim& v : p.kill.victims)
            if (victims_.size() < kKeptVictims) victims_.push_back(v.name);
    }
    if (p.has_death && state_ == State::Playing) ownDied(p.death);
    // For the drawing, later.
    net::ServerPacket copy;
    if (!spare_.empty()) {
        copy = std::move(spare_.back());
        spare_.pop_back();
    }
    copy = p;
    queue_.push_back(std::move(copy));
}

// ---- once a frame ----

double OnlineGame::predictedTick(double nowMs) const {
    if (!playback_.started()) return double(confirmedTick_);
    const double rtt = std::isfinite(conn_.roundTripMs()) ? conn_.roundTripMs() : kDefaultRoundTripMs;
    // An input sent now meets the room a round trip after the snapshots arriving now were made,
    // and is applied at the room's next step.
    return std::max(double(confirmedTick_), playback_.serverNow(nowMs) + rtt / conn_.tickMs() + 0.5);
}

void OnlineGame::frame(double nowMs) {
    // The player's wish goes out (the connection paces it).
    if (c_.snake && state_ == State::Playing) {
        const double h = std::isfinite(c_.command.heading) ? c_.command.heading : c_.snake->wang;
        conn_.want(headingToWire(std::isfinite(h) ? h : 0), c_.command.boost ? net::kButtonBoost : 0);
    }
    conn_.poll(nowMs);
    // Inputs sent this frame: when they meet the room.
    for (const net::SentInput& in : conn_.inputs()) {
        if (in.seq <= lastSentSeq_) continue;
        lastSentSeq_ = in.seq;
        own_.sent(in.seq, predictedTick(in.sentMs), in.heading, in.buttons);
    }
    if (conn_.phase() == net::Connection::Phase::Ended) {
        if (state_ == State::Playing) ownDied(net::Death{}); // the end screen, with the line saying why
        state_ = State::Ended;
        return;
    }
    if (state_ != State::Playing && state_ != State::Dead) return;

    const double drawTick = playback_.advance(nowMs);
    showQueued(drawTick);
    syncOthers(drawTick);
    if (state_ == State::Playing) syncOwn(nowMs);

    figures_.drawnTick = drawTick;
    figures_.behindMs = playback_.started() ? playback_.behindMs(nowMs) : 0;
    figures_.bufferTicks = double(live_.tick) - drawTick;
    figures_.targetDelay = playback_.targetDelay();
    figures_.pathMoves = playback_.moves();
    figures_.roundTripMs = conn_.roundTripMs();
    figures_.predictedTick = predictedTick(nowMs);

    // After a death the camera follows the killer (the server's view of this client goes with
    // it). When the killer is gone the camera stays where it was last seen: the player's own
    // snake, faded out by then, is what the camera falls back to, so it is moved there.
    if (state_ == State::Dead && killer_ != 0) {
        const uint8_t slot = shown_.slotOf(killer_);
        const MyVonk* k = slot != net::kNoSlot ? drawn_[slot].snake : nullptr;
        if (k) {
            c_.camera_follow = c_.snake_pool.handleOf(*k);
            killerX_ = k->xx;
            killerY_ = k->yy;
        } else if (!c_.snake_pool.get(c_.camera_follow) && c_.snake && c_.snake->dead_amt >= 1 &&
                   std::isfinite(killerX_)) {
            c_.camera_follow = Handle<MyVonk>{};
            c_.snake->xx = killerX_;
            c_.snake->yy = killerY_;
        }
    }
}

void OnlineGame::startGame() {
    c_.startOnlineGame(conn_.welcome());
    state_ = State::Playing;
    kills_ = 0;
    victims_.clear();
    lastDrawnX_ = lastDrawnY_ = NAN;
}

// The packets whose tick the playback clock has reached go to the drawn mirror, in order.
void OnlineGame::showQueued(double drawTick) {
    while (!queue_.empty()) {
        const net::ServerPacket& p = queue_.front();
        if (p.has_tick && double(p.tick.tick) > drawTick) break;
        shownPacket(p);
        spare_.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
}

void OnlineGame::shownPacket(const net::ServerPacket& p) {
    if (shown_.apply(p) != net::Error::None) {
        ++figures_.refused;
        return;
    }
    for (const net::Leave& l : p.leaves) dropDrawn(l.slot, l.reason == net::LeaveReason::Died);
    syncPellets(p);
}

void OnlineGame::dropDrawn(uint8_t slot, bool died) {
    Drawn& d = drawn_[slot];
    if (!d.snake) return;
    MyVonk* s = d.snake;
    d = Drawn{};
    if (died) {
        s->dead = true; // it fades out where it died, and the world lets it go (syncOthers)
        s->dead_amt = 0;
        return;
    }
    c_.removeSnakeNow(s);
}

void OnlineGame::syncBody(MyVonk& s, const net::MirrorSnake& m) {
    while (s.pts.size() > m.pts.size()) {
        c_.freePoint(s.pts.back());
        s.pts.pop_back();
    }
    while (s.pts.size() < m.pts.size()) s.pts.push_back(c_.newPoint());
    for (size_t i = 0; i < m.pts.size(); ++i) {
        MyvonkDari& p = *s.pts[i];
        const net::MirrorPoint& q = m.pts[i];
        p.xx = q.x;
        p.yy = q.y;
        p.fx = p.fy = 0;
        p.eiu = 0;
        p.ebx = i > 0 ? q.x - m.pts[i - 1].x : 0;
        p.eby = i > 0 ? q.y - m.pts[i - 1].y : 0;
        p.dying = q.dying;
        p.da = q.dying ? std::min(1.0, 0.0075 * double(q.age)) : 0;
    }
}

namespace {

// The drawing's own fields of a snake moved from outside: the head's drawn angle towards the
// link from the newest point, the pupils, the glow of a boost, the drawn length.
void drawnFields(MyVonkPutta& c, MyVonk& s) {
    if (!s.pts.empty()) {
        const MyvonkDari& p = *s.pts.back();
        s.wehang = std::atan2(s.yy - p.yy, s.xx - p.xx);
        s.ehang = s.wehang;
    }
    s.ehl = 1;
    s.eang = s.ang;
    const int ei = angleIndex(s.eang, c.pm2);
    s.rex = c.angx[size_t(ei)] * s.pma;
    s.rey = c.angy[size_t(ei)] * s.pma;
    s.tsp = s.sp;
    if (s.tsp > s.fsp) s.sfr += (s.tsp - s.fsp) * c.vfr * 0.021;
    s.cfl = s.tl;
    if (!s.dead && s.alive_amt < 1) s.alive_amt = std::min(1.0, s.alive_amt + 0.015 * c.vfr); // fades in
}

} // namespace

void OnlineGame::syncOthers(double drawTick) {
    for (uint8_t slot = 0; slot < net::kMaxSlots; ++slot) {
        const net::MirrorSnake& m = shown_.slots[slot];
        Drawn& d = drawn_[slot];
        if (!m.used) {
            if (d.snake) dropDrawn(slot, false);
            continue;
        }
        if (d.snake && d.id != m.id) dropDrawn(slot, false);
        if (!d.snake) {
            std::vector<MyvonkDari*> none;
            MyVonk* s = c_.newSnake(kSlotIdBase + int32_t(m.id % 1000000), m.hx, m.hy, m.skin,
                                    net::headingFromByte(m.heading), std::move(none));
            s->nick = m.name;
            s->ctl = Controller::Remote;
            d.snake = s;
            d.id = m.id;
        }
        MyVonk& s = *d.snake;
        net::HeadSample h{m.hx, m.hy, net::headingFromByte(m.heading)};
        if (headIds_[slot] == m.id) heads_[slot].sample(drawTick, h);
        s.xx = h.xx;
        s.yy = h.yy;
        s.ang = s.wang = h.ang;
        s.dir = 0;
        syncBody(s, m);
        s.sct = int32_t(m.live);
        s.fam = double(m.fam) / 255;
        c_.applySizeRule(s);
        s.accelerating = m.boost;
        s.sp = m.boost ? c_.nsp3 : s.normal_speed;
        c_.snl(s);
        drawnFields(c_, s);
    }
    // The dead fade out and leave (the offline step does this in its motion); the player's own
    // snake fades where it died and stays the world's until the next game.
    for (size_t i = c_.snakes.size(); i-- > 0;) {
        MyVonk* s = c_.snakes[i];
        if (!s->dead) continue;
        s->dead_amt = std::min(1.0, s->dead_amt + 0.02 * c_.vfr);
        if (s->dead_amt >= 1 && s != c_.snake) c_.removeSnakeNow(s);
    }
}

void OnlineGame::syncOwn(double nowMs) {
    MyVonk* s = c_.snake;
    if (!s || !own_.confirmed()) return;
    const double h = std::isfinite(c_.command.heading) ? c_.command.heading : s->wang;
    const MyVonk& p = own_.at(predictedTick(nowMs), headingToWire(std::isfinite(h) ? h : 0),
                              c_.command.boost ? net::kButtonBoost : 0);
    double ox = 0, oy = 0;
    own_.blendOffset(nowMs, ox, oy);
    s->xx = p.xx + ox;
    s->yy = p.yy + oy;
    s->ang = p.ang;
    s->wang = p.wang;
    s->dir = p.dir;
    s->sp = p.sp;
    s->accelerating = p.accelerating;
    s->acceleration_amount = p.acceleration_amount;
    s->sct = p.sct;
    s->fam = p.fam;
    c_.applySizeRule(*s);
    c_.snl(*s);
    while (s->pts.size() > p.pts.size()) {
        c_.freePoint(s->pts.back());
        s->pts.pop_back();
    }
    while (s->pts.size() < p.pts.size()) s->pts.push_back(c_.newPoint());
    for (size_t i = 0; i < p.pts.size(); ++i) {
        MyvonkDari& d = *s->pts[i];
        const MyvonkDari& q = *p.pts[i];
        d.xx = q.xx + ox;
        d.yy = q.yy + oy;
        d.fx = d.fy = 0;
        d.eiu = 0;
        d.ebx = q.ebx;
        d.eby = q.eby;
        d.dying = q.dying;
        d.da = q.da;
    }
    drawnFields(c_, *s);
    lastDrawnX_ = s->xx;
    lastDrawnY_ = s->yy;
}

// The world's pellets follow the drawn mirror's: new ones are dropped, gone ones fly into the
// mouth of their eater (when it is drawn) or vanish.
void OnlineGame::syncPellets(const net::ServerPacket& p) {
    const std::vector<net::MirrorPellet>& want = shown_.pellets;
    size_t i = 0, j = 0;
    std::vector<Pellet> kept;
    kept.reserve(want.size());
    auto eaterOf = [&](uint32_t id) -> MyVonk* {
        if (!p.has_tick) return nullptr;
        for (const net::PelletGone& g : p.tick.gone) {
            if (g.id != id) continue;
            if (g.eater == net::kOwnSlot) return c_.snake;
            if (g.eater < net::kMaxSlots) return drawn_[g.eater].snake;
            return nullptr;
        }
        return nullptr;
    };
    while (i < pellets_.size() || j < want.size()) {
        if (j == want.size() || (i < pellets_.size() && pellets_[i].id < want[j].id)) {
            // Gone.
            Mydtem* f = pellets_[i].f;
            MyVonk* eater = eaterOf(pellets_[i].id);
            int32_t at = -1;
            for (int32_t k = c_.foods_cm1; k >= 0; --k)
                if (c_.foods[size_t(k)] == f) at = k;
            if (at >= 0) {
                if (eater && !f->eaten) {
                    f->eaten = true;
                    c_.leaveFoodBatch(*f);
                    f->eaten_by = c_.snake_pool.handleOf(*eater);
                    f->eaten_fr = 0;
                } else if (!f->eaten) {
                    c_.leaveFoodBatch(*f);
                    c_.removeFoodAt(at);
                }
            }
            ++i;
        } else if (i == pellets_.size() || want[j].id < pellets_[i].id) {
            const net::MirrorPellet& w = want[j];
            Mydtem& f =
                c_.dropFood(w.x, w.y, double(w.size) / 8, (w.flags & net::kPelletFast) != 0, w.colour);
            kept.push_back({w.id, &f});
            ++j;
        } else {
            kept.push_back(pellets_[i]);
            ++i;
            ++j;
        }
    }
    pellets_.swap(kept);
}

void OnlineGame::showTop(const net::Top& t) {
    c_.fake_top.clear();
    c_.fake_me_pos = -1;
    for (size_t k = t.entries.size(); k-- > 0;) { // the list is kept shortest first
        const net::TopLine& e = t.entries[k];
        LeaderEntry le;
        le.n = e.name;
        le.v = lengthForScore(c_, double(e.score));
        if (e.id == conn_.welcome().snake_id) c_.fake_me_pos = int32_t(c_.fake_top.size());
        c_.fake_top.push_back(le);
    }
    if (c_.fake_me_pos >= 0) c_.fake_me = c_.fake_top[size_t(c_.fake_me_pos)];
    c_.rank = int32_t(t.rank);
    c_.snake_count = int32_t(t.players);
    c_.wumsts = true;
    c_.showLeaderboard();
}

void OnlineGame::ownDied(const net::Death& d) {
    state_ = State::Dead;
    killer_ = d.killer;
    killerX_ = killerY_ = NAN;
    if (c_.snake) {
        c_.snake->dead = true;
        c_.snake->dead_amt = 0;
    }
    c_.online_end_kills = kills_; // drawn with the score line
    c_.online_end_victims = victims_;
    c_.endSinglePlayer(); // the end screen as offline: the score, the best score, the menu after
}

void OnlineGame::clearWorld() {
    for (uint8_t slot = 0; slot < net::kMaxSlots; ++slot) dropDrawn(slot, false);
    for (const Pellet& p : pellets_) {
        for (int32_t k = c_.foods_cm1; k >= 0; --k) {
            if (c_.foods[size_t(k)] != p.f) continue;
            c_.leaveFoodBatch(*p.f);
            c_.removeFoodAt(k);
            break;
        }
    }
    pellets_.clear();
    c_.camera_follow = Handle<MyVonk>{};
}

std::string OnlineGame::statusLine(double nowMs) const {
    (void)nowMs;
    if (conn_.phase() == net::Connection::Phase::Resuming) return "Reconnecting...";
    // A link that ended has no round trip: its last one would read as a good connection.
    if (conn_.phase() == net::Connection::Phase::Ended || !std::isfinite(conn_.roundTripMs())) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d ms", int(std::lround(conn_.roundTripMs())));
    return buf;
}
