// The game's own online client (the headless game with the desktop's WebSocket client, frames on
// the wall clock) against the real room server in its own process on loopback: a scripted kill
// that the killer's end screen counts, and wss:// through the tests' own authority, refused with
// another one.
#include "server_process.h"
#include "services.h"

#include "net/connection.h"
#include "net/mirror.h"
#include "net/rules.h"
#include "platform/desktop/beast_websocket.h"
#include "platform/headless/headless.h"
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"
#include "world/command.h"
#include "world/heading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

namespace {

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double headingTo(double fx, double fy, double tx, double ty) {
    return wrapHeading(std::atan2(ty - fy, tx - fx));
}

// The whole game on the headless platform, its frames 60 a second of the wall clock.
struct OnlineGameOnServer {
    plat::HeadlessPlatform p{854, 480, 5};
    std::unique_ptr<plat::WebSocketConnector> sockets;
    std::unique_ptr<Vonk> host;
    MyVonkPutta* c = nullptr;
    double t0 = wallMs(), frameAt = 0;
    // Who the game's glyphs are, by their place on the atlas.
    std::map<std::pair<float, float>, char> glyphs;

    OnlineGameOnServer(const std::string& url, const plat::BeastOptions& o = {}) {
        sockets = plat::makeBeastConnector(o);
        p.webSocketsImpl = sockets.get();
        p.servicesImpl.networkIsUp = true;
        Vonk::onlineServer = url;
        host = std::make_unique<Vonk>(p);
        host->firstFrame();
        c = host->main.get();
        p.sceneImpl.tick();
        c->finishPictures();
        for (size_t ch = 0; ch < c->chars.size(); ++ch)
            if (c->chars[ch] && c->chars[ch]->t) glyphs[key(c->chars[ch]->t->texture)] = char(ch);
    }
    ~OnlineGameOnServer() {
        host.reset();
        Vonk::onlineServer.clear();
    }
    double nowMs() const { return wallMs() - t0; }
    void frame() {
        frameAt += 1000.0 / 60;
        const double wait = frameAt - nowMs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
        if (wait < -200) frameAt = nowMs(); // a loaded machine: no burst of frames to catch up
        p.stageImpl.clockMs = nowMs();
        p.sceneImpl.tick();
    }
    template <class F> bool framesUntil(double ms, F done) {
        const double end = nowMs() + ms;
        while (!done() && nowMs() < end) frame();
        return done();
    }
    // The text a batch shows: its glyphs in order (each is drawn twice).
    static std::pair<float, float> key(const plat::SubTexture& t) {
        return {float(t.x / t.texture->width), float(t.y / t.texture->height)};
    }
    std::string text(const plat::QuadBatch& b) const {
        std::string s;
        for (size_t q = 0; q + 3 < b.vertices.size(); q += 8) {
            auto it = glyphs.find({b.vertices[q].u, b.vertices[q].v});
            s += it == glyphs.end() ? '?' : it->second;
        }
        return s;
    }
};

// A player of the test's own: the client's connection (net::Connection) on the desktop's
// socket, steered by the test, rebuilding its view with the client's mirror.
struct ScriptedPlayer : net::ConnectionListener {
    net::Connection conn;
    net::Mirror mirror;
    bool playing = false, died = false;
    net::Death death;
    double x = NAN, y = NAN; // own head

