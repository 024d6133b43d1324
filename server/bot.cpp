// One computer-played client of a room server (see bot.h).
#include "server/bot.h"

#include "world/room.h"

#include "net/rules.h"

#include <algorithm>
#include <cmath>

namespace srv {

namespace {

// Plays one snake over a WebSocket. start() connects and sends the hello, then repeated service()
// calls read packets into the mirror and steer from it. Packets move the state from Waiting to
// Playing to Dead, and a closed socket ends it. While Playing, steer() scores headings with
// clearance() and foodPull() and sends an input when the choice changed enough; service() repeats
// the last one as a keep-alive. service() does nothing until start() has succeeded.
constexpr int kHeadings = 16;       // headings weighed at each look
constexpr double kLook = 480;       // how far ahead bodies matter, world units
constexpr double kFoodRange = 600;  // how far food counts, world units
constexpr double kEdgeMargin = 260; // keep this far inside the deadly edge
constexpr int64_t kSteerMs = 90;    // a look about every third tick
constexpr int64_t kKeepAliveMs = 1000;

double wrap(double a) {
    a = std::fmod(a, 2 * M_PI);
    return a < 0 ? a + 2 * M_PI : a;
}

// The shorter way round between two angles, 0 to pi: 0.1 and 6.2 differ by 6.1, which becomes
// about 0.18.
double gap(double a, double b) {
    const double d = std::fabs(wrap(a) - wrap(b));
    return d > M_PI ? 2 * M_PI - d : d;
}

} // namespace

uint32_t botRulesHash() {
    return net::roomRulesHash();
}

// s_ is declared before mirror_ and rng_, so both read the settings already moved into place. The
// | 1 keeps the state from being zero, where the xorshift in rnd() would stay for good.
Bot::Bot(BotSettings s) : s_(std::move(s)), mirror_(s_.aspect), rng_(s_.seed * 2654435761u | 1) {}

double Bot::rnd() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // The state is never zero, so the result lies above 0 and below 1.
    return double(rng_) / 4294967296.0;
}

bool Bot::start(const net::Token& resume) {
    state_ = State::Idle;
    mirror_.reset(s_.aspect);
    if (s_.tls) ws_.useTls(s_.tls);
    if (!ws_.connect(s_.host, s_.port, s_.path, 5000, s_.rcvbuf)) {
        state_ = State::Ended;
        return false;
    }
    net::Hello h;
    h.protocol = s_.protocol;
    h.rules = s_.rules;
    h.name = s_.name;
    h.skin = s_.skin;
    h.aspect = s_.aspect;
    h.token = resume;
    w_.clear();
    net::encode(w_, h);
    ws_.sendBinary(w_.bytes);
    state_ = State::Waiting;
    return true;
}

void Bot::service(int64_t nowMs) {
    if (state_ == State::Ended || state_ == State::Idle) return;
    // A stalled bot still pumps until its welcome makes it Playing, and stops reading from then
    // on.
    if (!(s_.stalled && state_ == State::Playing)) ws_.pump();
    WsClient::Message m;
    // Messages are drained before the open() check, so a last packet or close code still counts
    // when the socket has already ended.
    while (ws_.next(m)) {
        if (m.opcode == 2) {
            onPacket(m.data, nowMs);
        } else if (m.opcode == 8) {
            closeCode = m.closeCode;
        }
    }
    if (!ws_.open()) {
        state_ = State::Ended;
        return;
    }
    if (state_ == State::Playing && nowMs - lastSteerMs_ >= kSteerMs) steer(nowMs);
    if (state_ == State::Playing && nowMs - lastInputMs_ >= kKeepAliveMs) sendInput(nowMs);
    if (state_ == State::Playing && !s_.stalled && nowMs - lastTimeAskMs_ >= 2000) {
        lastTimeAskMs_ = nowMs;
        net::TimeAsk q;
        q.client_ms = uint32_t(nowMs);
        w_.clear();
        net::encode(w_, q);
        ws_.sendBinary(w_.bytes);
    }
}

