// The menu with its name field, the skin chooser and the settings panel.
#include "input/controls_fixture.h"
#include "shell/vonk.h"

namespace {

// Taps the menu at fixed screen points, steps frames, then reads the controller's flags, the
// stored values and the ordered log of platform calls. MenuTest lays out the buttons on top of
// ControlsTest, and PanelTest adds option images of known size, so that a tap can be placed by
// arithmetic. The fades move one step a frame, so a test has to run enough frames before it looks
// at a layer or a button that depends on them. A refused tap can still leave calls in the log,
// which is why the flags are checked beside it.
struct MenuTest : ControlsTest {
    void SetUp() override {
        ControlsTest::SetUp();
        layOutButtons();
    }
    void tapOnline() { tap(10, 420, 280); }
    void tapOffline() { tap(11, 390, 370); } // clear of the panel's " CONTINUE "
    void tapSkin() { tap(12, 750, 450); }
    void tapSettings() { tap(13, 50, 400); }
    // Not the opposite of menuEnabled(): with some buttons disabled and others not, both are
    // false, so a test asserts the one it means.
    bool menuDisabled() const {
        return c->playbtn->disabled && c->offlinebtn->disabled && c->skinbtn->disabled &&
               c->settingsbtn->disabled;
    }
    bool menuEnabled() const {
        return !c->playbtn->disabled && !c->offlinebtn->disabled && !c->skinbtn->disabled &&
               !c->settingsbtn->disabled;
    }
    plat::NameField& field() { return h.platform.nameFieldImpl; }
};

} // namespace

TEST_F(MenuTest, OfflinePlayStartsAGame) {
    tapOffline();
    // The order is part of the check: offline play loads both interstitials before it reports its
    // view, while online play asks for the network and reports its view first.
    EXPECT_EQ(calls(), (std::vector<std::string>{"A.loadInterstitial", "B.loadInterstitial",
                                                 "view SinglePlayer Game"}));
    EXPECT_FALSE(Vonk::DummyMultiplayer);
    EXPECT_TRUE(menuDisabled());
}

TEST_F(MenuTest, OnlinePlayNeedsTheNetwork) {
    tapOnline();
    EXPECT_EQ(calls(), (std::vector<std::string>{"networkUp", "dialog Network Problem !"}));
    // True although no game started, so this flag alone does not tell that play began; the buttons
    // do.
    EXPECT_TRUE(Vonk::DummyMultiplayer);
    EXPECT_TRUE(menuEnabled());
    forget();
    h.platform.servicesImpl.networkIsUp = true;
    tapOnline();
    EXPECT_EQ(calls(), (std::vector<std::string>{"networkUp", "view MultiPlayer Game", "A.loadInterstitial",
                                                 "B.loadInterstitial"}));
    EXPECT_TRUE(menuDisabled());
}

TEST_F(MenuTest, PlayRefusedDuringTheGameOverWaitAndUnderThePanel) {
    h.platform.servicesImpl.networkIsUp = true;
    // A time in dead_mtm puts the menu into the wait after a game; the -1 further down ends it.
    c->dead_mtm = c->now();
    tapOffline();
    tapOnline();
    EXPECT_EQ(count("view SinglePlayer Game"), 1) << "the click still reports its view";
    EXPECT_EQ(count("view MultiPlayer Game"), 1);
    // One load from each of the two refused taps.
    EXPECT_EQ(count("A.loadInterstitial"), 2);
    EXPECT_TRUE(menuEnabled()) << "but starts nothing";
    tapSettings();
    EXPECT_FALSE(c->settings_shown);
    tapSkin();
    EXPECT_FALSE(c->choosing_skin);

    c->dead_mtm = -1;
    tapSettings();
    ASSERT_TRUE(c->settings_shown);
    // The panel gains 0.1 of opacity a frame, so 12 frames are enough to cover the menu fully.
    h.frames(12);
    tapOffline(); // beneath the opaque panel
    tapOnline();
    // One report from the tap during the wait and one from the tap beneath the panel.
    EXPECT_EQ(count("view SinglePlayer Game"), 2);
    EXPECT_TRUE(menuEnabled());
    tapSkin();
    EXPECT_FALSE(c->choosing_skin);
}

