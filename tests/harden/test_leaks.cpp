// A whole session under the leak checker: start, the skin chooser, the settings panel, two
// games to their ends, and the host and platform gone again. Every block our code allocated is
// freed (the leak checker's suppressions cover system GL and fontconfig only).
#include "leak_checker.h"
#include "support/game_checks.h"
#include "support/game_fixture.h"

#include <filesystem>

namespace {

// Taps the centre of a button's picture, as a player does.
void tap(GameHarness& g, const BtnPtr& b) {
    Rect r;
    ASSERT_TRUE(b && g.c->rootBounds(b->ii.get(), r));
    const double k = g.c->force_game_scale, x = (r.left + r.right) / 2 / k, y = (r.top + r.bottom) / 2 / k;
    g.stage().touchBegin(5, x, y);
    g.frames(2);
    g.stage().touchEnd(5, x, y);
}

void session(const std::string& dir) {
    GameHarness g;
    g.platform.storeDir = dir;
    MyVonkPutta& c = g.start();
    g.frames(20);
    tap(g, c.skinbtn);
    g.frames(60);
    ASSERT_TRUE(c.choosing_skin);
    for (int i = 0; i < 5; ++i) {
        tap(g, c.nextskinbtn);
        g.frames(10);
    }
    tap(g, c.prevskinbtn);
    g.frames(10);
    tap(g, c.skinokbtn);
    g.frames(120);
    ASSERT_FALSE(c.choosing_skin);
    tap(g, c.settingsbtn);
    g.frames(40);
    tap(g, c.scheme_btns[schemeRow(ControlScheme::Joystick)]);
    tap(g, c.settingsokbtn);
    g.frames(60);
    for (int game = 0; game < 2; ++game) {
        tap(g, c.offlinebtn);
        g.frames(30);
        ASSERT_TRUE(c.playing);
        g.stage().touchBegin(1, 600, 100);
        g.frames(200);
        g.stage().touchEnd(1, 600, 100);
        ASSERT_EQ(checks::anyProblem(c), "");
        c.snake->dead = true; // the world's collision rules end a game; here the end is what counts
        c.endSinglePlayer();
        c.showWorld();
        g.frames(400);
        ASSERT_FALSE(c.playing);
    }
}

TEST(Leaks, ASessionThroughGamesAndTheSkinChooserFreesEverything) {
    char tmpl[] = "/tmp/qs_leaks_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    session(tmpl);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
#ifdef QS_HAVE_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks: see the report above";
#else
    GTEST_SKIP() << "the session ran, but this build has no leak checker to ask (use the debug preset)";
#endif
}

} // namespace
