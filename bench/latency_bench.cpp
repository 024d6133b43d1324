// latency_bench: the game's online client against a real room server, over whatever link lies
// between them (bench/latency_bench.sh puts the two in network namespaces joined by a delayed,
// jittering or lossy wire). The client is the real game on the headless platform with the
// desktop's WebSocket client, its frames 60 a second on the wall clock; a scripted finger turns
// the snake every half second. It prints:
//   own steering     frames from a new heading to the drawn heading turning (goal: within 1)
//   confirmation     ms from an input sent to the room's packet that applied it (p50, p95)
//   correction       how far each confirmation put the own snake from its prediction (p50, p99)
//                    (both over every game of the run: a death and the next join included)
//   others behind    how far behind the newest snapshot received the others are drawn, each frame:
//                    (the newest TICK's number less the snapshot time drawn) x 30.77 ms (mean,
//                    p95); then behind the server's now as the client's playback puts it (the
//                    time the newest snapshot would arrive on the fastest path: what the playback
//                    aims two to four snapshots behind), and behind the room's own now, from the
//                    WELCOME's clock (the server and the client share this machine's steady clock),
//                    which adds the wire's one-way delay
//   buffer           snapshots received and not yet drawn (mean, p95), and the delay aimed at,
//                    over the whole run and over the first 2 s of each game (a join, or the
//                    join after a death)
//   arrivals         each TICK's arrival less its number's share of the room's time, over the
//                    earliest (p50, p95, p99, ms): the jitter the playback clock must cover
// Usage: latency_bench --server HOST:PORT [--seconds N] [--name NAME]
#include "net/codec.h"
#include "net/server_address.h"
#include "platform/desktop/beast_websocket.h"
#include "platform/headless/headless.h"
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"
#include "world/heading.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The desktop's sockets, with every TICK's arrival noted (local ms and the room tick it shows),
// as the game's connection reads them: its poll's time less how long the socket held it.
class NotingConnector final : public plat::WebSocketConnector {
  public:
    struct Arrival {
        double ms;
        uint32_t tick;
    };
    NotingConnector(plat::WebSocketConnector& real, std::function<double()> now)
        : real_(real), now_(std::move(now)) {}
    std::unique_ptr<plat::WebSocket> open(const std::string& url) override {
        return std::make_unique<Socket>(real_.open(url), *this);
    }
    std::vector<Arrival> arrivals;

  private:
    class Socket final : public plat::WebSocket, plat::WebSocketHandler {
      public:
        Socket(std::unique_ptr<plat::WebSocket> s, NotingConnector& c) : s_(std::move(s)), c_(c) {}
        State state() const override { return s_->state(); }
        bool send(const uint8_t* d, size_t n) override { return s_->send(d, n); }
        size_t unsent() const override { return s_->unsent(); }
        void close() override { s_->close(); }
        void poll(plat::WebSocketHandler& to) override {
            to_ = &to;
            at_ = c_.now_();
            s_->poll(*this);
        }

      private:
        void onOpen() override { to_->onOpen(); }
        void onMessage(const uint8_t* d, size_t n, double ageMs) override {
            if (net::decodeServer(d, n, packet_) == net::Error::None && packet_.has_tick)
                c_.arrivals.push_back({at_ - ageMs, packet_.tick.tick});
            to_->onMessage(d, n, ageMs);
        }
        void onClosed(const std::string& why) override { to_->onClosed(why); }
        void onUntrusted(const std::string& why) override { to_->onUntrusted(why); }
        std::unique_ptr<plat::WebSocket> s_;
        NotingConnector& c_;
        plat::WebSocketHandler* to_ = nullptr;
        double at_ = 0;
        net::ServerPacket packet_;
    };
    plat::WebSocketConnector& real_;
    std::function<double()> now_;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[size_t(p * double(v.size() - 1))];
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return NAN;
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

} // namespace