    explicit ScriptedPlayer(plat::WebSocketConnector& s) : conn(s, *this) {}
    void join(const std::string& url, double nowMs) {
        net::Hello h;
        h.rules = net::roomRulesHash();
        h.name = "Prey";
        conn.join(url, h, nowMs);
    }
    void welcomed(const net::Welcome&, bool) override {
        mirror.reset(1778);
        playing = true;
    }
    void packet(const net::ServerPacket& pk, double) override {
        if (mirror.apply(pk) != net::Error::None) return;
        if (pk.has_tick && pk.tick.has_own) x = pk.tick.own.x, y = pk.tick.own.y;
        if (pk.has_death) died = true, death = pk.death;
    }
    // The newest body point of the snake `id` as this player sees it (its head when it has none).
    bool neckOf(uint32_t id, double& nx, double& ny) const {
        const uint8_t slot = mirror.slotOf(id);
        if (slot == net::kNoSlot) return false;
        const net::MirrorSnake& m = mirror.slots[slot];
        nx = m.pts.empty() ? m.hx : m.pts.back().x;
        ny = m.pts.empty() ? m.hy : m.pts.back().y;
        return true;
    }
};

// One snake circles as tightly as it can turn while the other heads for the newest point of its
// body: the one heading in crosses the ring and dies on it (or, now and then, is crossed first).
// The game's snake kills the test's player this way, then, with the roles the other way round,
// dies on a new one; its end screen counts the kills of that life and names their victims.
TEST(GameOnServer, TheKillerSeesItsKillsCountedOnTheEndScreen) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--room-snakes", "0", "--room-food", "0", "--join-radius", "0", "--seed", "3"}))
        << server.firstLine;
    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port) + "/play";
    OnlineGameOnServer g(url);
    MyVonkPutta& c = *g.c;
    g.p.nameFieldImpl.text = "Killer";
    for (int i = 0; i < 12; ++i) g.frame();
    auto sockets = plat::makeBeastConnector();

    int lives = 0, killsSeen = 0;
    bool ended = false;
    // Every player the test made stays connected and is listened to: one left behind by the
    // last life still plays, and a death of its on the game's snake is a kill too.
    std::vector<std::unique_ptr<ScriptedPlayer>> players;
    std::vector<bool> counted;
    for (; lives < 6 && !ended; ++lives) {
        // A life of the game's snake.
        ASSERT_TRUE(g.framesUntil(6000, [&] { return c.dead_mtm == -1 && !c.playing; }))
            << "back at the menu";
        ASSERT_TRUE(c.joinOnline());
        ASSERT_TRUE(g.framesUntil(5000, [&] {
            return c.online && c.online->state() == OnlineGame::State::Playing;
        })) << c.online_notice;
        const uint32_t me = c.online->connection().welcome().snake_id;
        int kills = 0;
        double preyBorn = -1;
        auto newPrey = [&] {
            players.push_back(std::make_unique<ScriptedPlayer>(*sockets));
            players.back()->join(url, g.nowMs());
            counted.push_back(false);
            preyBorn = -1;
        };
        auto listen = [&] {
            for (size_t i = 0; i < players.size(); ++i) {
                players[i]->conn.poll(g.nowMs());
                if (players[i]->died && !counted[i]) {
                    counted[i] = true;
                    if (players[i]->death.killer == me) ++kills;
                }
            }
        };
        newPrey();
        const double lifeEnd = g.nowMs() + 40000;
        while (c.online && c.online->state() == OnlineGame::State::Playing && g.nowMs() < lifeEnd) {
            listen();
            ScriptedPlayer* prey = players.back().get();
            if (prey->died) { // its next life, at once
                newPrey();
                prey = players.back().get();
            }
            if (prey->playing && preyBorn < 0) preyBorn = g.nowMs();
            const MyVonk* s = c.snake;
            if (!s) break;
            const bool away = g.nowMs() - preyBorn < 1200;
            double nx = 0, ny = 0;
            if (kills == 0) {
                // The game's snake circles; the player flies off for a second, then heads in.
                c.command.heading = wrapHeading(s->ang + 1.5);
                if (prey->playing && std::isfinite(prey->x) && prey->neckOf(me, nx, ny))
                    prey->conn.want(headingToWire(away ? headingTo(nx, ny, prey->x, prey->y)
                                                       : headingTo(prey->x, prey->y, nx, ny)),
                                    0);
            } else {
                // Now the player circles and the game's snake heads for its body.
                if (prey->playing && prey->mirror.has_own)
                    prey->conn.want(headingToWire(wrapHeading(prey->mirror.own.ang + 1.5)), 0);
                const MyVonk* other = nullptr;
                for (const MyVonk* o : c.snakes)
                    if (o != s && !o->dead && o->nick == "Prey") other = o;
                if (prey->playing && other) {
                    const MyvonkDari* neck = other->pts.empty() ? nullptr : other->pts.back();
                    nx = neck ? neck->xx : other->xx;
                    ny = neck ? neck->yy : other->yy;
                    c.command.heading =
                        away ? headingTo(nx, ny, s->xx, s->yy) : headingTo(s->xx, s->yy, nx, ny);
                }
            }
            ++c.command.seq;
            g.frame();
        }
        ASSERT_TRUE(c.online);
        if (c.online->state() != OnlineGame::State::Dead) continue; // the life ran out of time
        // A last word from a player that died on the game's snake as it died itself.
        for (int i = 0; i < 20; ++i) {
            listen();
            g.frame();
        }
        EXPECT_EQ(c.online->kills(), kills) << "life " << lives;
        if (kills == 0) continue; // died before it killed: another life
        ASSERT_TRUE(c.online_end_batch) << "the online end screen's own lines";
        EXPECT_TRUE(c.online_end_batch->visible);
        // Every victim was a player named "Prey": the end screen names them.
        std::string names;
        for (int i = 0; i < kills; ++i) names += i ? ", Prey" : "Prey";
        EXPECT_EQ(c.online->victims(), std::vector<std::string>(size_t(kills), "Prey"));
        EXPECT_EQ(g.text(*c.online_end_batch), "Kills: " + std::to_string(kills) + " (" + names + ")");
        EXPECT_NE(g.text(*c.final_text_batch).find("Your Score: "), std::string::npos)
            << "the offline end screen's lines too";
        killsSeen = kills;
        ended = true;
    }
    EXPECT_TRUE(ended) << "no life of the game's snake killed and then died in " << lives << " lives";
    std::printf("the kill and the death in life %d, %d kills\n", lives, killsSeen);
    EXPECT_GE(killsSeen, 1);
    EXPECT_EQ(server.stop(SIGTERM, 30000), 0);
}

