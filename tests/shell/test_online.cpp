// The whole game online, on the headless platform, against a room server in the test's own
// process (tests/support/loop_room.h) with a delayed link: PLAY ONLINE joins and plays, the own
// snake answers the finger at once and its corrections stay small, the others are drawn where the
// room has them (a little behind), the top list is the room's; a server that does not answer, or
// one of another version, or none at all, and a link that breaks and comes back.
#include "loop_room.h"
#include "net/view.h"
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
    // An online game whose snake a snake of the room kills: that snake's id (0 when it failed).
    int32_t killedOnline() {
        start(busyRoom(20, 2000), 30);
        playOnline();
        for (int n = 0; n < 30 && !server->clients.back().id; ++n) frames(1);
        const int32_t me = server->clients.back().id;
        server->placeNear(me, 350);
        frames(90);
        if (!c->online || c->online->state() != OnlineGame::State::Playing) return 0;
        const int32_t killer = server->placeOnBody(me);
        for (int n = 0; n < 60 && c->online->state() == OnlineGame::State::Playing; ++n) frames(1);
        EXPECT_EQ(c->online->state(), OnlineGame::State::Dead);
        EXPECT_EQ(c->online->killer(), uint32_t(killer));
        return c->online->state() == OnlineGame::State::Dead ? killer : 0;
    }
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

// After an online death the end screen comes as offline, but the menu is drawn over the room
// through a see-through backdrop and the camera follows the killer, also when the killer goes
// far from where the player died; a quarter of a minute later the menu closes and rests. The menu after an
// offline game's end is what it always was: opaque, the world under it not drawn.
TEST_F(OnlineTest, AfterADeathTheMenuShowsTheKillerGoingOnInTheRoom) {
    const int32_t killer = killedOnline();
    ASSERT_NE(killer, 0);
    const double diedX = c->snake->xx, diedY = c->snake->yy;

    // The camera is on the killer where the room has it (the others are drawn a little behind).
    auto killerInRoom = [&] { return server->room().snake(killer); };
    auto expectCameraOnKiller = [&](const char* when) {
        const MyVonk* followed = c->snake_pool.get(c->camera_follow);
        ASSERT_TRUE(followed) << when;
        EXPECT_EQ(followed->nick, killerInRoom()->nick) << when;
        EXPECT_LT(std::hypot(followed->xx - killerInRoom()->xx, followed->yy - killerInRoom()->yy), 60)
            << when;
        // Left of the menu's buttons and below its centre once the menu is in.
        const double in = c->login_layer->visible ? c->login_layer->alpha / c->gsc : 0;
        EXPECT_NEAR(c->view_xx, followed->xx + in * c->kWatchShiftX, 1e-6) << when;
        EXPECT_NEAR(c->view_yy, followed->yy - in * c->kWatchShiftY, 1e-6) << when;
    };
    frames(30);
    expectCameraOnKiller("just after the death");

    // The menu comes back as offline (1.6 s, then its fade), over the room.
    for (int n = 0; c->dead_mtm != -1 && n < 400; ++n) frames(1);
    ASSERT_EQ(c->dead_mtm, -1);
    EXPECT_FALSE(c->playing);
    EXPECT_TRUE(c->login_layer->visible);
    EXPECT_EQ(c->login_layer->alpha, 1);
    EXPECT_TRUE(c->gameholder_layer->visible) << "the room is drawn under the menu";
    EXPECT_LT(c->lbg_ii->alpha, 1) << "through a see-through backdrop";
    EXPECT_GT(c->lbg_ii->alpha, 0.3) << "that still sets the menu off";
    EXPECT_EQ(c->stats_layer->alpha, 0) << "no controls or score line under the menu";
    expectCameraOnKiller("with the menu back");

    // Seconds after, wherever the killer went, the camera is still on it.
    const double far = c->online->connection().welcome().view_w + net::kSnakeLeaveMargin;
    double farthest = 0;
    for (int k = 0; k < 13 && killerInRoom() && !killerInRoom()->dead; ++k) {
        frames(60);
        if (!killerInRoom() || killerInRoom()->dead) break;
        ASSERT_TRUE(c->online);
        expectCameraOnKiller("seconds later");
        farthest = std::max(farthest, std::hypot(killerInRoom()->xx - diedX, killerInRoom()->yy - diedY));
    }
    // Past where the view of the place of the death would have let it go.
    EXPECT_GT(farthest, far) << "the killer went far from the place of the death";

    // Then the menu closes over the room and comes to rest: the room is left, nothing under
    // the menu is drawn, the end screen's lines stay.
    for (int n = 0; c->online && n < 600; ++n) frames(1);
    EXPECT_FALSE(c->online);
    EXPECT_FALSE(c->online_watching);
    frames(2);
    EXPECT_EQ(c->lbg_ii->alpha, 1);
    EXPECT_FALSE(c->gameholder_layer->visible);
    EXPECT_GT(c->final_text_batch->numQuads(), 0);

    // The next game is the offline one: its end brings back the menu as it always was.
    tapButton(g.stage(), *c, c->offlinebtn);
    EXPECT_FALSE(c->online);
    EXPECT_EQ(c->lbg_ii->alpha, 1);
    frames(60);
    ASSERT_TRUE(c->playing);
    c->snake->dead = true;
    c->endSinglePlayer();
    for (int n = 0; c->dead_mtm != -1 && n < 600; ++n) frames(1);
    frames(2);
    EXPECT_EQ(c->login_layer->alpha, 1);
    EXPECT_EQ(c->lbg_ii->alpha, 1);
    EXPECT_FALSE(c->gameholder_layer->visible) << "offline nothing is drawn under the menu";
    EXPECT_EQ(c->stats_layer->alpha, 0);
}

