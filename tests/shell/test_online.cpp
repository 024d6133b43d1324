// The whole game online, on the headless platform, against a room server in the test's own
// process (tests/support/loop_room.h) with a delayed link: PLAY ONLINE joins and plays, the own
// snake answers the finger at once and its corrections stay small, the others are drawn where the
// room has them (a little behind), the top list is the room's; a server that does not answer, or
// one of another version, or none at all, and a link that breaks and comes back.
#include "loop_room.h"
#include "support/game_fixture.h"

#include "shell/controller.h"
#include "shell/online.h"
#include "shell/vonk.h"
#include "world/heading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

RoomConfig busyRoom(int snakes, int food) {
    RoomConfig c;
    c.seed = 12;
    c.snakes = snakes;
    c.food = food;
    c.food_max = food + food / 2;
    for (int k = 0; k < 80; ++k) c.names.push_back("Bot " + std::to_string(k));
    return c;
}

void tapButton(plat::HeadlessStage& stage, MyVonkPutta& c, const BtnPtr& b) {
    Rect r;
    ASSERT_TRUE(c.rootBounds(b->ii.get(), r));
    const double x = (r.left + r.right) / 2 / c.force_game_scale,
                 y = (r.top + r.bottom) / 2 / c.force_game_scale;
    stage.touchBegin(5, x, y);
    stage.touchEnd(5, x, y);
}

struct OnlineTest : ::testing::Test {
    GameHarness g;
    std::unique_ptr<LoopRoom> server;
    MyVonkPutta* c = nullptr;

    void SetUp() override { Vonk::onlineServer.clear(); }
    void TearDown() override { Vonk::onlineServer.clear(); }

    void start(RoomConfig cfg, double delayMs, bool withServer = true) {
        server = std::make_unique<LoopRoom>([this] { return g.stage().clockMs; }, cfg);
        server->delay_ms = delayMs;
        g.platform.webSocketsImpl = server.get();
        g.platform.servicesImpl.networkIsUp = true;
        if (withServer) Vonk::onlineServer = "ws://loop.test:7000/play";
        c = &g.start();
        frames(10);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            server->pump();
            g.platform.frame(1000.0 / 60);
        }
    }
    void playOnline() { tapButton(g.stage(), *c, c->playbtn); }
};

TEST_F(OnlineTest, PlayOnlineJoinsTheRoomAndDrawsItsSnakesWithTheirNames) {
    start(busyRoom(30, 8000), 50);
    playOnline();
    ASSERT_TRUE(c->online);
    EXPECT_EQ(c->online->state(), OnlineGame::State::Joining);
    EXPECT_FALSE(c->playing) << "the game waits for the server's answer";
    for (int n = 0; n < 30 && !server->clients.back().id; ++n) frames(1); // the hello reaches the room
    server->placeNear(server->clients.back().id, 350);
    frames(20);
    ASSERT_EQ(c->online->state(), OnlineGame::State::Playing);
    EXPECT_TRUE(c->playing);
    EXPECT_TRUE(Vonk::DummyMultiplayer);
    frames(60);
    ASSERT_TRUE(c->snake);
    // The own snake is where the room has it, give or take what the prediction runs ahead.
    const LoopRoom::Client& me = server->clients.back();
    const MyVonk* real = server->room().snake(me.id);
    ASSERT_TRUE(real);
    EXPECT_LT(std::hypot(c->snake->xx - real->xx, c->snake->yy - real->yy), 80);
    // The others in view are drawn with the room's names, near where the room has them.
    int named = 0;
    for (const MyVonk* s : c->snakes) {
        if (s == c->snake || s->dead) continue;
        EXPECT_EQ(s->nick.rfind("Bot ", 0), 0u) << s->nick;
        ++named;
    }
    EXPECT_GT(named, 0);
    EXPECT_EQ(c->online->figures().refused, 0);
    int used = 0;
    for (const auto& s : c->online->mirror().slots) used += s.used;
    EXPECT_GT(used, 0) << "snakes in view";
    // The top list is the room's: names of its snakes, and a real rank.
    ASSERT_FALSE(c->fake_top.empty());
    EXPECT_GT(c->rank, 0);
    EXPECT_GT(c->snake_count, 20);
    std::set<std::string> roomNames;
    for (const MyVonk* s : server->room().snakes()) roomNames.insert(s->nick);
    for (const LeaderEntry& e : c->fake_top) EXPECT_TRUE(roomNames.count(e.n)) << e.n;
    // Pellets are the room's too: every drawn pellet lies where the room has one.
    EXPECT_GE(c->foods_cm1, 0);
    for (int32_t i = 0; i <= c->foods_cm1; ++i) {
        const Mydtem& f = *c->foods[size_t(i)];
        if (f.eaten) continue;
        bool there = false;
        for (int32_t k = 0; k < server->room().pelletCount() && !there; ++k) {
            const Mydtem& r = *server->room().pellets()[size_t(k)];
            there = std::fabs(r.xx - f.xx) <= 0.5 && std::fabs(r.yy - f.yy) <= 0.5;
        }
        EXPECT_TRUE(there) << "pellet at " << f.xx << ", " << f.yy;
    }
    // And they are drawn: a pellet that has grown in lies in its cell's batch, as offline.
    int grown = 0, drawn = 0;
    for (int32_t i = 0; i <= c->foods_cm1; ++i) {
        const Mydtem& f = *c->foods[size_t(i)];
        if (f.eaten || f.fr < 1) continue;
        ++grown;
        drawn += f.food_batch && f.food_batch->batch && f.food_batch->batch->numQuads() > 0;
    }
    EXPECT_GT(grown, 0);
    EXPECT_EQ(drawn, grown) << "pellets grown in and drawn";
}

