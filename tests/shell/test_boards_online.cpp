// The stored boards in the game, end to end: the real room server program on loopback with a real
// PostgreSQL (started as the postgres user when the test runs as root), bot games played to their
// deaths, and the game on the headless platform with the desktop's own WebSocket and HTTP
// clients. A finished game shows in the menu at the next fetch; the game's own online death shows
// its place on both boards, the place the database gives; the idle menu draws nothing while the
// boards stay the same; a server that is gone leaves the menu as it was.
#include "support/game_fixture.h"
#include "tests/server/server_process.h"
#include "tests/server/services.h"

#include "platform/desktop/beast_http.h"
#include "platform/desktop/beast_websocket.h"
#include "platform/frame_change.h"
#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct BoardsOnline : ::testing::Test {
    GameHarness g;
    std::unique_ptr<plat::WebSocketConnector> sockets = plat::makeBeastConnector();
    std::unique_ptr<plat::HttpClient> http = plat::makeBeastHttp();
    MyVonkPutta* c = nullptr;

    void SetUp() override { Vonk::onlineServer.clear(); }
    void TearDown() override {
        g.host.reset(); // its sockets and requests end before their clients do
        Vonk::onlineServer.clear();
    }

    void start(uint16_t port) {
        g.platform.webSocketsImpl = sockets.get();
        g.platform.httpImpl = http.get();
        g.platform.servicesImpl.networkIsUp = true;
        Vonk::onlineServer = "ws://127.0.0.1:" + std::to_string(port) + "/play";
        c = &g.start();
    }
    // Frames on the wall clock (the server runs on it), until `pred` holds or `ms` pass.
    template <class P> bool framesUntil(double ms, P pred, const std::function<void()>& each = {}) {
        const double end = steadyMs() + ms;
        double last = steadyMs();
        while (steadyMs() < end) {
            if (each) each();
            const double now = steadyMs();
            g.platform.frame(std::max(1.0, now - last));
            last = now;
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return pred();
    }
    size_t quads(const plat::QuadBatchPtr& b) const { return b ? b->vertices.size() / 4 : 0; }
};

