// The name a game was played with stands in the name field at the next start.
#include "support/game_world.h"

namespace {

TEST(RememberedName, TheNamePlayedLastStandsInTheFieldAtTheNextStart) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    // The fifth row loses its tab and both bytes of the accented letter. The sixth is 30
    // characters long and is cut to the first 24.
    const Case cases[] = {
        {nullptr, "Enter Your Name"},
        {"", "Enter Your Name"},
        {"Ann", "Ann"},
        {"Enter Your Name", "Enter Your Name"},
        {"a\tb\xC3\xA9~", "ab~"},                                       // what the field would refuse
        {"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwx"}, // 24 characters
    };
    for (const Case& k : cases) {
        GameHarness g;
        // The name has to be on the device before start(), which fills the field. A null leaves
        // the key absent, which must look the same as a stored empty name.
        if (k.stored) g.platform.devices["QuorlSnake"]["last_name"] = k.stored;
        g.start();
        const plat::NameField& nf = g.platform.nameField();
        EXPECT_EQ(nf.text, k.shown) << (k.stored ? k.stored : "(none)");
        // Colour follows the text shown, so a stored name that equals the placeholder, as in the
        // fourth row, is grey too.
        const bool placeholder = std::string(k.shown) == "Enter Your Name";
        EXPECT_EQ(nf.textColor, placeholder ? 0x808080u : 0x000000u)
            << "typed text is black, the placeholder grey";
        EXPECT_EQ(nf.placeholder, "Enter Your Name");
    }
}

TEST_F(GameWorld, TheNameOfEachGameIsKeptButNotTheHiddenCode) {
    g.platform.nameField().text = "Ann";
    startGame();
    EXPECT_EQ(c->getSo("last_name"), "Ann");
    c->RestartVonkGame();
    g.platform.nameField().text = "QQcarnival3857";
    startGame();
    EXPECT_EQ(c->getSo("last_name"), "Ann") << "the code is no name to show again";
    c->RestartVonkGame();
    // The placeholder left in the field counts as no name: an empty string is stored, not these
    // words.
    g.platform.nameField().text = "Enter Your Name";
    startGame();
    EXPECT_EQ(c->getSo("last_name"), "") << "a game without a name forgets the old one";
}

// The menu's side of a game's start: the typed name, cleaned and cut by the world; the hidden
// code; the stored skin, read as the skin chooser reads it.
struct NameCase {
    const char* typed;
    const char* nick;
};

class PlayerName : public GameWorld, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PlayerName, IsCutAndCleaned) {
    g.platform.nameField().text = GetParam().typed;
    MyVonk& s = startGame();
    EXPECT_EQ(c->my_nick, GetParam().nick);
    EXPECT_EQ(s.nick, GetParam().nick);
    EXPECT_EQ(c->fake_me.n, GetParam().nick);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlayerName,
    ::testing::Values(NameCase{"Enter Your Name", ""}, NameCase{"", ""}, NameCase{"Ann", "Ann"},
                      NameCase{"abcdefghijklmnopqrstuvwxyz1234", "abcdefghijklmnopqrstuvwx"},
                      NameCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9zz",
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                               "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
                      NameCase{"qQCarNIVAL3857", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(GameWorld, HiddenCodeUnlocksSkin42ForThisGame) {
    g.platform.nameField().text = "QQCARNIVAL3857";
    MyVonk& s = startGame();
    EXPECT_EQ(c->getSo("snakercv123"), "42");
    EXPECT_EQ(s.rcv, 42);
    EXPECT_EQ(c->my_nick, "");
}

TEST_F(GameWorld, StoredSkinIsUsedOnlyWhenItIsAPlainWholeNumber) {
    struct Case {
        const char* stored;
        int32_t skin; // -1: a random ordinary skin
    } cases[] = {{"39", 39},
                 {"7", 7},
                 {"45", -1}, // no skin the chooser offers
                 {"07", -1},
                 {"", -1},
                 {"blue", -1},
                 {"-3", -1},
                 {"2.5", -1},
                 // 40 and 41, met in the chooser on the way down from 42, are worn as picked
                 {"40", 40},
                 {"41", 41},
                 {"42", 42},
                 {"43", -1}};
    for (const Case& k : cases) {
        c->setSo("snakercv123", k.stored);
        MyVonk& s = startGame();
        if (k.skin >= 0) {
            EXPECT_EQ(s.rcv, k.skin)
                << k.stored; // the skin asked of the drawing (its patterns: render tests)
        } else {
            EXPECT_GE(s.rcv, 0) << k.stored;
            EXPECT_LE(s.rcv, 8) << k.stored;
        }
    }
}

} // namespace
