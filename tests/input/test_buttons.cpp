// Buttons: touch regions, the press logic and the brightness animation.
#include "input/controls_fixture.h"

TEST_F(ControlsTest, RegionEdgesCountAsInside) {
    int clicks = 0;
    auto b = testButton(600, 100, 50, 40, &clicks); // 600..650 x 100..140
    begin(1, 650, 140);                             // bottom-right corner
    EXPECT_TRUE(b->down);
    move(1, 650.001, 140);
    EXPECT_DOUBLE_EQ(b->wuv, 1);
    move(1, 600, 100); // top-left corner
    EXPECT_DOUBLE_EQ(b->wuv, 0.4);
    end(1, 600, 100);
    EXPECT_EQ(clicks, 1);
    tap(2, 599.999, 120);
    tap(3, 625, 140.001);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, SlideOffAndBack) {
    int clicks = 0;
    auto b = testButton(600, 100, 50, 40, &clicks);
    begin(1, 620, 120);
    move(1, 700, 300);
    move(1, 621, 121);
    end(1, 621, 121);
    EXPECT_EQ(clicks, 1) << "slid off and back: the tap counts";

    begin(2, 620, 120);
    move(2, 700, 300);
    end(2, 700, 300);
    EXPECT_EQ(clicks, 1) << "lifted outside: no click";
    EXPECT_FALSE(b->down);
    h.frames(30);
    EXPECT_DOUBLE_EQ(b->uv, 1);
    EXPECT_EQ(static_cast<plat::Image*>(b->ii.get())->color, 0xFFFFFFu);
    EXPECT_TRUE(c->down_btns.empty());
}

TEST_F(ControlsTest, BrightnessAnimation) {
    int clicks = 0;
    auto b = testButton(600, 100, 50, 40, &clicks);
    auto* im = static_cast<plat::Image*>(b->ii.get());
    begin(1, 620, 120);
    h.frames(6); // vfr 2: 0.05 a frame
    EXPECT_NEAR(b->uv, 0.7, 1e-9);
    h.frames(6);
    EXPECT_DOUBLE_EQ(b->uv, 0.4);
    EXPECT_EQ(im->color, 0x666666u);
    end(1, 620, 120);
    EXPECT_DOUBLE_EQ(b->uv, 0.4);
    h.frames(11);
    EXPECT_LT(b->uv, 1);
    h.frames(1);
    EXPECT_DOUBLE_EQ(b->uv, 1);
    EXPECT_EQ(im->color, 0xFFFFFFu);
    EXPECT_TRUE(c->down_btns.empty());
}

TEST_F(ControlsTest, OverlappingButtons) {
    int a = 0, bb = 0;
    auto A = testButton(600, 100, 50, 50, &a);
    auto B = testButton(620, 120, 50, 50, &bb);
    begin(1, 630, 130); // both gain their regions now: the earlier-made one ends up last and wins
    EXPECT_TRUE(A->down);
    EXPECT_FALSE(B->down) << "one touch presses one button";
    end(1, 630, 130);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(bb, 0);
    B->disable();
    B->enable();
    tap(2, 630, 130); // B's region comes back at the end of the list
    EXPECT_EQ(bb, 1);
    EXPECT_EQ(a, 1);
    tap(3, 605, 105); // where only A lies
    EXPECT_EQ(a, 2);
}

TEST_F(ControlsTest, TwoFingersOnTwoButtons) {
    int a = 0, bb = 0;
    auto A = testButton(500, 100, 50, 50, &a);
    auto B = testButton(650, 100, 50, 50, &bb);
    begin(1, 520, 120);
    begin(2, 670, 120);
    EXPECT_TRUE(A->down);
    EXPECT_TRUE(B->down);
    end(2, 670, 120);
    end(1, 800, 400);
    EXPECT_EQ(bb, 1);
    EXPECT_EQ(a, 0);
}