TEST_F(MenuTest, NameField) {
    plat::NameField& nf = field();
    EXPECT_EQ(nf.text, "Enter Your Name");
    EXPECT_TRUE(nf.inOverlay);
    nf.focused = true;
    nf.onFocusIn();
    EXPECT_EQ(nf.text, "");
    // The accented letter, the delete character and the tab are dropped. The space after \x7f is
    // kept, and it also ends the escape, which would otherwise take in the c as another hex digit.
    nf.insertText(U"Ab\u00e9~\x7f c\t1");
    EXPECT_EQ(nf.text, "Ab~ c1") << "only space to tilde";
    // Text set directly skips the filter of insertText(), and its length is cut only at the next
    // frame: 26 letters and 4 digits become the 24 letters a to x.
    nf.text = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters
    EXPECT_EQ(nf.text.size(), 30u);
    h.frames(1);
    EXPECT_EQ(nf.text, "abcdefghijklmnopqrstuvwx");
    std::string wide;
    for (int i = 0; i < 30; ++i) wide += "\xC3\xA9"; // text set by the platform itself
    // 30 characters of two bytes are 60 bytes; the 24 that are kept take 48. A limit counted in
    // bytes would leave only 12 characters.
    nf.text = wide;
    h.frames(1);
    EXPECT_EQ(nf.text, wide.substr(0, 48)) << "cut between characters, not inside one";
    nf.text.clear();
    nf.focused = false;
    nf.onFocusOut();
    EXPECT_EQ(nf.text, "Enter Your Name");
    // No cut while the game covers the menu.
    c->jcfr = 1;
    nf.text = std::string(30, 'q');
    h.frames(1);
    EXPECT_EQ(nf.text.size(), 30u);
    c->jcfr = 0;
    // A play tap drops the focus; an empty field gets its placeholder back.
    nf.focused = true;
    nf.text.clear();
    tapOffline();
    EXPECT_FALSE(nf.focused);
    EXPECT_EQ(nf.text, "Enter Your Name");
}

TEST_F(MenuTest, SkinChooserSteps42To41To40To39) {
    c->setSo("snakercv123", "42");
    ASSERT_EQ(c->mscps, 0);
    tapSkin();
    ASSERT_TRUE(c->choosing_skin);
    EXPECT_EQ(c->mscps, 300) << "length tables built for the first chooser of a run";
    ASSERT_TRUE(c->snake);
    EXPECT_TRUE(c->playing);
    EXPECT_EQ(c->snake->id, 1);
    EXPECT_EQ(c->snake->rcv, 42);
    EXPECT_FALSE(c->stats_layer->visible);
    // 22 points have 21 gaps, spread over 220 - 10 = 210 units: 10 units a gap on average, with
    // the tail at the front of the list and the head end at the back.
    ASSERT_EQ(c->snake->pts.size(), 22u);
    EXPECT_DOUBLE_EQ(c->snake->pts.front()->xx, c->grd / 2 - 220);
    EXPECT_DOUBLE_EQ(c->snake->pts.back()->xx, c->grd / 2 - 10);
    EXPECT_DOUBLE_EQ(c->view_xx, c->grd / 2 - 105);
    EXPECT_EQ(c->jcfr, 0);
    tap(20, 200, 240); // the chooser is not yet enabled
    EXPECT_EQ(c->snake->rcv, 42);
    forget();
    tapOffline(); // the menu beneath refuses while the chooser runs
    EXPECT_EQ(count("view SinglePlayer Game"), 1);
    // The button itself stays enabled, so the refusal has to come from the chooser's state and not
    // from the disabled flag.
    EXPECT_FALSE(c->offlinebtn->disabled);
    tapSettings();
    EXPECT_FALSE(c->settings_shown);

    h.frames(1);
    EXPECT_TRUE(c->skin_layer->visible);
    EXPECT_FALSE(c->prevskinbtn->disabled);
    // Going down from 42 passes through 41 and 40, which the next button does not reach from
    // below: it goes from 39 straight to 0.
    for (int want : {41, 40, 39, 38}) {
        tap(21, 200, 240);
        EXPECT_EQ(c->snake->rcv, want);
    }
    // Continues from 38: up to 39, round to 0, then 1. The two taps back after it go 1, 0, 39.
    for (int want : {39, 0, 1}) {
        tap(22, 650, 240);
        EXPECT_EQ(c->snake->rcv, want);
    }
    tap(23, 200, 240);
    tap(23, 200, 240);
    EXPECT_EQ(c->snake->rcv, 39) << "below 0 wraps to the highest skin";
}

