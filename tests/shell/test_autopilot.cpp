// The autopilot plays on the headless platform through the stage's touch handlers only: from the
// menu's play button into a game, steering for food in every scheme, boosting where the scheme
// has a boost, keeping clear of bodies and the edge, and game after game.
#include "shell/autopilot.h"
#include "support/game_fixture.h"

#include <cmath>

namespace {

struct AutopilotTest : ::testing::Test {
    std::unique_ptr<GameHarness> game;
    MyVonkPutta* c = nullptr;
    std::unique_ptr<Autopilot> pilot;
    // Analytics views of the play button since the game opened: taps that reached its action.
    int plays() const {
        int n = 0;
        for (const auto& s : game->platform.servicesImpl.log) n += s == "view SinglePlayer Game";
        return n;
    }

    void SetUp() override { open(2); }
    // A fresh game at its menu in a control scheme, with an autopilot.
    void open(int32_t mode) {
        pilot.reset();
        game.reset();
        game = std::make_unique<GameHarness>(854, 480, 11);
        c = &game->start();
        c->control_mode = ControlScheme(mode);
        pilot = std::make_unique<Autopilot>(*c);
    }

    // Autopilot look, then a frame, as the desktop loop does; `each` runs after every frame.
    void run(int n, const std::function<void()>& each = {}) {
        for (int i = 0; i < n; ++i) {
            pilot->step(game->stage());
            game->frames(1);
            if (each) each();
        }
    }
    bool alive() const { return c->single_player && c->snake && !c->snake->dead; }
    // The player's snake carried past the deadly edge: the next move ends the game.
    void kill() {
        MyVonk& s = *c->snake;
        carry(c->grd + c->grd98 + 40 - s.xx, c->grd - s.yy, 0);
        int guard = 0;
        while (alive() && guard++ < 20) game->frames(1);
        ASSERT_FALSE(alive()) << "the edge ends the game";
    }
    // Carries the player's snake (head and body) by (dx, dy) and turns it to `heading`.
    void carry(double dx, double dy, double heading) {
        MyVonk& s = *c->snake;
        s.xx += dx, s.yy += dy;
        for (auto& p : s.pts) p->xx += dx, p->yy += dy;
        s.ang = s.wang = s.eang = heading;
        c->twang = heading;
        c->view_xx += dx, c->view_yy += dy;
    }
};

TEST_F(AutopilotTest, PlaysEverySchemeFromThePlayButtonAndEats) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        open(mode);
        run(60);
        ASSERT_TRUE(alive()) << "a tap on the play button started a game";
        EXPECT_EQ(plays(), 1) << "through the button's own action";
        EXPECT_EQ(pilot->gamesStarted, 1);
        const int32_t startLength = c->snake->sct;
        int32_t longest = startLength;
        bool steered = false, boosted = false;
        // With the computer snakes about, one game may end early; play on (up to two minutes)
        // until the autopilot has shown each thing.
        auto shown = [&] { return steered && longest > startLength + 8 && (boosted || mode == 1); };
        for (int played = 0; played < 7200 && (played < 1800 || !shown()); played += 300)
            run(300, [&] {
                if (!alive()) return; // computer snakes may end a game: that is play too
                longest = std::max(longest, c->snake->sct);
                if (mode == 2)
                    for (int32_t i = 0; i < c->finger_count; ++i)
                        steered |= c->fingers[size_t(i)].touch_id == Autopilot::kSteerId &&
                                   !c->fingers[size_t(i)].dead;
                else
                    steered |= c->control_touch_down && c->control_touch_id == Autopilot::kSteerId;
                boosted |= c->boosting && c->snake->accelerating;
            });
        EXPECT_TRUE(steered) << "its finger steers through the scheme's own touch handling";
        EXPECT_GT(longest, startLength + 8) << "it found food";
        EXPECT_EQ(boosted, mode != 1) << "the finger scheme has no boost";
        if (alive()) kill();
        run(2); // the player lifts every finger
        EXPECT_FALSE(c->boosting);
        EXPECT_FALSE(c->control_touch_down);
        for (int32_t i = 0; i < c->finger_count; ++i) EXPECT_TRUE(c->fingers[size_t(i)].dead);
    }
}

TEST_F(AutopilotTest, KeepsClearOfTheEdgeAndOfABodyAcrossItsWay) {
    run(60);
    ASSERT_TRUE(alive());
    // Heading straight out, 420 units inside the deadly edge.
    carry(c->grd + c->grd98 - 420 - c->snake->xx, c->grd - c->snake->yy, 0);
    double closest = 1e9;
    run(600, [&] {
        const double dx = c->snake->xx - c->grd, dy = c->snake->yy - c->grd;
        closest = std::min(closest, c->grd98 - std::sqrt(dx * dx + dy * dy));
    });
    EXPECT_GT(closest, 60) << "it turned back before the edge";

    // A still body 220 units ahead, 1400 units long, across the heading.
    MyVonk& me = *c->snake;
    const double a = me.ang, ax = std::cos(a), ay = std::sin(a);
    const double wx = me.xx + ax * 220, wy = me.yy + ay * 220;
    std::vector<MyvonkDari*> pts;
    for (int k = -70; k <= 70; ++k) {
        pts.push_back(c->newPoint());
        MyvonkDari* p = pts.back();
        p->xx = wx - ay * 10 * k;
        p->yy = wy + ax * 10 * k;
        p->ebx = -ay * 10;
        p->eby = ax * 10;
    }
    MyVonk* wall = c->newSnake(77, wx - ay * 700, wy + ax * 700, 3, a + M_PI / 2, std::move(pts));
    wall->sp = 0;
    wall->ang = wall->wang = a + M_PI / 2;
    double nearest = 1e9;
    run(300, [&] {
        for (MyvonkDari* p : wall->pts)
            nearest = std::min(nearest, std::hypot(p->xx - c->snake->xx, p->yy - c->snake->yy));
    });
    EXPECT_GT(nearest, 25) << "its head never reached the body";
}

TEST_F(AutopilotTest, GameAfterGame) {
    for (int game = 1; game <= 3; ++game) {
        int guard = 0;
        while (!alive() && guard++ < 600) run(1);
        ASSERT_TRUE(alive()) << "game " << game;
        run(100);
        kill();
    }
    EXPECT_EQ(pilot->gamesStarted, 3);
    EXPECT_EQ(plays(), 3);
}

TEST_F(AutopilotTest, SameSeedSamePlay) {
    GameHarness other(854, 480, 11);
    MyVonkPutta& c2 = other.start();
    c2.control_mode = c->control_mode;
    Autopilot pilot2(c2);
    for (int i = 0; i < 900; ++i) {
        pilot->step(game->stage());
        game->frames(1);
        pilot2.step(other.stage());
        other.frames(1);
    }
    ASSERT_TRUE(alive() && c2.snake);
    EXPECT_EQ(c->snake->xx, c2.snake->xx);
    EXPECT_EQ(c->snake->yy, c2.snake->yy);
    EXPECT_EQ(c->snake->sct, c2.snake->sct);
}

} // namespace