void Bot::onPacket(const std::vector<uint8_t>& data, int64_t nowMs) {
    if (net::decodeServer(data.data(), data.size(), packet_) != net::Error::None) {
        // A packet that fails to decode is dropped whole; one that decodes but fails in the mirror
        // counts both here and in packets.
        ++badPackets;
        return;
    }
    ++packets;
    lastPacketMs = nowMs;
    if (packet_.has_reject) {
        rejected = true;
        rejectReason = packet_.reject.reason;
        state_ = State::Dead;
        return;
    }
    if (packet_.has_welcome) {
        snakeId = packet_.welcome.snake_id;
        token = packet_.welcome.token;
        welcomeMs = nowMs;
        state_ = State::Playing;
        ticks = 0;
    }
    if (packet_.has_tick) {
        const uint32_t t = packet_.tick.tick;
        // The first tick after a welcome only sets the start. Later a jump from 100 to 104 adds 3
        // missed ticks.
        if (ticks == 0)
            firstTick = t;
        else if (t > lastTick + 1)
            ticksMissed += t - lastTick - 1;
        lastTick = t;
        ++ticks;
    }
    if (packet_.has_time) {
        lastTimeReply = packet_.time.client_ms;
        ++timeReplies;
    }
    if (mirror_.apply(packet_) != net::Error::None) ++badPackets;
    if (packet_.has_death) {
        died = true;
        death = packet_.death;
        state_ = State::Dead;
    }
}

// Free distance along the angle, from 0 to kLook: first the edge may shorten it, then each body
// point near the ray.
double Bot::clearance(double angle) const {
    const net::OwnState& me = mirror_.own;
    const double dx = std::cos(angle), dy = std::sin(angle);
    double free = kLook;
    const double arena = mirror_.welcome.arena;
    const double ox = me.x - arena, oy = me.y - arena;
    const double r = arena * 0.98 - kEdgeMargin;
    // Solves for where the ray meets the margin circle; cc is negative inside it. With an arena of
    // 3000, r is 2680, so a snake 2500 out and heading outward gets t = 180.
    const double b = ox * dx + oy * dy, cc = ox * ox + oy * oy - r * r;
    if (cc >= 0 && b >= 0) return 0; // outside the margin and heading further out
    const double disc = b * b - cc;
    if (disc >= 0) {
        // The larger root is the far crossing, so a snake outside the margin that turns inward is
        // not blocked by the near one.
        const double t = -b + std::sqrt(disc);
        if (t >= 0 && t < free) free = t;
    }
    const double reach = 40;
    for (const net::MirrorSnake& s : mirror_.slots) {
        if (!s.used) continue;
        if (std::fabs(s.hx - me.x) > 3000 || std::fabs(s.hy - me.y) > 3000) continue;
        auto consider = [&](double px, double py) {
            const double rx = px - me.x, ry = py - me.y;
            if (std::fabs(rx) > kLook + reach || std::fabs(ry) > kLook + reach) return;
            // Splits the offset into distance along the ray and, below, distance across it. A
            // point 200 ahead and 30 to the side is within reach and leaves 160 free.
            const double along = rx * dx + ry * dy;
            if (along < -reach || along > free) return;
            if (std::fabs(rx * dy - ry * dx) < reach) free = std::max(0.0, std::min(free, along - reach));
        };
        for (size_t j = 0; j < s.pts.size(); j += 2)
            if (!s.pts[j].dying) consider(s.pts[j].x, s.pts[j].y);
        consider(s.hx, s.hy);
        const double h = net::headingFromByte(s.heading);
        // A point 60 units ahead of the head stands for where that snake is about to be.
        consider(s.hx + std::cos(h) * 60, s.hy + std::sin(h) * 60);
    }
    return free;
}