TEST_F(MenuTest, SkinChooserFromTheHiddenSkinNextGivesZero) {
    c->setSo("snakercv123", "42");
    tapSkin();
    h.frames(1);
    tap(21, 650, 240);
    EXPECT_EQ(c->snake->rcv, 0);
}

TEST_F(MenuTest, SkinPickedOnTheWayDownFromTheHiddenOneIsTheSkinPlayed) {
    for (const int steps : {1, 2}) { // 41, then 40
        c->setSo("snakercv123", "42");
        tapSkin();
        h.frames(30);
        // One step back gives 41 and two give 40, both above the 39 at which the next button
        // wraps.
        for (int i = 0; i < steps; ++i) tap(21 + i, 200, 240);
        const int32_t picked = c->snake->rcv;
        ASSERT_EQ(picked, 42 - steps);
        tap(30, 427, 390); // " SELECT "
        ASSERT_EQ(c->getSo("snakercv123"), std::to_string(picked));
        // A play tap is refused while the chooser runs, so its fades must finish first; the limit
        // of 200 frames keeps a failure from hanging the test.
        for (int i = 0; i < 200 && (c->choosing_skin || c->jcfr > 0); ++i) h.frames(1);
        tapOffline();
        ASSERT_TRUE(c->playing && c->snake);
        EXPECT_EQ(c->snake->rcv, picked) << "the game wears the skin picked";
        // 41 gives colour 5 and 40 gives colour 4.
        EXPECT_EQ(c->snake->rbcs, std::vector<int32_t>{picked - 36}) << "and its colours";
        EXPECT_EQ(c->getSo("snakercv123"), std::to_string(picked)) << "the stored choice keeps its meaning";
        // Ends the game and waits for the menu to return, so that the second pass can open the
        // chooser again.
        c->snake->dead = true;
        c->endSinglePlayer();
        for (int i = 0; i < 600 && (c->playing || c->jcfr > 0); ++i) h.frames(1);
        ASSERT_FALSE(c->playing);
    }
}

TEST_F(MenuTest, SkinChooserStoresOnceAndReturnsToTheMenu) {
    tapSkin();
    int in = 0;
    while (c->jcfr < 1 && in < 100) {
        h.frames(1);
        ++in;
    }
    EXPECT_GE(in, 23); // faster than after a play tap: about 0.04 a frame
    EXPECT_LE(in, 25);
    EXPECT_FALSE(c->login_layer->visible);
    EXPECT_FALSE(field().inOverlay);
    h.frames(30);
    EXPECT_DOUBLE_EQ(c->cska, 1);
    // Sets the skin directly, as only the storing is tested here.
    c->snake->rcv = 7;
    tap(30, 427, 390); // " SELECT "
    EXPECT_TRUE(c->ending_skin);
    EXPECT_FALSE(c->playing);
    EXPECT_EQ(c->getSo("snakercv123"), "7");
    EXPECT_TRUE(c->login_layer->visible);
    EXPECT_EQ(c->login_layer->alpha, 0);
    EXPECT_TRUE(field().inOverlay);
    EXPECT_TRUE(menuEnabled());
    // Tries a second choice through the button and through a direct call; neither may replace the
    // 7 while the chooser fades out.
    c->snake->rcv = 9;
    tap(31, 427, 390);
    c->confirmSkin();
    EXPECT_EQ(c->getSo("snakercv123"), "7") << "stored once";

    int back = 0;
    while ((c->choosing_skin || c->jcfr > 0) && back < 200) {
        h.frames(1);
        ++back;
    }
    EXPECT_GE(back, 49); // the chooser fades out at 0.02 a frame, the menu sooner
    EXPECT_LE(back, 51);
    // Leaving the chooser must not start the wait that follows a game, or the next play tap would
    // be refused.
    EXPECT_EQ(c->dead_mtm, -1);
    EXPECT_FALSE(c->skin_layer->visible);
    EXPECT_TRUE(c->skinokbtn->disabled && c->prevskinbtn->disabled && c->nextskinbtn->disabled);
    EXPECT_TRUE(c->stats_layer->visible);
    EXPECT_DOUBLE_EQ(c->login_layer->alpha, 1);
}

