// Keys and pads as touches, on the headless platform: Enter starts a game through the play
// button, held turn keys turn the snake at its own turning rate in every scheme, the stick's
// direction becomes the wanted heading, the boost key boosts only where the boost button does,
// and Escape leaves the skin chooser and the settings panel as their buttons do.
#include "shell/keys.h"
#include "support/game_fixture.h"

#include <cmath>

namespace {

double gap(double a, double b) {
    return std::remainder(a - b, 2 * M_PI);
}

struct KeysTest : ::testing::Test {
    std::unique_ptr<GameHarness> game;
    MyVonkPutta* c = nullptr;
    std::unique_ptr<KeyControls> keys;

    void SetUp() override { open(2); }
    void open(int32_t mode) {
        keys.reset();
        game = std::make_unique<GameHarness>(854, 480, 5);
        c = &game->start();
        c->control_mode = ControlScheme(mode);
        keys = std::make_unique<KeyControls>(*c);
        run(10);
    }
    plat::Stage& stage() { return game->stage(); }
    // The keys' look, then a frame, as the desktop loop does.
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            keys->step(stage());
            game->frames(1);
        }
    }
    void press(plat::GameKey k) { keys->key(stage(), k, true); }
    void lift(plat::GameKey k) { keys->key(stage(), k, false); }
    bool alive() const { return c->playing && c->single_player && c->snake && !c->snake->dead; }
    // A finger's tap on a button, as the player opens the chooser and the panel.
    void tapButton(const BtnPtr& b) {
        Rect r;
        ASSERT_TRUE(c->rootBounds(b->ii.get(), r));
        const double k = c->force_game_scale;
        game->stage().touchBegin(7, (r.left + r.right) / 2 / k, (r.top + r.bottom) / 2 / k);
        game->stage().touchEnd(7, (r.left + r.right) / 2 / k, (r.top + r.bottom) / 2 / k);
    }
    void startGame() {
        press(plat::GameKey::Start);
        lift(plat::GameKey::Start);
        for (int i = 0; i < 300 && !(alive() && c->jcfr == 1); ++i) run(1);
        ASSERT_TRUE(alive() && c->jcfr == 1) << "Enter starts a game (and the menu has faded)";
    }
};

TEST_F(KeysTest, TurnKeysTurnAtTheSnakesRateInEveryScheme) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        open(mode);
        startGame();
        for (plat::GameKey k : {plat::GameKey::Right, plat::GameKey::Left}) {
            const double sign = k == plat::GameKey::Right ? 1 : -1; // clockwise grows the angle
            const double before = c->snake->ang;
            double rates = 0; // what the snake could turn at most over the frames held
            press(k);
            for (int i = 0; i < 20; ++i) {
                const double fr = c->fr;
                run(1);
                rates += c->mamu * (c->fr - fr) * c->snake->scang * c->snake->spang;
            }
            lift(k);
            run(1);
            const double turned = sign * gap(c->snake->ang, before);
            EXPECT_GT(turned, 0.75 * rates) << "turns the way of the key, nearly at full rate";
            EXPECT_LT(turned, 1.05 * rates + 0.06);
            EXPECT_FALSE(keys->steering) << "a lifted key lifts its touch";
            // Let go, the snake holds its heading (it settles within a frame's turn).
            const double held = c->snake->ang;
            run(20);
            EXPECT_LT(std::fabs(gap(c->snake->ang, held)), 0.1);
        }
        if (mode == 2) {
            EXPECT_GT(c->finger_count, 0) << "the arrow scheme shows the key's arrow";
        }
        if (mode == 3) {
            EXPECT_NE(c->joystick_ii->x, c->jsx) << "the knob follows the key's touch";
        }
    }
}

TEST_F(KeysTest, TheStickDirectionIsTheWantedHeading) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        open(mode);
        startGame();
        const double want = 2.2; // down and to the left
        keys->stick(stage(), std::cos(want), std::sin(want));
        run(3);
        EXPECT_LT(std::fabs(gap(c->snake->wang, want)), 0.03);
        run(120);
        EXPECT_LT(std::fabs(gap(c->snake->ang, want)), 0.03) << "the snake comes round to it";
        // A stick resting near its centre steers nothing; the snake keeps its heading.
        keys->stick(stage(), 0.1, -0.1);
        EXPECT_FALSE(keys->steering);
        run(30);
        EXPECT_LT(std::fabs(gap(c->snake->ang, want)), 0.03);
    }
    // Between the two thresholds the stick keeps what it was: off on the way up, on on the way
    // down, so a stick trembling at one edge does not flicker the steering touch.
    const double between = (KeyControls::kStickOn + KeyControls::kStickOff) / 2;
    const struct {
        double deflection;
        bool steering;
    } path[] = {{between, false}, {0.9, true}, {between, true}, {0.1, false}, {between, false}};
    for (const auto& step : path) {
        keys->stick(stage(), 0, step.deflection);
        run(1);
        EXPECT_EQ(keys->steering, step.steering) << "at a deflection of " << step.deflection;
    }
}

TEST_F(KeysTest, TheBoostKeyBoostsOnlyWhereTheBoostButtonDoes) {
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        open(mode);
        keys->boost(stage(), true); // on the menu: nothing (no menu button beneath is pressed)
        keys->boost(stage(), false);
        EXPECT_FALSE(c->playing);
        startGame();
        const double xm = c->xm, ym = c->ym;
        keys->boost(stage(), true);
        EXPECT_EQ(c->boosting, mode != 1) << "the finger scheme has no boost";
        EXPECT_EQ(c->snake->cmd.boost, mode != 1) << "the command holds the boost";
        EXPECT_EQ(c->xm, xm) << "nor does the key steer in any scheme";
        EXPECT_EQ(c->ym, ym);
        keys->boost(stage(), false);
        EXPECT_FALSE(c->boosting);
        EXPECT_EQ(c->xm, xm);
    }
}

TEST_F(KeysTest, EscapeLeavesTheChooserAndThePanelAsTheirButtonsDo) {
    tapButton(c->skinbtn);
    run(60);
    ASSERT_TRUE(c->choosing_skin);
    press(plat::GameKey::Start); // Enter does not start a game from under the chooser
    lift(plat::GameKey::Start);
    run(2);
    EXPECT_FALSE(c->single_player);
    press(plat::GameKey::Back);
    lift(plat::GameKey::Back);
    run(60);
    EXPECT_FALSE(c->choosing_skin);

    tapButton(c->settingsbtn);
    run(60);
    ASSERT_TRUE(c->settings_shown);
    press(plat::GameKey::Back);
    lift(plat::GameKey::Back);
    run(60);
    EXPECT_FALSE(c->settings_shown);
    EXPECT_FALSE(c->playing) << "Escape starts nothing";
    startGame(); // and the menu works as before
}

} // namespace