TEST_F(OnlineTest, TheOwnSnakeAnswersAtOnceAndItsCorrectionsStaySmall) {
    start(busyRoom(10, 0), 50); // nothing to eat: what moves the snake is the finger alone
    playOnline();
    frames(120);
    ASSERT_EQ(c->online->state(), OnlineGame::State::Playing);
    double worst = 0;
    int turns = 0, answeredNextFrame = 0;
    for (int k = 0; k < 40; ++k) {
        // A new heading a quarter turn away, as a finger gives it.
        const double before = c->snake->ang;
        c->command.heading = wrapHeading(before + (k % 2 ? 1.2 : -1.2));
        ++c->command.seq;
        frames(1);
        ++turns;
        if (std::fabs(std::remainder(c->snake->ang - before, 2 * M_PI)) > 1e-6) ++answeredNextFrame;
        frames(45);
        worst = std::max(worst, c->online->figures().correction);
    }
    EXPECT_EQ(answeredNextFrame, turns) << "the drawn heading turns on the frame after the finger";
    EXPECT_GT(c->online->figures().corrections, 100);
    EXPECT_LT(worst, 1.0) << "corrections on a clean link stay under a world unit";
    EXPECT_LE(c->online->figures().behindMs, 64);
}

TEST_F(OnlineTest, AServerThatDoesNotAnswerFallsBackToTodaysLookAfterThreeSeconds) {
    start(busyRoom(10, 100), 0);
    server->silent = true;
    playOnline();
    frames(170); // 2.8 s
    EXPECT_FALSE(c->playing);
    EXPECT_EQ(c->online_notice, "Joining the game server...");
    frames(20);
    EXPECT_TRUE(c->playing) << "the offline game with the online look";
    EXPECT_TRUE(c->single_player);
    EXPECT_TRUE(Vonk::DummyMultiplayer);
    EXPECT_FALSE(c->online);
    EXPECT_EQ(c->online_notice, "The game server did not answer: playing on this device");
    frames(6 * 60);
    EXPECT_EQ(c->online_notice, "") << "the line goes once read, not over the whole game";
}

TEST_F(OnlineTest, AServerOfAnotherVersionSaysSoAndNeverHangs) {
    start(busyRoom(10, 100), 20);
    server->outdated = true;
    playOnline();
    frames(10);
    EXPECT_FALSE(c->online);
    EXPECT_FALSE(c->playing);
    EXPECT_EQ(c->online_notice, "A new version is available: reload to play online");
    EXPECT_FALSE(c->playbtn->disabled) << "the menu still plays offline";
}

