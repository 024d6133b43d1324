// A room server in the test's own process, behind the platform's WebSocket interface: a real
// Room stepped at 32.5 ticks a second of the test's clock, each client's packets built by the
// real view and encoder, delivered after a one-way delay. The game under test connects to it as
// it connects to a real server; the test keeps both ends on one clock.
#pragma once

#include "net/codec.h"
#include "net/mirror.h"
#include "net/rules.h"
#include "net/view.h"
#include "platform/websocket.h"
#include "world/heading.h"
#include "world/room.h"
#include "world/world.h"

#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

class LoopRoom : public plat::WebSocketConnector {
  public:
    struct Message {
        double at; // local ms when it arrives
        std::vector<uint8_t> bytes;
    };
    struct Pipe {
        bool opened = false, closed = false, told_closed = false, refused = false;
        std::deque<Message> to_server, to_client;
    };
    struct Client {
        std::shared_ptr<Pipe> pipe;
        int32_t id = 0;
        uint16_t aspect = 1778;
        std::unique_ptr<net::ClientView> view;
        double last_top_ms = -1e9;
        net::Token token{};
        bool dead = false;
    };

    // `now` is the clock both ends read (the test's stage clock).
    LoopRoom(std::function<double()> now, RoomConfig cfg) : now_(std::move(now)), room_(cfg) {
        next_tick_ms_ = now_();
    }

    double delay_ms = 0;   // one way
    bool silent = false;   // opens sockets but never answers (a server that does not speak)
    bool refuse = false;   // no connection can be made
    bool outdated = false; // answers every hello with a REJECT of the version
    uint8_t reject = 0;    // a RejectReason to answer every hello with (0: none)
    std::vector<Client> clients;
    Room& room() { return room_; }
    double tickMs() const { return 1000.0 / 32.5; }

    std::unique_ptr<plat::WebSocket> open(const std::string&) override {
        auto pipe = std::make_shared<Pipe>();
        pipe->refused = refuse;
        Client c;
        c.pipe = pipe;
        clients.push_back(std::move(c));
        return std::make_unique<Socket>(pipe, this);
    }

    // Moves the snake `id` (head and body) to lie `gap` units beside the nearest other living
    // snake, heading its way: a scripted meeting, so that each sees the other.
    void placeNear(int32_t id, double gap) {
        World& w = room_.worldForTests();
        MyVonk* me = nullptr;
        for (MyVonk* s : w.snakes)
            if (s->id == id) me = s;
        if (!me) return;
        const MyVonk* near = nullptr;
        double best = 1e300;
        for (const MyVonk* s : w.snakes) {
            if (s == me || s->dead) continue;
            const double d = std::hypot(s->xx - me->xx, s->yy - me->yy);
            if (d < best) best = d, near = s;
        }
        if (!near) return;
        const double dx = near->xx + gap - me->xx, dy = near->yy + gap - me->yy;
        me->xx += dx;
        me->yy += dy;
        for (MyvonkDari* p : me->pts) p->xx += dx, p->yy += dy;
    }

    // Moves the snake `id` so that its head lies on the middle of the nearest other living
    // snake's living body: it dies on it at the next step, killed by that snake. Its id, or 0.
    int32_t placeOnBody(int32_t id) {
        World& w = room_.worldForTests();
        MyVonk* me = nullptr;
        for (MyVonk* s : w.snakes)
            if (s->id == id) me = s;
        if (!me) return 0;
        const MyVonk* near = nullptr;
        double best = 1e300;
        // The living part of a body: from its newest point back to the first dying one.
        auto living = [](const MyVonk& s) {
            size_t k = s.pts.size();
            while (k > 0 && !s.pts[k - 1]->dying) --k;
            return k;
        };
        for (const MyVonk* s : w.snakes) {
            if (s == me || s->dead || s->pts.size() < living(*s) + 4) continue;
            const double d = std::hypot(s->xx - me->xx, s->yy - me->yy);
            if (d < best) best = d, near = s;
        }
        if (!near) return 0;
        // The head on the middle of a link, heading across it, its tip's sweep starting behind it.
        const size_t i = (living(*near) + near->pts.size()) / 2;
        const MyvonkDari &a = *near->pts[i - 1], &b = *near->pts[i];
        const double mx = (a.xx + b.xx) / 2, my = (a.yy + b.yy) / 2;
        const double dx = mx - me->xx, dy = my - me->yy;
        me->xx += dx;
        me->yy += dy;
        for (MyvonkDari* p : me->pts) p->xx += dx, p->yy += dy;
        me->ang = me->wang = wrapHeading(std::atan2(b.yy - a.yy, b.xx - a.xx) + M_PI / 2);
        me->ltipx = mx - std::cos(me->ang) * 40;
        me->ltipy = my - std::sin(me->ang) * 40;
        return near->uid;
    }

    // Cuts every connection (the network went away).
    void cutAll() {
        for (Client& c : clients) c.pipe->closed = true;
    }

    // The server's side up to now: messages in, room ticks, packets out.
    void pump() {
        const double now = now_();
        for (Client& c : clients) {
            while (!c.pipe->to_server.empty() && c.pipe->to_server.front().at <= now) {
                Message m = std::move(c.pipe->to_server.front());
                c.pipe->to_server.pop_front();
                if (!c.pipe->closed) receive(c, m.bytes);
            }
        }
        while (now >= next_tick_ms_) {
            step(next_tick_ms_);
            next_tick_ms_ += tickMs();
        }
    }