// The skin chooser opened from the menu over a watched room ends the online game first: the
// chooser's reset takes every snake, and none of the room's may be left to the online game.
TEST_F(OnlineTest, TheSkinChooserAfterAnOnlineDeathLeavesTheRoom) {
    ASSERT_NE(killedOnline(), 0);
    for (int n = 0; c->dead_mtm != -1 && n < 400; ++n) frames(1);
    ASSERT_TRUE(c->online);
    tapButton(g.stage(), *c, c->skinbtn);
    frames(1);
    EXPECT_TRUE(c->choosing_skin);
    EXPECT_FALSE(c->online);
    EXPECT_EQ(c->lbg_ii->alpha, 1);
    frames(60);
    ASSERT_EQ(c->snakes.size(), 1u) << "the chooser's snake alone";
    EXPECT_EQ(c->snakes[0], c->snake);
}

// Each way a join can come to no game has its own line, and the offline game in the online look
// follows it (as after no answer at all).
TEST_F(OnlineTest, EachReasonForNoGameHasItsOwnLine) {
    struct Case {
        net::RejectReason reason; // 0: no REJECT
        bool unreachable;         // nothing listens at the address
        const char* line;
    };
    const Case cases[] = {
        {net::RejectReason::Full, false, "The game server is full: playing on this device"},
        {net::RejectReason::Rate, false,
         "Too many games from this network on the game server: playing on this device"},
        {net::RejectReason::Closing, false, "The game server is shutting down: playing on this device"},
        {net::RejectReason::BadHello, false,
         "The game server did not accept this game's request to join: playing on this device"},
        {net::RejectReason(0), true, "The game server could not be reached: playing on this device"},
    };
    start(busyRoom(5, 100), 20);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        server->reject = uint8_t(k.reason);
        server->refuse = k.unreachable;
        playOnline();
        frames(30); // half a second: each answer is at once, long before the 3 s of no answer
        EXPECT_FALSE(c->online);
        EXPECT_EQ(c->online_notice, k.line);
        ASSERT_TRUE(c->playing) << "the offline game with the online look";
        EXPECT_TRUE(Vonk::DummyMultiplayer);
        // Back to the menu for the next.
        c->snake->dead = true;
        c->endSinglePlayer();
        for (int n = 0; c->dead_mtm != -1 && n < 600; ++n) frames(1);
    }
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

// The link comes back but the server has no snake to hand back (it died while the player was
// away): the menu says so rather than blaming the connection alone, on one line clear of the rest.
TEST_F(OnlineTest, AReturnWithNoSnakeLeftSaysTheSnakeIsGone) {
    start(busyRoom(10, 500), 30);
    playOnline();
    frames(120);
    ASSERT_EQ(c->online->state(), OnlineGame::State::Playing);
    server->cutAll();
    server->reject = uint8_t(net::RejectReason::Resume);
    for (int n = 0; n < 600 && !(c->login_layer->visible && c->login_layer->alpha > 0.99); ++n) frames(1);
    ASSERT_TRUE(c->login_layer->visible && c->login_layer->alpha > 0.99) << "the menu is back";
    EXPECT_EQ(c->online->ending(), net::Ending::Gone);
    EXPECT_EQ(c->online_notice, "Connection lost: your snake is gone");
    ASSERT_TRUE(c->online_menu_batch);
    Rect line;
    ASSERT_TRUE(c->rootBounds(c->online_menu_batch.get(), line));
    const std::vector<const plat::DisplayObject*> others = {c->logo_ii.get(), c->playbtn->ii.get(),
                                                            c->final_text_batch.get()};
    for (const plat::DisplayObject* o : others) {
        Rect r;
        ASSERT_TRUE(c->rootBounds(o, r));
        EXPECT_TRUE(line.right < r.left || r.right < line.left || line.bottom < r.top || r.bottom < line.top)
            << "the line at " << line.top << ".." << line.bottom << " meets " << r.top << ".." << r.bottom;
    }
}

} // namespace
