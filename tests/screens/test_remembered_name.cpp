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

} // namespace