TEST_F(OnlineTest, WithNoServerPlayOnlineIsTodaysGameAndTheOfflineButtonNeverConnects) {
    start(busyRoom(5, 50), 0, false);
    playOnline();
    EXPECT_TRUE(c->playing);
    EXPECT_TRUE(c->single_player);
    EXPECT_FALSE(c->online);
    EXPECT_TRUE(server->clients.empty()) << "no socket was opened";
    EXPECT_FALSE(c->online_batch) << "nothing of the online drawing was made";

    // With a server configured, the offline button does not connect either.
    Vonk::onlineServer = "ws://loop.test:7000/play";
    c->snake->dead = true;
    c->endSinglePlayer();
    for (int n = 0; c->dead_mtm != -1 && n < 600; ++n) frames(1);
    tapButton(g.stage(), *c, c->offlinebtn);
    EXPECT_TRUE(c->playing);
    EXPECT_TRUE(server->clients.empty());
}

TEST_F(OnlineTest, ABrokenLinkComesBackToTheSameSnake) {
    start(busyRoom(10, 500), 30);
    playOnline();
    frames(120);
    ASSERT_EQ(c->online->state(), OnlineGame::State::Playing);
    const int32_t id = server->clients.back().id;
    // The network goes for 5 s: every socket is cut and no new one can be made.
    server->cutAll();
    server->refuse = true;
    frames(300);
    EXPECT_EQ(c->online->connection().phase(), net::Connection::Phase::Resuming);
    EXPECT_TRUE(c->playing) << "the game waits for the link";
    server->refuse = false;
    frames(300);
    ASSERT_TRUE(c->online);
    EXPECT_EQ(c->online->state(), OnlineGame::State::Playing);
    EXPECT_EQ(server->clients.back().id, id) << "the same snake";
    EXPECT_EQ(c->online->connection().resumes(), 1);
}

// A link that never comes back: the status stops claiming a round trip, and once the menu is
// back its line says what happened where the player can read it, clear of the title, the score
// lines and the buttons.
TEST_F(OnlineTest, ALinkThatNeverComesBackSaysConnectionLostOnTheMenu) {
    start(busyRoom(10, 500), 30);
    playOnline();
    frames(120);
    ASSERT_EQ(c->online->state(), OnlineGame::State::Playing);
    EXPECT_NE(c->online_status.find(" ms"), std::string::npos) << c->online_status;
    server->cutAll();
    server->refuse = true;
    frames(60);
    EXPECT_EQ(c->online_status, "Reconnecting...");
    EXPECT_EQ(c->online_status_colour, 0xFF7070u) << "a broken link is not shown as a good one";
    for (int n = 0; n < 1800 && !(c->login_layer->visible && c->login_layer->alpha > 0.99); ++n) frames(1);
    ASSERT_TRUE(c->login_layer->visible && c->login_layer->alpha > 0.99) << "the menu is back";
    EXPECT_EQ(c->online_notice, "Connection lost");
    EXPECT_EQ(c->online_status, "") << "no round trip of a link that ended";

    ASSERT_TRUE(c->online_menu_batch);
    EXPECT_EQ(c->online_menu_batch->parent, c->login_layer.get()) << "drawn on the menu, not under it";
    EXPECT_GT(c->online_menu_batch->numQuads(), 10);
    const uint32_t drawnAs = c->online_menu_batch->version;
    frames(20);
    EXPECT_EQ(c->online_menu_batch->version, drawnAs) << "a still menu draws its line once, not every frame";
    Rect line;
    ASSERT_TRUE(c->rootBounds(c->online_menu_batch.get(), line));
    auto apart = [](const Rect& a, const Rect& b) {
        return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
    };
    const std::vector<const plat::DisplayObject*> others = {
        c->logo_ii.get(), c->playbtn->ii.get(), c->offlinebtn->ii.get(), c->final_text_batch.get()};
    for (const plat::DisplayObject* o : others) {
        Rect r;
        ASSERT_TRUE(c->rootBounds(o, r));
        EXPECT_TRUE(apart(line, r)) << "the line at " << line.top << ".." << line.bottom << " meets " << r.top
                                    << ".." << r.bottom;
    }

    // The next game on this device has the invented top list again, with the player in it.
    frames(30);
    tapButton(g.stage(), *c, c->offlinebtn);
    frames(120);
    ASSERT_TRUE(c->playing && c->single_player)
        << c->playing << c->single_player << c->dead_mtm << c->offlinebtn->disabled << c->jcfr;
    EXPECT_EQ(c->fake_top.size(), 51u);
    ASSERT_GE(c->fake_me_pos, 0);
    EXPECT_EQ(c->fake_top[size_t(c->fake_me_pos)].n, c->fake_me.n);
    EXPECT_GT(c->rank, 1);
}

} // namespace