int main(int argc, char** argv) {
    std::string server, name = "Bench";
    double seconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--server"))
            server = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--name"))
            name = argv[i + 1];
    }
    std::string why;
    const std::string url = net::serverUrl(server, &why);
    if (url.empty()) {
        std::fprintf(stderr, "latency_bench: --server HOST:PORT wanted (%s)\n", why.c_str());
        return 2;
    }
    plat::HeadlessPlatform p(854, 480, 5);
    auto beast = plat::makeBeastConnector();
    NotingConnector sockets(*beast, [&p] { return p.stageImpl.clockMs; });
    p.webSocketsImpl = &sockets;
    p.servicesImpl.networkIsUp = true;
    Vonk::onlineServer = url;
    Vonk host(p);
    host.firstFrame();
    MyVonkPutta& c = *host.main;
    p.sceneImpl.tick();
    c.finishPictures();
    p.nameFieldImpl.text = name;

    // The game's clock goes on from the stage's (a clock that went back would stand the game's
    // still until it caught up, and every packet of that while would seem to arrive at once).
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const double baseMs = p.stageImpl.clockMs;
    auto nowMs = [&] {
        return baseMs + std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    };
    // The room's tick time at local `ms`, from the WELCOME's tick and steady clock (ticks).
    auto roomNow = [&](double ms, const net::Welcome& w) {
        const double steadyUs =
            double(std::chrono::duration_cast<std::chrono::microseconds>(t0.time_since_epoch()).count()) +
            (ms - baseMs) * 1000;
        return double(w.tick) + (steadyUs - double(w.server_us)) / (1000.0 * net::kSnapshotMs);
    };
    double frameAt = baseMs;
    auto frame = [&] {
        frameAt += 1000.0 / 60;
        const double wait = frameAt - nowMs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
        p.stageImpl.clockMs = nowMs();
        p.sceneImpl.tick();
    };
    for (int i = 0; i < 12; ++i) frame();
    if (!c.joinOnline()) {
        std::fprintf(stderr, "latency_bench: the game did not start joining\n");
        return 1;
    }
    for (int i = 0; i < 60 * 5 && c.online && c.online->state() == OnlineGame::State::Joining; ++i) frame();
    if (!c.online || c.online->state() != OnlineGame::State::Playing) {
        std::fprintf(stderr, "latency_bench: no game (%s)\n", c.online_notice.c_str());
        return 1;
    }
    std::vector<double> steering, behind, behindAim, behindRoom, buffer, target, targetEarly, late;
    int turns = 0, frames = 0, deaths = 0;
    double gameFrom = nowMs();      // when the game being played began playing
    std::vector<double> conf, corr; // every game's confirmations and corrections
    auto keepGame = [&] {
        if (!c.online) return;
        conf.insert(conf.end(), c.online->confirmationsMs().begin(), c.online->confirmationsMs().end());
        corr.insert(corr.end(), c.online->correctionsMade().begin(), c.online->correctionsMade().end());
    };
    for (int i = 0; i < 120; ++i) { // the clocks settle (the first game's aim is still noted)
        frame();
        if (c.online && c.online->state() == OnlineGame::State::Playing)
            targetEarly.push_back(c.online->figures().targetDelay);
    }
    const double endAt = nowMs() + seconds * 1000;
    while (nowMs() < endAt) {
        if (!c.online) break;
        if (c.online->state() == OnlineGame::State::Dead || !c.snake) { // play again
            ++deaths;
            for (int i = 0; i < 900 && (c.dead_mtm != -1 || c.playing); ++i) frame();
            keepGame();
            c.leaveOnline();
            if (!c.joinOnline() || !c.online) break;
            for (int i = 0; i < 300 && c.online && c.online->state() != OnlineGame::State::Playing; ++i)
                frame();
            gameFrom = nowMs();
            continue;
        }
        // A new heading, half a turn from the heading, towards the middle when far out.
        const MyVonk& s = *c.snake;
        double want = wrapHeading(s.ang + (turns % 2 ? 1.4 : -1.4));
        if (c.arenaDistance(s.xx, s.yy) > c.grd98 * 0.5)
            want = wrapHeading(std::atan2(c.grd - s.yy, c.grd - s.xx));
        const double before = s.ang;
        c.command.heading = want;
        ++c.command.seq;
        ++turns;
        int answered = -1;
        for (int f = 1; f <= 30; ++f) {
            frame();
            ++frames;
            if (c.online && c.online->state() == OnlineGame::State::Playing) {
                const OnlineFigures& f = c.online->figures();
                const double at = p.stageImpl.clockMs;
                behind.push_back((double(f.newestTick) - f.drawnTick) * net::kSnapshotMs);
                behindAim.push_back(f.behindMs);
                behindRoom.push_back((roomNow(at, c.online->connection().welcome()) - f.drawnTick) *
                                     net::kSnapshotMs);
                buffer.push_back(f.bufferTicks);
                target.push_back(f.targetDelay);
                if (at - gameFrom < 2000) targetEarly.push_back(f.targetDelay);
                late.push_back(nowMs() - at);
            }
            if (answered < 0 && c.snake && std::fabs(std::remainder(c.snake->ang - before, 2 * M_PI)) > 1e-9)
                answered = f;
        }
        if (answered > 0) steering.push_back(answered);
    }
    if (!c.online) {
        std::fprintf(stderr, "latency_bench: the game ended (%s)\n", c.online_notice.c_str());
        return 1;
    }
    keepGame();
    std::printf("frames %d, turns %d, deaths %d, round trip %.1f ms\n", frames, turns, deaths,
                c.online->connection().roundTripMs());
    std::printf("own steering     %.2f frames mean, %.0f at most (goal: within 1)\n", mean(steering),
                steering.empty() ? NAN : *std::max_element(steering.begin(), steering.end()));
    std::printf("confirmation     p50 %.1f ms, p95 %.1f ms (%zu inputs; goal p95 <= 165)\n",
                percentile(conf, 0.5), percentile(conf, 0.95), conf.size());
    std::printf(
        "correction       p50 %.3f, p99 %.3f, max %.3f world units (%zu; goal p99 <= 1 without loss)\n",
        percentile(corr, 0.5), percentile(corr, 0.99),
        corr.empty() ? NAN : *std::max_element(corr.begin(), corr.end()), corr.size());
    std::printf("others behind    the newest snapshot received: mean %.1f ms, p95 %.1f ms (goal <= 62 clean, "
                "<= 123 with jitter)\n",
                mean(behind), percentile(behind, 0.95));
    std::printf("                 the server's now as the playback puts it: mean %.1f ms, p95 %.1f ms; "
                "the room's own now: mean %.1f ms, p95 %.1f ms\n",
                mean(behindAim), percentile(behindAim, 0.95), mean(behindRoom), percentile(behindRoom, 0.95));
    std::printf(
        "buffer           mean %.2f, p95 %.2f snapshots; delay aimed at mean %.2f, p95 %.2f snapshots; "
        "in a game's first 2 s mean %.2f, p95 %.2f (%zu frames)\n",
        mean(buffer), percentile(buffer, 0.95), mean(target), percentile(target, 0.95), mean(targetEarly),
        percentile(targetEarly, 0.95), targetEarly.size());
    // Arrival lateness over the earliest, in runs of one socket's ticks (a new socket or a new
    // game starts a new run; the tick numbers of one room are one clock).
    std::vector<double> lateness;
    const auto& a = sockets.arrivals;
    for (size_t i = 0, j = 0; i < a.size(); i = j) {
        for (j = i + 1; j < a.size() && a[j].tick > a[j - 1].tick; ++j) {
        }
        if (j - i < 64) continue;
        std::vector<double> run;
        for (size_t k = i; k < j; ++k) run.push_back(a[k].ms - double(a[k].tick) * (1000.0 / 32.5));
        const double fastest = percentile(run, 0.05);
        for (double v : run) lateness.push_back(v - fastest);
    }
    std::printf("arrivals         over the earliest 5 %%: p50 %.1f, p95 %.1f, p99 %.1f ms (%zu TICKs); "
                "the path or the room's clock moved %d times (the last game)\n",
                percentile(lateness, 0.5), percentile(lateness, 0.95), percentile(lateness, 0.99),
                lateness.size(), c.online->figures().pathMoves);
    c.leaveOnline();
    return 0;
}