TEST_F(BoardsOnline, FinishedGamesShowInTheMenuAndTheEndScreenShowsThePlace) {
    svc::Postgres pg;
    ASSERT_TRUE(pg.ready()) << pg.why();
    ASSERT_TRUE(pg.start()) << pg.log();
    ServerProcess server;
    // Players join anywhere up to the edge, so that games end soon.
    ASSERT_TRUE(server.start({"--database", pg.tcpConninfo(), "--seed", "9", "--join-radius", "99"}))
        << server.firstLine;
    start(server.port);

    // An empty database: the boards are read and nothing is drawn.
    ASSERT_TRUE(framesUntil(10000, [&] { return !c->boards_request && c->boards_next_ms > 0; }));
    EXPECT_FALSE(c->boards_batch) << "no rows: the menu as it is with no server";

    // A bot plays one game to the edge, and so does the game itself, beside it.
    const pid_t bots = svc::spawn({QS_BOTS_PROGRAM, "--server", "127.0.0.1:" + std::to_string(server.port),
                                   "--clients", "1", "--reckless", "--no-rejoin", "--seconds", "150"});
    struct StopBots {
        pid_t pid;
        ~StopBots() { svc::stopChild(pid, 10000); }
    } stopBots{bots};
    c->platform->nameField().text = "Boards Tester";
    framesUntil(1000, [] { return false; }); // the menu takes touches
    Rect r;
    ASSERT_TRUE(c->rootBounds(c->playbtn->ii.get(), r));
    const double x = (r.left + r.right) / 2 / c->force_game_scale,
                 y = (r.top + r.bottom) / 2 / c->force_game_scale;
    g.stage().touchBegin(5, x, y);
    g.stage().touchEnd(5, x, y);
    ASSERT_TRUE(
        framesUntil(10000, [&] { return c->online && c->online->state() == OnlineGame::State::Playing; }));
    auto steerOut = [&] {
        if (!c->snake) return;
        c->command.heading = std::atan2(c->snake->yy - c->grd, c->snake->xx - c->grd);
        c->command.boost = true;
        ++c->command.seq;
    };
    ASSERT_TRUE(framesUntil(
        150000, [&] { return c->online && c->online->state() == OnlineGame::State::Dead; }, steerOut))
        << "the own snake never reached the edge";

    // The end screen: its place, where the database put it, behind the other players' better
    // games written before it (the bot plays one game), of all time and of its day.
    ASSERT_TRUE(framesUntil(15000, [&] { return c->boards_place_shown; })) << "no place came";
    const std::string mine =
        "FROM scores s JOIN players p ON p.id = s.player_id WHERE p.name = 'Boards Tester'";
    const std::string ahead =
        "SELECT 1 + (SELECT count(*) FROM scores o WHERE o.player_id <> s.player_id AND "
        "o.ended_at < s.ended_at AND o.score > s.score";
    EXPECT_EQ(std::to_string(c->place_all_time) + "\n", pg.psql(ahead + ") " + mine));
    EXPECT_EQ(std::to_string(c->place_today) + "\n", pg.psql(ahead + " AND o.day = s.day) " + mine));
    EXPECT_GT(quads(c->place_batch), 10u) << "the place line is drawn";
    // The same answer brought the boards with the game on them.
    const std::string score = pg.psql("SELECT s.score " + mine);
    auto listed = [&](const std::vector<net::BoardRow>& board, const std::string& name,
                      const std::string& score) {
        for (const net::BoardRow& row : board)
            if (row.name == name && std::to_string(row.score) + "\n" == score) return true;
        return false;
    };
    EXPECT_TRUE(listed(c->boards_shown.today, "Boards Tester", score));
    EXPECT_TRUE(listed(c->boards_shown.allTime, "Boards Tester", score));

    // Back in the menu, once the bot's game has ended too (and the room watched after the death
    // has been left): the next fetch shows it, in the database's order.
    auto stored = [&] { return std::atol(pg.psql("SELECT count(*) FROM scores").c_str()); };
    ASSERT_TRUE(framesUntil(150000, [&] { return !c->playing && !c->online_watching && stored() >= 2; }))
        << stored() << " games";
    c->boards_refresh_ms = 500;
    c->boards_next_ms = 0;
    const std::string board =
        pg.psql("SELECT p.name || ' ' || b.score FROM best_all_time b JOIN players p ON "
                "p.id = b.player_id ORDER BY b.score DESC, b.at");
    auto shown = [&] {
        std::string s;
        for (const net::BoardRow& row : c->boards_shown.allTime)
            s += row.name + " " + std::to_string(row.score) + "\n";
        return s;
    };
    ASSERT_TRUE(framesUntil(10000, [&] { return shown() == board; })) << shown() << "\nwanted\n" << board;
    EXPECT_EQ(c->boards_shown.today, c->boards_shown.allTime) << "every game is of today";
    EXPECT_GT(quads(c->boards_batch), 40u) << "the rows are drawn";

    // The idle menu: fetch after fetch of the same boards, and no frame would draw anything new.
    plat::FrameChange seen;
    const plat::FrameTarget target{plat::Viewport{0, 0, 854, 480}, 854, 480, 0, 1};
    framesUntil(1000, [] { return false; }); // the menu's fade has ended
    seen.changed(*g.platform.sceneImpl.root, target);
    int fetches = 0, changedFrames = 0;
    bool wasAsking = false;
    framesUntil(
        3000, [] { return false; },
        [&] {
            if (c->boards_request && !wasAsking) ++fetches;
            wasAsking = bool(c->boards_request);
            if (seen.changed(*g.platform.sceneImpl.root, target)) ++changedFrames;
        });
    EXPECT_GE(fetches, 3);
    EXPECT_EQ(changedFrames, 0) << "the same boards again draw nothing";

    // The next game takes the place line away.
    c->leaveOnline();
    c->playOfflineClicked();
    ASSERT_TRUE(framesUntil(5000, [&] { return c->playing && !c->boards_place_shown; }));
    EXPECT_EQ(quads(c->place_batch), 0u);
}

TEST_F(BoardsOnline, AServerThatIsGoneLeavesTheMenuAsItWas) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const uint16_t port = server.port;
    server.stop(SIGTERM, 10000);
    start(port);
    ASSERT_TRUE(framesUntil(8000, [&] { return !c->boards_request && c->boards_next_ms > 0; }))
        << "a refused connection ends the fetch at once";
    EXPECT_FALSE(c->boards_batch);
    EXPECT_FALSE(c->place_batch);
}

} // namespace