double Bot::foodPull(double angle) const {
    const net::OwnState& me = mirror_.own;
    const double ca = std::cos(angle), sa = std::sin(angle);
    double pull = 0;
    for (const net::MirrorPellet& f : mirror_.pellets) {
        const double rx = double(f.x) - me.x, ry = double(f.y) - me.y;
        if (std::fabs(rx) > kFoodRange || std::fabs(ry) > kFoodRange) continue;
        const double d = std::sqrt(rx * rx + ry * ry);
        // Keeps the division below away from zero.
        if (d < 1) continue;
        const double c = (rx * ca + ry * sa) / d;
        if (c <= 0) continue;
        // The fourth power favours food dead ahead. A size 8 pellet 80 units away pulls 0.5
        // straight on, but only about 0.03 at 60 degrees off.
        pull += double(f.size) / 8 * c * c * c * c / (1 + d / 80);
    }
    return pull;
}

void Bot::steer(int64_t nowMs) {
    lastSteerMs_ = nowMs;
    if (!mirror_.has_own) return;
    const double heading = mirror_.own.ang;
    double best = heading, bestScore = -1e300;
    for (int k = 0; k < kHeadings; ++k) {
        const double a = wrap(heading + 2 * M_PI * k / kHeadings);
        const double free = clearance(a);
        double score = foodPull(a);
        // The penalty grows with the square of the lost room: 380 free costs 100. Below 120 the
        // next line adds millions, which outweighs ordinary food.
        if (free < kLook) score -= (kLook - free) * (kLook - free) * 0.01;
        if (free < 120) score -= 1e6 * (120 - free);
        score -= gap(a, heading) * 2;
        if (s_.home > 0) { // past its home's radius: the way back to the centre wins
            const double ox = mirror_.welcome.arena - mirror_.own.x,
                         oy = mirror_.welcome.arena - mirror_.own.y;
            const double out = std::hypot(ox, oy) - s_.home;
            if (out > 0) score += out * 0.05 * std::cos(gap(a, std::atan2(oy, ox)));
        }
        // The strict comparison keeps the earlier heading on a tie, and the current one is tried
        // first.
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    if (s_.reckless) best = recklessHeading();
    const uint16_t want = headingToWire(best);
    bool boost = boost_;
    // Starting a boost asks for more length and room than keeping one, so it does not flicker. It
    // lasts 600 to 1500 ms, then rests 2500 to 6500 ms.
    if (boost_) {
        if (nowMs >= boostUntilMs_ || clearance(best) < kLook * 0.8 || mirror_.own.sct < 8) {
            boost = false;
            noBoostUntilMs_ = nowMs + 2500 + int64_t(4000 * rnd());
        }
    } else if (nowMs >= noBoostUntilMs_ && mirror_.own.sct >= 14 && clearance(best) >= kLook &&
               foodPull(best) > 2) {
        boost = true;
        boostUntilMs_ = nowMs + 600 + int64_t(900 * rnd());
    }
    if (s_.reckless) boost = true; // boosting as long as the length lasts: sooner at the edge
    // The 16-bit cast gives the shorter turn across the wrap: from 65500 to 20 is 56, too little
    // to send. heading_ changes only on sending, so small turns add up.
    const int turn = std::abs(int16_t(uint16_t(want - heading_)));
    if (!sentAny_ || turn > 90 || boost != boost_) {
        heading_ = want;
        boost_ = boost;
        sendInput(nowMs);
    }
}

// Straight out to the arena's deadly edge.
double Bot::recklessHeading() const {
    const net::OwnState& me = mirror_.own;
    const double arena = mirror_.welcome.arena;
    return wrap(std::atan2(me.y - arena, me.x - arena));
}

void Bot::sendInput(int64_t nowMs) {
    net::Input in;
    in.seq = ++seq_;
    in.heading = heading_;
    in.buttons = boost_ ? net::kButtonBoost : 0;
    w_.clear();
    net::encode(w_, in);
    ws_.sendBinary(w_.bytes);
    lastInputMs_ = nowMs;
    sentAny_ = true;
    ++inputs;
}

} // namespace srv
