// One room of the server on its own strand (see room_host.h).
//
// A tick: the players' latest inputs go to their snakes, the room steps (twice or more when the
// tick began more than a tick late, so the room's clock never falls behind the wall's), the
// step's events are read (deaths end seats and hand scores on), and each player with no write
// in flight gets one packet built from what it was really sent before. A player whose write has
// not finished is skipped: its next packet is the delta from its last one.
#include "server/room_host.h"

#include "server/client.h"

#include "net/codec.h"
#include "net/view.h"
#include "world/snake.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>

namespace srv {

namespace asio = boost::asio;

bool RoomHost::reserve() {
    if (botsOnly_ || closed_.load(std::memory_order_acquire)) return false;
    int n = held_.load(std::memory_order_acquire);
    while (n < capacity_)
        if (held_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
}

void RoomHost::release() {
    held_.fetch_sub(1, std::memory_order_acq_rel);
}

bool RoomHost::closeIfEmpty() {
    // Take every place at once so no reserve() slips in between the look and the close.
    int zero = 0;
    if (!held_.compare_exchange_strong(zero, capacity_ + 1000000, std::memory_order_acq_rel)) return false;
    closed_.store(true, std::memory_order_release);
    held_.store(0, std::memory_order_release);
    return true;
}

namespace {

constexpr uint64_t kTopEveryTicks = 32; // TOP about once a second

int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// One player's snake in the room, connected or waiting for its resume.
struct Seat {
    std::shared_ptr<Client> client; // null while its socket is gone
    int32_t snake = 0;              // its snake's id
    net::Token token{};
    std::string name;
    uint8_t skin = 0;
    uint16_t aspect = 1778;
    int64_t goneNs = 0;      // when its socket ended
    bool welcomeOwed = true; // the next packet starts with a WELCOME
    bool dead = false;       // its snake died: it watches, holding no place
    bool deathOwed = false;  // the next packet carries the DEATH
    net::Death death;
    std::vector<net::Victim> killsOwed; // died on its snake's body since the last KILL it was sent
    bool seqSeen = false;               // an input was applied since it (re)joined
    uint32_t lastSeq = 0;               // the last input applied
    uint64_t bornTick = 0;
    uint64_t lastTopTick = 0;
    bool topSent = false;
    uint64_t bytesSeen = 0;                // of its socket's bytesOut, counted in the room's figures
    std::unique_ptr<net::ClientView> view; // what this client has, and what it is sent next
};

double percentile(std::vector<float>& v, double q) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
    return v[k];
}

class RoomHostImpl final : public RoomHost, public std::enable_shared_from_this<RoomHostImpl> {
  public:
    RoomHostImpl(asio::io_context& ioc, int id, const RoomOptions& o, Hooks hooks, int64_t t0)
        : RoomHost(id, o.capacity, o.botsOnly), strand_(asio::make_strand(ioc)), timer_(strand_), opt_(o),
          hooks_(std::move(hooks)), t0_(t0), room_(o.config) {
        fig_.id = id;
        fig_.botsOnly = o.botsOnly;
        fig_.capacity = o.capacity;
        lateness_.reserve(RoomFigures::kWindow);
        busy_.reserve(RoomFigures::kWindow);
    }

    void start() {
        asio::post(strand_, [self = shared_from_this()] { self->arm(); });
    }

    void join(std::shared_ptr<Client> client, const net::Hello& hello) override {
        asio::post(strand_, [self = shared_from_this(), client = std::move(client), hello] {
            self->doJoin(client, hello);
        });
    }
    void resume(std::shared_ptr<Client> client, const net::Token& token) override {
        asio::post(strand_, [self = shared_from_this(), client = std::move(client), token] {
            self->doResume(client, token);
        });
    }
    void gone(std::shared_ptr<Client> client) override {
        asio::post(strand_,
                   [self = shared_from_this(), client = std::move(client)] { self->doGone(client); });
    }
    void closeAll(uint16_t code) override {
        asio::post(strand_, [self = shared_from_this(), code] {
            for (auto& s : self->seats_)
                if (s->client) s->client->peer().close(code);
        });
    }
    void stop() override {
        closed_.store(true, std::memory_order_release);
        asio::post(strand_, [self = shared_from_this()] {
            self->stopped_ = true;
            self->timer_.cancel();
            for (auto& s : self->seats_)
                if (s->client) s->client->peer().close(kCloseGoingAway);
            self->seats_.clear();
        });
    }

    RoomFigures figures(size_t window) const override {
        std::vector<float> lat, busy;
        RoomFigures f;
        {
            std::lock_guard<std::mutex> lock(figM_);
            f = fig_;
            // The last `window` ticks: the ring's newest entries, wherever it wrapped.
            const size_t n = lateness_.size(), take = std::min(n, window ? window : n);
            for (size_t k = 0; k < take; ++k) {
                const size_t at = (ring_ + n - take + k) % n;
                lat.push_back(lateness_[at]);
                busy.push_back(busy_[at]);
            }
        }
        f.samples = lat.size();
        f.latenessP50Us = percentile(lat, 0.5);
        f.latenessP99Us = percentile(lat, 0.99);
        f.latenessMaxUs = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
        f.busyP50Us = percentile(busy, 0.5);
        f.busyP99Us = percentile(busy, 0.99);
        f.seats = held();
        return f;
    }

  private:
    // ---- the tick ----
    void arm() {
        if (stopped_) return;
        timer_.expires_at(
            std::chrono::steady_clock::time_point(std::chrono::nanoseconds(tickDeadlineNs(t0_, k_))));
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec) self->onTick();
        });
    }

    void onTick() {
        if (stopped_) return;
        const int64_t cpu0 = threadCpuNs();
        const int64_t start = steadyNowNs();
        const int64_t late = start - tickDeadlineNs(t0_, k_);
        applyInputs();
        int steps = 0;
        do {
            room_.step();
            index_.build(room_); // every tick, so the views see every tick's pellet events
            tick_.store(uint32_t(room_.tick()), std::memory_order_relaxed);
            readEvents();
            ++k_;
            ++steps;
        } while (tickDeadlineNs(t0_, k_) <= start && steps < opt_.maxCatchUp);
        uint64_t dropped = 0;
        if (tickDeadlineNs(t0_, k_) <= start) { // too far behind: those ticks are given up, not run
            const int64_t due = (start - t0_) * kTickDenNs / kTickNumNs + 1;
            dropped = uint64_t(due - k_);
            k_ = due;
        }
        sendAll(start);
        expireSeats(start);
        const int64_t end = steadyNowNs();
        record(late, end - start, steps, dropped, threadCpuNs() - cpu0);
        arm();
    }

    void applyInputs() {
        for (auto& sp : seats_) {
            Seat& s = *sp;
            if (!s.client || s.dead) continue;
            net::Input in;
            {
                Inbox& box = s.client->inbox;
                std::lock_guard<std::mutex> lock(box.m);
                if (!box.hasInput) continue;
                box.hasInput = false;
                in = box.input;
            }
            if (s.seqSeen && int32_t(in.seq - s.lastSeq) <= 0) continue; // old or repeated
            s.seqSeen = true;
            s.lastSeq = in.seq;
            SnakeCommand cmd;
            cmd.heading = headingFromWire(in.heading);
            cmd.boost = (in.buttons & net::kButtonBoost) != 0;
            cmd.seq = in.seq;
            room_.command(s.snake, cmd);
        }
        for (auto& sp : seats_) {
            Seat& s = *sp;
            if (s.dead) {
                // Its player watches the killer until PLAY: the room keeps that place as a view.
                if (s.client && s.view && s.view->watched())
                    room_.watchFrom(s.view->lastBox(net::kSnakeLeaveMargin));
                continue;
            }
            if (const MyVonk* me = room_.snake(s.snake)) room_.setView(s.snake, viewOf(s, *me));
        }
    }

    // What the player's screen may hold: its view and the margin a snake leaves it by, so the
    // room never culls or places a computer snake where this client still has one.
    static ViewBox viewOf(const Seat& s, const MyVonk& me) {
        const net::ViewHalf h = net::viewHalf(s.aspect, uint32_t(std::max(0, int(me.sct))));
        return ViewBox::around(me.xx, me.yy, h.w + net::kSnakeLeaveMargin, h.h + net::kSnakeLeaveMargin);
    }

    void readEvents() {
        for (const SnakeEvent& e : room_.events().snakes) {
            if (e.kind != SnakeEvent::Died) continue;
            noteKill(e);
            Seat* s = seatOfSnake(e.id);
            if (!s || s->dead) continue;
            s->dead = true;
            s->deathOwed = true;
            s->death.killer = uint32_t(std::max(0, e.killer));
            s->death.score = uint32_t(std::max(0, e.score));
            const MyVonk* k = e.killer ? room_.snake(e.killer) : nullptr;
            s->death.killer_name = k ? net::cleanName(k->nick) : std::string();
            if (s->view && k) s->view->watch(s->death.killer); // its view follows the killer now
            if (hooks_.scores) {
                FinishedGame g;
                g.name = s->name;
                g.score = e.score;
                g.skin = s->skin;
                g.killer = s->death.killer_name;
                g.roomId = id_;
                g.ticks = room_.tick() - s->bornTick;
                g.endedUnixMs = unixMs();
                hooks_.scores->gameEnded(g);
            }
            endSeat(*s);
        }
        for (auto it = seats_.begin(); it != seats_.end();) // a dead snake nobody watches
            it = (*it)->dead && !(*it)->client ? seats_.erase(it) : it + 1;
    }

    // A snake that died on a player's body is that player's kill, told in its next packet (also
    // when the killer died in the same tick: its KILL comes before its DEATH).
    void noteKill(const SnakeEvent& e) {
        if (e.killer <= 0) return;
        Seat* k = nullptr; // a watching seat may still name an id a new snake was given since
        for (auto& s : seats_)
            if (s->snake == e.killer && (!s->dead || s->deathOwed)) k = s.get();
        if (!k) return;
        const MyVonk* victim = room_.snake(e.id);
        k->killsOwed.push_back({uint32_t(e.id), victim ? net::cleanName(victim->nick) : std::string()});
    }

    // The seat holds no place from here on: its token is no good, its room may close.
    void endSeat(Seat& s) {
        if (hooks_.seatEnded) hooks_.seatEnded(s.token);
        release();
    }

    void sendAll(int64_t now) {
        for (auto& sp : seats_) {
            Seat& s = *sp;
            if (!s.client) continue;
            Peer& peer = s.client->peer();
            if (!peer.claim()) {
                if (!peer.closing()) ++skipped_;
                continue;
            }
            w_.bytes.swap(peer.out());
            w_.clear();
            encodePacket(s, now);
            w_.bytes.swap(peer.out());
            peer.send();
            ++packets_;
        }
    }

    void encodePacket(Seat& s, int64_t now) {
        if (s.welcomeOwed) {
            const MyVonk* me = room_.snake(s.snake);
            const net::ViewHalf half = net::viewHalf(s.aspect, me ? uint32_t(std::max(0, int(me->sct))) : 0);
            net::Welcome m;
            m.rules = opt_.rules;
            m.snake_id = uint32_t(s.snake);
            m.tick = uint32_t(room_.tick());
            m.token = s.token;
            m.server_us = uint64_t(now / 1000);
            m.tick_ns = uint32_t((kTickNumNs + kTickDenNs / 2) / kTickDenNs);
            m.world_ticks = uint8_t(Room::kWorldTicks);
            m.arena = room_.arenaRadius();
            m.view_w = uint16_t(std::clamp(half.w, 1.0, 65535.0));
            m.view_h = uint16_t(std::clamp(half.h, 1.0, 65535.0));
            m.name = s.name;
            m.skin = s.skin;
            net::encode(w_, m);
            s.welcomeOwed = false;
            s.client->welcomed.store(true, std::memory_order_release);
        }
        s.view->update(index_, w_); // TICK, LEAVEs and ENTERs, from what this client was really sent
        if (!s.topSent || room_.tick() - s.lastTopTick >= kTopEveryTicks) {
            net::fillTop(room_, uint32_t(s.snake), top_);
            net::encode(w_, top_);
            s.topSent = true;
            s.lastTopTick = room_.tick();
        }
        if (!s.killsOwed.empty()) { // at most kMaxVictims a packet; the rest in the next
            const size_t n = std::min<size_t>(s.killsOwed.size(), net::kMaxVictims);
            kill_.victims.assign(s.killsOwed.begin(), s.killsOwed.begin() + ptrdiff_t(n));
            net::encode(w_, kill_);
            s.killsOwed.erase(s.killsOwed.begin(), s.killsOwed.begin() + ptrdiff_t(n));
        }
        if (s.deathOwed) {
            net::encode(w_, s.death);
            s.deathOwed = false;
        }
        bool ask = false;
        net::TimeAsk q;
        {
            Inbox& box = s.client->inbox;
            std::lock_guard<std::mutex> lock(box.m);
            ask = box.hasTime;
            q = box.time;
            box.hasTime = false;
        }
        if (ask) {
            net::TimeReply r;
            r.client_ms = q.client_ms;
            r.server_us = uint64_t(now / 1000);
            r.tick = uint32_t(room_.tick());
            net::encode(w_, r);
        }
    }

    void expireSeats(int64_t now) {
        for (auto it = seats_.begin(); it != seats_.end();) {
            Seat& s = **it;
            if (!s.client && !s.dead && now - s.goneNs > opt_.limits.resumeMs * kNsPerMs) {
                room_.leave(s.snake);
                endSeat(s);
                it = seats_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void record(int64_t lateNs, int64_t busyNs, int steps, uint64_t dropped, int64_t cpuNs) {
        std::lock_guard<std::mutex> lock(figM_);
        if (lateness_.size() < RoomFigures::kWindow) {
            lateness_.push_back(float(lateNs) / 1000.f);
            busy_.push_back(float(busyNs) / 1000.f);
        } else {
            lateness_[ring_] = float(lateNs) / 1000.f;
            busy_[ring_] = float(busyNs) / 1000.f;
        }
        ring_ = (ring_ + 1) % RoomFigures::kWindow;
        fig_.id = id_;
        fig_.botsOnly = botsOnly_;
        fig_.capacity = capacity_;
        fig_.tick = room_.tick();
        fig_.behind += uint64_t(steps - 1);
        fig_.dropped += dropped;
        fig_.cpuNs += uint64_t(cpuNs);
        int players = 0;
        for (auto& s : seats_)
            if (s->client) {
                ++players;
                countBytes(*s);
            }
        fig_.players = players;
        fig_.bytesOut = bytesOut_;
        fig_.packets = packets_;
        fig_.skipped = skipped_;
        fig_.snakes = room_.players() + room_.computers();
        fig_.computers = room_.computers();
        if (room_.tick() % kTopEveryTicks == 0 || fig_.top.empty()) {
            fig_.top.clear();
            for (const TopEntry& e : room_.top()) {
                const MyVonk* sn = room_.snake(e.id);
                fig_.top.emplace_back(sn ? net::cleanName(sn->nick) : std::string(), e.score);
            }
        }
    }

    // Bytes its socket wrote since the last look.
    void countBytes(Seat& s) {
        const uint64_t now = s.client->peer().bytesOut.load(std::memory_order_relaxed);
        bytesOut_ += now - s.bytesSeen;
        s.bytesSeen = now;
    }

    // ---- players ----
    Seat* seatOfSnake(int32_t id) {
        for (auto& s : seats_)
            if (s->snake == id) return s.get();
        return nullptr;
    }

    void doJoin(const std::shared_ptr<Client>& client, const net::Hello& hello) {
        if (stopped_) {
            release();
            if (hooks_.seatEnded) hooks_.seatEnded(hello.token);
            return client->reject(net::RejectReason::Closing);
        }
        const int32_t id = room_.join(hello.name, hello.skin);
        const MyVonk* me = id ? room_.snake(id) : nullptr;
        if (!me) {
            release();
            if (hooks_.seatEnded) hooks_.seatEnded(hello.token);
            return client->reject(net::RejectReason::Full);
        }
        auto s = std::make_unique<Seat>();
        s->client = client;
        s->snake = id;
        s->token = hello.token;
        s->name = net::cleanName(me->nick);
        s->skin = uint8_t(std::max(0, std::min(255, int(me->rcv))));
        s->aspect = hello.aspect;
        s->bornTick = room_.tick();
        s->view = std::make_unique<net::ClientView>(uint32_t(id), s->aspect);
        room_.setView(id, viewOf(*s, *me));
        seats_.push_back(std::move(s));
    }

    void doResume(const std::shared_ptr<Client>& client, const net::Token& token) {
        Seat* seat = nullptr;
        for (auto& s : seats_)
            if (!s->dead && s->token == token) seat = s.get();
        if (!seat || stopped_) return client->reject(net::RejectReason::Resume);
        if (seat->client && seat->client != client) {
            countBytes(*seat);
            seat->client->peer().close(kCloseReplaced);
        }
        seat->client = client;
        seat->bytesSeen = client->peer().bytesOut.load(std::memory_order_relaxed);
        seat->welcomeOwed = true;
        seat->view = std::make_unique<net::ClientView>(uint32_t(seat->snake), seat->aspect); // it has nothing
        seat->seqSeen = false;
        seat->topSent = false;
        room_.setController(seat->snake, Controller::Remote);
    }

    void doGone(const std::shared_ptr<Client>& client) {
        for (auto it = seats_.begin(); it != seats_.end(); ++it) {
            Seat& s = **it;
            if (s.client != client) continue;
            countBytes(s);
            s.client.reset();
            s.goneNs = steadyNowNs();
            if (s.dead) {
                seats_.erase(it);
            } else {
                room_.setController(s.snake, Controller::Computer); // until it resumes
            }
            return;
        }
    }

    asio::strand<asio::io_context::executor_type> strand_;
    asio::steady_timer timer_;
    RoomOptions opt_;
    Hooks hooks_;
    const int64_t t0_; // the first tick's deadline, steady ns
    int64_t k_ = 0;    // the next tick to run
    bool stopped_ = false;
    Room room_;
    std::vector<std::unique_ptr<Seat>> seats_;
    net::RoomIndex index_;  // what every view reads of the room, built each tick
    net::Top top_;          // scratch of a TOP
    net::Kill kill_;        // scratch of a KILL
    net::Writer w_;         // scratch of the packet being built (its buffer is the peer's)
    uint64_t bytesOut_ = 0; // bytes the players' sockets wrote
    uint64_t packets_ = 0;  // packets handed to sockets
    uint64_t skipped_ = 0;  // packets skipped: a write in flight

    mutable std::mutex figM_; // the figures below, written once a tick
    RoomFigures fig_;
    std::vector<float> lateness_, busy_; // rings of the last kWindow ticks, µs
    size_t ring_ = 0;
};

} // namespace

std::shared_ptr<RoomHost> RoomHost::create(asio::io_context& ioc, int id, const RoomOptions& options,
                                           Hooks hooks, int64_t t0Ns) {
    auto r = std::make_shared<RoomHostImpl>(ioc, id, options, std::move(hooks), t0Ns);
    r->start();
    return r;
}

} // namespace srv