TEST_F(MenuTest, SelectWhileTheMenuStillFadesOutTurnsTheFadeAround) {
    tapSkin();
    h.frames(5);
    const double j = c->jcfr;
    ASSERT_GT(j, 0);
    ASSERT_LT(j, 1);
    tap(30, 427, 390);
    EXPECT_TRUE(c->ending_skin);
    h.frames(1);
    EXPECT_LT(c->jcfr, j);
    // The menu's opacity follows jcfr in both directions, so it comes back from where it was,
    // without a jump.
    EXPECT_NEAR(c->login_layer->alpha, 1 - c->jcfr, 1e-12);
    EXPECT_TRUE(c->login_layer->visible);
}

TEST_F(MenuTest, SkinChooserSwimsInPlace) {
    tapSkin();
    const double x0 = c->snake->pts[0]->xx;
    h.frames(1);
    const double y1 = c->snake->pts[0]->yy;
    // The first point, at the tail, swings by the full 15 units; fr is read after the frame, so it
    // is the value that frame used.
    EXPECT_NEAR(y1, c->grd / 2 + std::cos(c->fr / 19) * 15, 1e-9);
    const double floor0 = c->bgx;
    h.frames(3);
    EXPECT_NE(c->snake->pts[0]->yy, y1);
    EXPECT_DOUBLE_EQ(c->snake->pts[0]->xx, x0);
    // The drawing puts the camera back behind the head each frame, so only the floor moves.
    EXPECT_DOUBLE_EQ(c->view_xx, c->snake->xx - 104);
    EXPECT_DOUBLE_EQ(c->bgx, floor0 - 6) << "three frames of 2 ticks";
    // The last point may swing by at most 1/22 of the 15 units, about 0.68.
    EXPECT_NEAR(c->snake->pts.back()->yy - c->grd / 2, 0, 15.0 / 22 + 1e-9) << "small wave near the head";
}

TEST_F(MenuTest, StoredSkinMustBeACanonicalWholeNumber) {
    // Each breaks one rule: a leading zero, a fraction, a sign, a space in front or a value too
    // large. 43 is just above 42, the highest number these tests load.
    const char* stored[] = {"07", "x", "", "3.5", "-1", "1e400", " 5", "43"};
    for (const char* s : stored) {
        c->setSo("snakercv123", s);
        // Clears by hand what the pass before left behind, instead of running the chooser's fades
        // to their end.
        c->playing = false;
        c->choosing_skin = false;
        c->dead_mtm = -1;
        c->openSkinChooser();
        ASSERT_TRUE(c->snake);
        EXPECT_EQ(c->snake->rcv, 0) << '"' << s << '"';
    }
    c->setSo("snakercv123", "12");
    c->playing = false;
    c->openSkinChooser();
    EXPECT_EQ(c->snake->rcv, 12);
}

namespace {

struct PanelTest : MenuTest {
    void SetUp() override {
        MenuTest::SetUp();
        c->scheme_ii[schemeRow(ControlScheme::Arrow)] = option(-180, 50, 0.4);
        c->scheme_ii[schemeRow(ControlScheme::Joystick)] = option(180, 50, 0.34);
        c->scheme_btns[schemeRow(ControlScheme::Arrow)]->ii = c->scheme_ii[schemeRow(ControlScheme::Arrow)];
        c->scheme_btns[schemeRow(ControlScheme::Joystick)]->ii =
            c->scheme_ii[schemeRow(ControlScheme::Joystick)];
    }
    // The pivot is the middle of the bottom edge. For the arrow option 200 * 0.4 = 80 units a
    // side, centred on 427 - 180 = 247 and standing on 240 + 50 = 290, which gives 207 to 287
    // across and 210 to 290 down. A change of position or scale must keep the tap points below
    // inside these boxes.
    plat::ImagePtr option(double x, double y, double scale) {
        auto im = std::make_shared<plat::Image>();
        im->tex.width = im->tex.height = 200;
        im->pivotX = 100;
        im->pivotY = 200;
        im->setScale(scale);
        im->x = x;
        im->y = y;
        c->settings_layer->addChild(im);
        return im;
    }
    void tapArrowOption() { tap(40, 250, 270); }    // sfa: root (207, 210) .. (287, 290)
    void tapJoystickOption() { tap(41, 600, 270); } // sfj: root (573, 222) .. (641, 290)
    void tapContinue() { tap(42, 427, 390); }
};

} // namespace