TEST_F(ControlsTest, DisabledDuringAPressTakesPressesAgainOnceEnabled) {
    int clicks = 0;
    auto b = testButton(600, 100, 50, 40, &clicks);
    begin(1, 620, 120);
    ASSERT_TRUE(b->down);
    b->disable();
    end(1, 620, 120); // no region any more: nothing arrives
    EXPECT_EQ(clicks, 0);
    tap(2, 620, 120);
    EXPECT_EQ(clicks, 0) << "disabled";
    h.frames(20);
    EXPECT_DOUBLE_EQ(b->uv, 1) << "back to full brightness";
    b->enable();
    tap(3, 620, 120);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, ClickThatDisablesButtons) {
    int a = 0, bb = 0;
    auto B = testButton(600, 100, 50, 50, &bb);
    auto A = testButton(600, 100, 50, 50, &a);
    A->clicked = [&] {
        ++a;
        A->disable();
        B->disable();
    };
    tap(1, 620, 120); // B was made first, so it wins
    EXPECT_EQ(bb, 1);
    B->clicked = [&] {
        ++bb;
        B->disable();
        A->disable();
    };
    tap(2, 620, 120);
    EXPECT_EQ(bb, 2);
    EXPECT_EQ(a, 0);
    for (auto& r : c->touch_regions) EXPECT_NE(r.tgo, B.get());
    for (auto& r : c->touch_regions) EXPECT_NE(r.tgo, A.get());
    tap(3, 620, 120);
    EXPECT_EQ(a + bb, 2);
}

TEST_F(ControlsTest, SettingsButtonReaches16UnitsBeyondItsImage) {
    place(c->settingsbtn, 50, 50, -400, 130); // root (27, 370) .. (77, 420)
    tap(1, 10.9, 380);
    tap(2, 60, 436.1);
    EXPECT_FALSE(c->settings_shown);
    tap(3, 11, 354);
    EXPECT_TRUE(c->settings_shown);
    c->settings_shown = false;
    tap(4, 93, 436);
    EXPECT_TRUE(c->settings_shown);
}

TEST_F(ControlsTest, TextButtonPill) {
    auto b = std::make_shared<Btn>();
    c->makeTextBtn(b, c->login_layer, "x", 0x000000, 18, 0xFF0000, 0x0000FF, 80, 27, 1);
    ASSERT_TRUE(b->up1 && b->txr && b->bm);
    ASSERT_EQ(b->colorable.size(), 1u);
    EXPECT_EQ(b->colorable[0], b->up1);
    EXPECT_TRUE(c->login_layer->contains(b->holder.get()));
    EXPECT_TRUE(b->holder->contains(b->ii.get()));
    EXPECT_TRUE(b->holder->contains(b->text_qb.get()));
    const plat::Bitmap& bm = *b->bm;
    EXPECT_EQ(bm.height, 2 * 80 + 40);
    EXPECT_EQ(bm.width % 2, 0);
    EXPECT_EQ(bm.at(0, 0), 0u) << "transparent outside the pill";
    EXPECT_EQ(bm.at(21, 21), 0u) << "rounded corner";
    const uint32_t mid = bm.at(bm.width / 2, bm.height / 2);
    EXPECT_EQ(mid >> 24, 0xFFu);
    const uint32_t nearTop = bm.at(bm.width / 2, 22), nearBottom = bm.at(bm.width / 2, 20 + 160 - 2);
    EXPECT_GT((nearTop >> 16) & 0xFF, (nearBottom >> 16) & 0xFF) << "red at the top";
    EXPECT_LT(nearTop & 0xFF, nearBottom & 0xFF) << "blue towards the bottom";
    // The gradient's box is the canvas height from the pill's top: a third of the way down it.
    const int y = 20 + bm.height / 3;
    const double g = (y + 0.5 - 20) / bm.height;
    const uint32_t p = bm.at(bm.width / 2, y);
    EXPECT_NEAR(double((p >> 16) & 0xFF), 255 * (1 - g), 1.01);
    EXPECT_NEAR(double(p & 0xFF), 255 * g, 1.01);
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
    // The corner is a quarter circle of radius min(height - 2, tw) about (20 + r, 20 + r): across
    // its curve the cover goes from none to full.
    const double rad = std::min(78.0, (bm.width - 40) / 2.0), at45 = 20 + rad - rad / std::sqrt(2.0);
    const int ex = int(std::floor(at45)), ey = ex;
    EXPECT_LT(bm.at(ex - 2, ey - 2) >> 24, 8u) << "outside the curve";
    EXPECT_GT(bm.at(ex + 2, ey + 2) >> 24, 247u) << "inside the curve";
    // On screen: the picture at half scale, centred on the container, and its touch area.
    Rect r;
    ASSERT_TRUE(c->rootBounds(b->ii.get(), r));
    EXPECT_DOUBLE_EQ(r.bottom - r.top, 100);
    EXPECT_DOUBLE_EQ((r.top + r.bottom) / 2, c->mhh2);
    // The press tint reaches the pill only.
    b->holder->x = 200; // root (627, 240)
    begin(1, 627, 240);
    h.frames(12);
    EXPECT_EQ(b->up1->color, 0x666666u);
    end(1, 627, 240);
}