  private:
    class Socket final : public plat::WebSocket {
      public:
        Socket(std::shared_ptr<Pipe> p, LoopRoom* r) : p_(std::move(p)), r_(r) {}
        ~Socket() override { p_->closed = true; }
        State state() const override {
            return p_->closed ? State::Closed : p_->opened ? State::Open : State::Connecting;
        }
        bool send(const uint8_t* d, size_t n) override {
            if (state() != State::Open) return false;
            p_->to_server.push_back({r_->now_() + r_->delay_ms, std::vector<uint8_t>(d, d + n)});
            return true;
        }
        size_t unsent() const override { return 0; }
        void poll(plat::WebSocketHandler& h) override {
            if (p_->told_closed) return;
            if (p_->refused || p_->closed) {
                p_->closed = p_->told_closed = true;
                h.onClosed("closed");
                return;
            }
            if (!p_->opened) {
                p_->opened = true;
                h.onOpen();
            }
            const double now = r_->now_();
            while (!p_->to_client.empty() && p_->to_client.front().at <= now && !p_->closed) {
                Message m = std::move(p_->to_client.front());
                p_->to_client.pop_front();
                h.onMessage(m.bytes.data(), m.bytes.size(), now - m.at);
            }
        }
        void close() override { p_->closed = true; }

      private:
        std::shared_ptr<Pipe> p_;
        LoopRoom* r_;
    };

    void send(Client& c, const net::Writer& w, double at) {
        if (!w.bytes.empty()) c.pipe->to_client.push_back({at + delay_ms, w.bytes});
    }

    void receive(Client& c, const std::vector<uint8_t>& bytes) {
        if (silent) return;
        net::ClientMessage m;
        if (net::decodeClient(bytes.data(), bytes.size(), m) != net::Error::None) return;
        net::Writer w;
        if (m.type == net::MsgType::Hello) {
            if (outdated || reject) {
                net::Reject r;
                r.reason = outdated ? net::RejectReason::Version : net::RejectReason(reject);
                net::encode(w, r);
                send(c, w, now_());
                return;
            }
            int32_t id = 0;
            for (Client& old : clients) // a resume token reclaims its snake
                if (old.id && old.token == m.hello.token && m.hello.token != net::Token{} && &old != &c) {
                    id = old.id;
                    old.id = 0;
                }
            if (!id) id = room_.join(m.hello.name, m.hello.skin);
            c.id = id;
            c.aspect = m.hello.aspect;
            c.view = std::make_unique<net::ClientView>(uint32_t(id), c.aspect);
            c.token.fill(uint8_t(id));
            c.token[0] = uint8_t(rng_());
            const MyVonk* s = room_.snake(id);
            net::Welcome wel;
            wel.snake_id = uint32_t(id);
            wel.tick = uint32_t(room_.tick());
            wel.token = c.token;
            wel.arena = room_.world().grd;
            const net::ViewHalf half = net::viewHalf(c.aspect, s ? uint32_t(std::max(0, s->sct)) : 2);
            wel.view_w = uint16_t(half.w);
            wel.view_h = uint16_t(half.h);
            wel.name = s ? s->nick : m.hello.name;
            wel.skin = m.hello.skin;
            wel.rules = net::roomRulesHash();
            net::encode(w, wel);
            send(c, w, now_());
        } else if (m.type == net::MsgType::Input && c.id) {
            SnakeCommand cmd;
            cmd.heading = headingFromWire(m.input.heading);
            cmd.boost = (m.input.buttons & net::kButtonBoost) != 0;
            cmd.seq = m.input.seq;
            room_.command(c.id, cmd);
        } else if (m.type == net::MsgType::TimeAsk) {
            net::TimeReply r;
            r.client_ms = m.time.client_ms;
            r.tick = uint32_t(room_.tick());
            net::encode(w, r);
            send(c, w, now_());
        }
    }

    void step(double at) {
        for (Client& c : clients) {
            if (c.dead && c.view && c.view->watched())
                room_.watchFrom(c.view->lastBox(net::kSnakeLeaveMargin));
            const MyVonk* s = c.id ? room_.snake(c.id) : nullptr;
            if (!s) continue;
            const net::ViewHalf half = net::viewHalf(c.aspect, uint32_t(std::max(0, s->sct)));
            room_.setView(c.id, ViewBox::around(s->xx, s->yy, half.w, half.h));
        }
        room_.step();
        index_.build(room_);
        for (Client& c : clients) {
            if (!c.view || c.pipe->closed || !c.id) continue;
            net::Writer w;
            c.view->update(index_, w);
            net::Kill kill; // as the server: the snakes that died on this client's snake
            for (const SnakeEvent& e : room_.events().snakes)
                if (e.kind == SnakeEvent::Died && e.killer == c.id && e.killer > 0) {
                    const MyVonk* victim = room_.snake(e.id);
                    kill.victims.push_back({uint32_t(e.id), victim ? victim->nick : std::string()});
                }
            if (!kill.victims.empty()) net::encode(w, kill);
            for (const SnakeEvent& e : room_.events().snakes) {
                if (e.kind != SnakeEvent::Died || e.id != c.id || c.dead) continue;
                c.dead = true;
                if (e.killer > 0) c.view->watch(uint32_t(e.killer)); // the view follows the killer
                net::Death d;
                d.killer = uint32_t(std::max(0, e.killer));
                d.score = uint32_t(std::max(0, e.score));
                net::encode(w, d);
            }
            if (at - c.last_top_ms >= 1000) {
                c.last_top_ms = at;
                net::Top t;
                net::fillTop(room_, uint32_t(c.id), t);
                net::encode(w, t);
            }
            send(c, w, at);
        }
    }

    std::function<double()> now_;
    Room room_;
    net::RoomIndex index_;
    double next_tick_ms_ = 0;
    std::mt19937 rng_{3};
};
