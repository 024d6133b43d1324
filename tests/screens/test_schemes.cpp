// Every row of the control schemes' table, walked through the real start-up, settings panel and
// store: a row with an option has its picture and a button that chooses and stores it, every
// row's stored text brings it back at the next start with its own controls, and a stored text
// that names no row leaves the default scheme.
#include "input/saved_settings.h"
#include "support/game_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr ControlScheme kDefault = ControlScheme::Arrow;

// Taps the centre of a button's picture with a fresh finger; false when it has no picture on
// the screen.
bool tapButton(GameHarness& h, const BtnPtr& b) {
    static int id = 100;
    Rect r;
    if (!b || !b->ii || !h.c->rootBounds(b->ii.get(), r)) return false;
    const double k = h.c->force_game_scale, x = (r.left + r.right) / 2 / k, y = (r.top + r.bottom) / 2 / k;
    ++id;
    h.stage().touchBegin(id, x, y);
    h.stage().touchEnd(id, x, y);
    h.frames(1);
    return true;
}

bool inLayer(const plat::Layer& layer, const plat::DisplayObject* o) {
    for (const auto& child : layer.children)
        if (child.get() == o) return true;
    return false;
}

// A started game with the scheme the store holds: the controls shown.
struct Shown {
    ControlScheme scheme;
    bool boost, joystick;
};
Shown playWithStored(const std::string& text) {
    GameHarness h;
    h.platform.devices[saved::kStore][saved::kControlScheme] = text;
    MyVonkPutta& c = h.start();
    h.frames(10);
    c.playOfflineClicked();
    h.frames(5);
    EXPECT_TRUE(c.playing && c.snake) << text;
    return {c.control_mode, c.boost_ii && c.boost_ii->visible, c.joystick_ii && c.joystick_ii->visible};
}

} // namespace

TEST(SchemeTable, EachOptionIsItsPictureAndAButtonThatChoosesAndStoresItsScheme) {
    GameHarness h;
    MyVonkPutta& c = h.start();
    h.frames(10); // touches count from the 8th frame on
    ASSERT_TRUE(tapButton(h, c.settingsbtn));
    h.frames(12); // the panel fades in
    ASSERT_TRUE(c.settings_shown);

    size_t options = 0;
    std::vector<Rect> places;
    for (size_t i = 0; i < kSchemeCount; ++i) {
        const SchemeInfo& k = kSchemes[i];
        SCOPED_TRACE(k.stored);
        if (!k.option.clip) {
            EXPECT_FALSE(c.scheme_t[i] || c.scheme_ii[i] || c.scheme_btns[i])
                << "a row without an option has none";
            continue;
        }
        ++options;
        // The picture: its clip found and drawn, with the label strip below, on the panel's sheet.
        const PreparedTexturePtr& t = c.scheme_t[i];
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->placed);
        EXPECT_EQ(t->sheet, 1);
        EXPECT_GT(t->texture.height, 56);
        EXPECT_EQ(std::count(c.missing_clips.begin(), c.missing_clips.end(), std::string(k.option.clip)), 0);
        // Its image in the panel, where and as large as the row says.
        const plat::ImagePtr& ii = c.scheme_ii[i];
        ASSERT_TRUE(ii);
        EXPECT_TRUE(inLayer(*c.settings_layer, ii.get()));
        EXPECT_TRUE(ii->tex.texture == t->texture.texture && ii->tex.x == t->texture.x &&
                    ii->tex.y == t->texture.y)
            << "it shows its own picture";
        EXPECT_DOUBLE_EQ(ii->x, k.option.x);
        EXPECT_DOUBLE_EQ(ii->y, k.option.y);
        EXPECT_DOUBLE_EQ(ii->scaleX, k.option.scale);
        EXPECT_DOUBLE_EQ(ii->pivotY, ii->tex.height) << "placed by its bottom centre";
        Rect r;
        ASSERT_TRUE(c.rootBounds(ii.get(), r));
        for (const Rect& o : places)
            EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom)
                << "two options overlap";
        places.push_back(r);

        // Its button: a tap on the picture chooses the scheme, lights only its picture and
        // stores its text.
        const BtnPtr& b = c.scheme_btns[i];
        ASSERT_TRUE(b);
        EXPECT_EQ(b->ii, ii);
        EXPECT_FALSE(b->disabled);
        ASSERT_TRUE(tapButton(h, b));
        EXPECT_EQ(c.control_mode, k.scheme);
        EXPECT_EQ(c.getSo(saved::kControlScheme), k.stored);
        for (size_t j = 0; j < kSchemeCount; ++j)
            if (c.scheme_ii[j]) {
                EXPECT_DOUBLE_EQ(c.scheme_ii[j]->alpha, j == i ? 1 : 0.3) << "option " << j;
            }
    }
    EXPECT_GE(options, 2u);

    // Closing the panel turns every option's button off.
    ASSERT_TRUE(tapButton(h, c.settingsokbtn));
    for (const BtnPtr& b : c.scheme_btns)
        if (b) {
            EXPECT_TRUE(b->disabled);
        }
}

TEST(SchemeTable, EachSchemesStoredTextBringsItBackWithItsControls) {
    for (const SchemeInfo& k : kSchemes) {
        const std::string text = saved::controlSchemeText(k.scheme);
        EXPECT_EQ(text, k.stored);
        const Shown s = playWithStored(text);
        EXPECT_EQ(s.scheme, k.scheme) << text;
        EXPECT_EQ(s.boost, k.boost) << text;
        EXPECT_EQ(s.joystick, k.joystick()) << text;
    }
}

TEST(SchemeTable, StoredTextNamingNoSchemePlaysWithTheDefault) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const SchemeInfo& k : kSchemes) {
        lo = std::min(lo, int32_t(k.scheme));
        hi = std::max(hi, int32_t(k.scheme));
    }
    std::vector<std::string> unknown = {std::to_string(lo - 1), std::to_string(hi + 1), "", "arrow",
                                        std::string(kSchemes[0].stored) + "x"};
    for (int32_t n = lo; n <= hi; ++n) // a number between the rows' that no row has
        if (!schemeOfNumber(n)) unknown.push_back(std::to_string(n));
    const SchemeInfo& d = schemeInfo(kDefault);
    for (const std::string& text : unknown) {
        const Shown s = playWithStored(text);
        EXPECT_EQ(s.scheme, kDefault) << '"' << text << '"';
        EXPECT_EQ(s.boost, d.boost) << '"' << text << '"';
        EXPECT_EQ(s.joystick, d.joystick()) << '"' << text << '"';
    }
}