// wss:// from the game: through the tests' own authority it plays; trusting another authority,
// it says so in one line and stays at the menu, playing neither there nor on this device.
TEST(GameOnServer, WssPlaysThroughTheTestAuthorityAndRefusesAnother) {
    const std::string dir = svc::tempDir("qs_game_wss");
    ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", dir + "/ca"}, 60000), 0);
    ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", dir + "/other"}, 60000), 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({"--tls-cert", dir + "/ca/server.pem", "--tls-key", dir + "/ca/server.key"}))
        << server.firstLine;
    for (const char* host : {"127.0.0.1", "localhost"}) { // the certificate names both
        const std::string url = std::string("wss://") + host + ":" + std::to_string(server.port) + "/play";
        plat::BeastOptions trust;
        trust.caFile = dir + "/ca/ca.pem";
        OnlineGameOnServer g(url, trust);
        for (int i = 0; i < 12; ++i) g.frame();
        ASSERT_TRUE(g.c->joinOnline());
        ASSERT_TRUE(g.framesUntil(
            8000, [&] { return g.c->online && g.c->online->state() == OnlineGame::State::Playing; }))
            << host << ": " << g.c->online_notice;
        g.framesUntil(500, [] { return false; });
        EXPECT_GT(g.c->online->connection().packetsIn(), 5u) << host;
        EXPECT_TRUE(g.c->playing);
    }
    {
        const std::string url = "wss://127.0.0.1:" + std::to_string(server.port) + "/play";
        plat::BeastOptions other;
        other.caFile = dir + "/other/ca.pem";
        OnlineGameOnServer g(url, other);
        for (int i = 0; i < 12; ++i) g.frame();
        ASSERT_TRUE(g.c->joinOnline());
        ASSERT_TRUE(g.framesUntil(8000, [&] { return !g.c->online; })) << "the join ends";
        EXPECT_EQ(g.c->online_notice, "The game server's certificate is not trusted: not playing online");
        EXPECT_FALSE(g.c->playing) << "neither online nor on this device";
        EXPECT_FALSE(g.c->playbtn->disabled) << "the menu plays offline still";
        EXPECT_EQ(g.c->online_status, "");
    }
    EXPECT_EQ(server.stop(SIGTERM, 30000), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