TEST_F(PanelTest, OptionsSetAndStoreTheScheme) {
    // Without a button under the option, the later count of zero game views would prove nothing
    // about which of the two takes the tap.
    place(c->offlinebtn, 100, 50, -220, 0); // a menu button beneath the arrow option
    tapSettings();
    ASSERT_TRUE(c->settings_shown);
    EXPECT_FALSE(c->scheme_btns[schemeRow(ControlScheme::Arrow)]->disabled);
    h.frames(1);
    EXPECT_TRUE(c->settings_layer->visible);
    EXPECT_NEAR(c->settings_layer->alpha, 0.1, 1e-12);
    EXPECT_FALSE(c->settingsokbtn->disabled);
    h.frames(10); // ten steps of 0.1 fall a hair short of 1: one frame more
    EXPECT_EQ(c->stgsa, 1);
    EXPECT_FALSE(field().inOverlay);
    EXPECT_DOUBLE_EQ(field().alpha, 0);

    tapJoystickOption();
    EXPECT_EQ(c->control_mode, ControlScheme::Joystick);
    // The chosen option is shown at full opacity and the other at 0.3.
    EXPECT_DOUBLE_EQ(c->scheme_ii[schemeRow(ControlScheme::Arrow)]->alpha, 0.3);
    EXPECT_DOUBLE_EQ(c->scheme_ii[schemeRow(ControlScheme::Joystick)]->alpha, 1);
    EXPECT_EQ(c->getSo("control_mode"), "3");
    tapArrowOption();
    EXPECT_EQ(c->control_mode, ControlScheme::Arrow);
    EXPECT_DOUBLE_EQ(c->scheme_ii[schemeRow(ControlScheme::Arrow)]->alpha, 1);
    EXPECT_DOUBLE_EQ(c->scheme_ii[schemeRow(ControlScheme::Joystick)]->alpha, 0.3);
    EXPECT_EQ(c->getSo("control_mode"), "2");
    EXPECT_EQ(count("view SinglePlayer Game"), 0) << "the panel's option won over the menu button";
    // getSo() gives the new value at once, but the device's copy is written later, so frames must
    // pass before it is read.
    h.frames(80);
    EXPECT_EQ(h.platform.devices["QuorlSnake"]["control_mode"], "2") << "written to the device";

    tapContinue();
    EXPECT_TRUE(c->hiding_settings);
    EXPECT_TRUE(c->scheme_btns[schemeRow(ControlScheme::Arrow)]->disabled &&
                c->scheme_btns[schemeRow(ControlScheme::Joystick)]->disabled);
    // The direct call shows that the choice itself is refused, not just the tap on a disabled
    // button.
    c->chooseScheme(ControlScheme::Joystick); // during the fade-out: nothing
    tapJoystickOption();
    EXPECT_EQ(c->control_mode, ControlScheme::Arrow);
    h.frames(1);
    EXPECT_TRUE(field().inOverlay);
    // With the frame above this makes 11: as in the fade-in, ten steps of 0.1 do not land exactly
    // on the end.
    h.frames(10);
    EXPECT_FALSE(c->settings_shown);
    EXPECT_FALSE(c->hiding_settings);
    EXPECT_TRUE(c->settingsokbtn->disabled);
    EXPECT_DOUBLE_EQ(c->settings_layer->alpha, 0);
    EXPECT_DOUBLE_EQ(field().alpha, 1);
    tapSettings(); // it opens again
    EXPECT_TRUE(c->settings_shown);
}

TEST_F(PanelTest, ContinueDuringTheFadeInTurnsItAround) {
    tapSettings();
    h.frames(3);
    tapContinue();
    EXPECT_TRUE(c->hiding_settings);
    // Three frames in give about 0.3, and rounding can leave a hair above 0 after three steps
    // back, hence a fourth. The panel never became opaque, so the name field must stay in the
    // overlay throughout.
    for (int i = 0; i < 4; ++i) {
        h.frames(1);
        EXPECT_TRUE(field().inOverlay);
    }
    EXPECT_FALSE(c->settings_shown);
}

TEST(PanelStore, FingerSchemeFromTheStoreIsReplacedByAChoice) {
    GameHarness h;
    // The device must hold the value before start(), so this test uses its own harness rather than
    // a fixture that has already started the game.
    h.platform.devices["QuorlSnake"]["control_mode"] = "1";
    MyVonkPutta& c = h.start();
    EXPECT_EQ(c.control_mode, ControlScheme::Finger);
    c.openSettings();
    h.frames(12);
    c.chooseScheme(ControlScheme::Joystick);
    EXPECT_EQ(c.control_mode, ControlScheme::Joystick);
    EXPECT_EQ(c.getSo("control_mode"), "3");
}
