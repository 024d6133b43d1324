// From the menu into a game and back: fades, the end of a game, best score, adverts.
#include "input/controls_fixture.h"

namespace {

struct FlowTest : ControlsTest {
    int ads = 0;
    void SetUp() override {
        ControlsTest::SetUp();
        c->showAd = [this] { ++ads; };
        c->logo_ii = std::make_shared<plat::Image>();
        c->fpsls = {0, 1, 2, 3, 4};
        c->fmlts = {1, 1, 1, 1, 1};
    }
    // A game as the set-up leaves it.
    void startGame() {
        player(2);
        c->playing = c->single_player = true;
        c->showGame();
        c->showWorld();
    }
    void die(int32_t sct, double fam) {
        c->snake->sct = sct;
        c->snake->fam = fam;
        c->snake->dead = true;
        c->endSinglePlayer();
        c->showWorld(); // the screens show what the end asked
    }
    int framesUntil(const std::function<bool()>& done, int limit = 1000) {
        int n = 0;
        while (!done() && n < limit) {
            h.frames(1);
            ++n;
        }
        return n;
    }
};

} // namespace

TEST_F(FlowTest, FadesIntoTheGameAndBack) {
    EXPECT_TRUE(h.platform.nameFieldImpl.touchable);
    startGame();
    EXPECT_TRUE(h.platform.nameFieldImpl.inOverlay) << "still fading out over the game";
    EXPECT_FALSE(h.platform.nameFieldImpl.touchable) << "but a touch on it is the game's";
    // 16 ms frames in a game: vfr 2.6, so 0.026 a frame.
    EXPECT_EQ(framesUntil([&] { return c->jcfr == 1; }), 39);
    // 38 frames bring jcfr to 0.988 and the 39th stops it at exactly 1; by then the menu and the
    // name field are out of the picture.
    EXPECT_FALSE(c->login_layer->visible);
    EXPECT_FALSE(h.platform.nameFieldImpl.inOverlay);

    die(2, 0);
    EXPECT_EQ(c->dead_mtm, c->now());
    EXPECT_TRUE(c->want_ad);
    EXPECT_TRUE(c->login_layer->visible);
    EXPECT_EQ(c->login_layer->alpha, 0);
    EXPECT_TRUE(h.platform.nameFieldImpl.inOverlay);
    EXPECT_EQ(h.platform.nameFieldImpl.alpha, 0);
    EXPECT_FALSE(c->playbtn->disabled || c->offlinebtn->disabled || c->skinbtn->disabled ||
                 c->settingsbtn->disabled);

    h.frames(100); // 1600 ms: the wait is not over yet
    EXPECT_EQ(c->jcfr, 1);
    EXPECT_EQ(ads, 0);
    // Frame 101, at 1616 ms, ends the wait: the advert hook and the first step of the fade back
    // fall in the same frame.
    h.frames(1);
    EXPECT_EQ(ads, 1);
    EXPECT_LT(c->jcfr, 1);
    // The 1 counts the fade frame already run above. 280 / 2.6 is 107.7, hence the narrow range.
    const int back = 1 + framesUntil([&] { return c->dead_mtm == -1; });
    EXPECT_GE(back, 107); // 280 ticks at 2.6 ticks a frame
    EXPECT_LE(back, 109);
    EXPECT_EQ(c->jcfr, 0);
    EXPECT_FALSE(c->playing);
    EXPECT_DOUBLE_EQ(c->login_layer->alpha, 1);
    EXPECT_DOUBLE_EQ(c->login_layer->scaleX, 1);
    EXPECT_EQ(ads, 1) << "the host's advert hook runs once";
    h.frames(1);
    EXPECT_TRUE(h.platform.nameFieldImpl.touchable) << "the menu is back, and the field with it";
}

TEST_F(FlowTest, EarlyDeathFadesBackFromWhereTheFadeStopped) {
    startGame();
    h.frames(19);
    // 19 frames of 0.026 come to about 0.494, roughly halfway through the fade in.
    const double j = c->jcfr;
    ASSERT_GT(j, 0.4);
    ASSERT_LT(j, 0.6);
    die(2, 0);
    h.frames(100);
    EXPECT_EQ(c->jcfr, j) << "the fade in stops at the death";
    EXPECT_EQ(c->login_layer->alpha, 0) << "and the menu stays invisible during the wait";
    h.frames(1);
    // The menu's alpha follows 1 - jcfr, so it jumps from 0 to about half on the first frame of
    // the fade back.
    EXPECT_NEAR(c->login_layer->alpha, 1 - c->jcfr, 1e-12);
    EXPECT_GT(c->login_layer->alpha, 0.4);
    // Starting halfway shortens the way back: a fade from the full 1 takes at least 107 frames.
    EXPECT_LT(framesUntil([&] { return c->dead_mtm == -1; }), 60);
}

TEST_F(FlowTest, ThreeGameEndsAlternateTheAdvertServices) {
    for (int i = 0; i < 3; ++i) {
        startGame();
        die(2, 0);
        // Clears the time of death by hand in place of the wait and fade. No frames run in this
        // test, so the logged calls come straight from starting and ending the games.
        c->dead_mtm = -1;
    }
    std::vector<std::string> shown;
    for (auto& s : calls())
        if (s == "A.showInterstitial" || s == "B.showInterstitial") shown.push_back(s);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"A.showInterstitial", "B.showInterstitial", "A.showInterstitial"}));
    EXPECT_EQ(count("view Game Win/Over"), 3);
}

TEST_F(FlowTest, ScoreAndBestScore) {
    startGame();
    die(2, 0);
    EXPECT_EQ(c->final_score, 10);
    EXPECT_EQ(c->final_score_line, "Your Score: 10!");
    EXPECT_EQ(c->best_score_line, "") << "the first game sets the best";
    EXPECT_EQ(c->getSo("best_score"), "10");
    EXPECT_DOUBLE_EQ(c->logo_ii->scaleX, 0.5);
    EXPECT_DOUBLE_EQ(c->logo_ii->y, -100);

    struct Case {
        int32_t sct;
        double fam;
        double score;
        const char* line;
        const char* stored;
    } cases[] = {
        {2, 0, 10, "Your All Time Best Score: 10", "10"}, // a tie shows the best
        {2, 0.5, 17, "", "17"},                           // floor((2 + 0.5 - 1) * 15 - 5) = 17.5
        {1, 0.9, 8, "Your All Time Best Score: 17", "17"},
    };
    // The order matters, because the rounds share the stored best: 10 is tied, 17 replaces it, and
    // 8 leaves it at 17. The last score is 0.9 * 15 - 5 = 8.5, rounded down.
    for (const Case& k : cases) {
        startGame();
        die(k.sct, k.fam);
        EXPECT_EQ(c->final_score, k.score);
        EXPECT_EQ(c->best_score_line, k.line);
        EXPECT_EQ(c->getSo("best_score"), k.stored);
    }
    // The best before this was 17, so storing a 10 shows that text which is no number counts as no
    // best at all.
    c->setSo("best_score", "lots");
    startGame();
    die(2, 0);
    EXPECT_EQ(c->best_score_line, "");
    EXPECT_EQ(c->getSo("best_score"), "10") << "a damaged best is replaced";
}

TEST_F(ControlsTest, PlayTapToGameOverAndBackToAnotherGame) {
    layOutButtons();
    c->showAd = [] {};
    tap(1, 390, 370); // the play button
    ASSERT_TRUE(c->playing && c->single_player);
    ASSERT_TRUE(c->snake);
    EXPECT_EQ(c->jcfr, 0);
    h.frames(5);
    EXPECT_GT(c->jcfr, 0);
    // Steer with an arrow: a drag straight down turns the wanted heading downwards.
    ASSERT_EQ(c->control_mode, ControlScheme::Arrow);
    const double heading = c->twang;
    begin(2, 300, 200);
    move(2, 300, 400);
    h.frames(1);
    EXPECT_NE(c->twang, heading);
    EXPECT_DOUBLE_EQ(c->snake->wang, c->twang);
    end(2, 300, 400);
    h.frames(60);

    c->snake->sct = 2; // length 2 with nothing eaten
    c->snake->fam = 0;
    c->snake->dead = true;
    c->endSinglePlayer();
    c->showWorld(); // the screens show what the end asked
    EXPECT_EQ(c->final_score_line, "Your Score: 10!");
    int n = 0;
    while (c->dead_mtm != -1 && n < 400) {
        h.frames(1);
        ++n;
    }
    EXPECT_FALSE(c->playing);
    EXPECT_FALSE(c->snake) << "the world was reset";
    EXPECT_TRUE(c->snakes.empty());
    tap(3, 390, 370);
    EXPECT_TRUE(c->playing) << "the next game starts";
    EXPECT_TRUE(c->offlinebtn->disabled);
}

// An online game's end adds its kills under the score: centred alone, to the left of the place on
// the stored boards once that comes (never over it), centred again when the place goes; the next
// game's end, offline, takes them away.
TEST_F(FlowTest, AnOnlineEndShowsItsKillsBesideItsPlace) {
    ASSERT_TRUE(c->login_layer);
    const auto span = [](const plat::QuadBatch& b) {
        std::pair<double, double> s{1e9, -1e9};
        for (size_t i = 0; i < b.vertices.size(); ++i)
            s = {std::min(s.first, double(b.vertices[i].x)), std::max(s.second, double(b.vertices[i].x))};
        return s;
    };
    startGame();
    c->online_end_kills = 3;
    die(2, 0);
    ASSERT_TRUE(c->online_end_batch);
    const auto alone = span(*c->online_end_batch);
    EXPECT_GT(alone.second - alone.first, 30) << "a line is drawn";
    EXPECT_NEAR(alone.first + alone.second, 0, 1) << "centred";
    EXPECT_EQ(c->online_end_kills, -1) << "taken by the end it belongs to";

    c->showStoredPlace(12, 340);
    const auto place = span(*c->place_batch), beside = span(*c->online_end_batch);
    EXPECT_LE(beside.second + 10, place.first) << "to the left of the place, clear of it";
    EXPECT_NEAR(beside.second - beside.first, alone.second - alone.first, 1e-3) << "the same line, moved";
    c->showStoredPlace(0, 0);
    const auto again = span(*c->online_end_batch);
    EXPECT_NEAR(again.first + again.second, 0, 1);

    startGame();
    die(2, 0);
    EXPECT_EQ(c->online_end_batch->vertices.size(), 0u) << "an offline end shows no kills";
}

// The kills' line names the victims: what the font cannot draw is left out (a name with nothing
// else is counted), and however many and however long the names, the line stays one line in its
// row, the names that do not fit counted at its end.
TEST_F(FlowTest, AnOnlineEndNamesItsVictimsOnOneLine) {
    ASSERT_TRUE(c->login_layer);
    const std::string longName(24, 'W');
    struct Case {
        int32_t kills;
        std::vector<std::string> names;
        double width;
        std::string line;
    } cases[] = {
        {0, {}, 760, "Kills: 0"},
        {1, {"Prey"}, 760, "Kills: 1 (Prey)"},
        {3, {"Bob", "Ann"}, 760, "Kills: 3 (Bob, Ann +1)"}, // a name the server did not send
        {2, {"Zo\xC3\xAB", "\x01\x7F\xE2\x80\xAE"}, 760, "Kills: 2 (Zo +1)"},
        {2, {"  Ann  ", "%s%n<b>&amp;"}, 760, "Kills: 2 (Ann, %s%n<b>&amp;)"},
        {1, {"Bob", "Ann"}, 760, "Kills: 1 (Bob)"},         // never more names than kills
        {2, {longName, "Bob"}, 150, "Kills: 2 (W*... +1)"}, // W* : as many as fit
        {1, {"Bob"}, 10, ""},
    };
    for (const Case& k : cases) {
        c->online_end_shown = k.kills;
        c->online_end_victims_shown = k.names;
        const std::string line = c->onlineKillsLine(k.width);
        const size_t many = k.line.find("W*");
        if (many == std::string::npos) {
            EXPECT_EQ(line, k.line) << k.kills << " in " << k.width;
        } else {
            EXPECT_EQ(line.rfind(k.line.substr(0, many) + "WW", 0), 0u) << line;
            EXPECT_EQ(line.substr(line.find_first_not_of('W', many)), k.line.substr(many + 2)) << line;
        }
        EXPECT_LE(c->textWidth(line, 14), k.width) << line;
    }

    // A storm of kills with long names, through a game's end: one line in the row, alone and
    // beside the place.
    const auto span = [](const plat::QuadBatch& b) {
        std::pair<double, double> s{1e9, -1e9};
        for (const plat::Vertex& v : b.vertices)
            s = {std::min(s.first, double(v.x)), std::max(s.second, double(v.x))};
        return s;
    };
    startGame();
    c->online_end_kills = 40;
    for (int i = 0; i < 40; ++i) c->online_end_victims.push_back(longName.substr(0, 20) + std::to_string(i));
    die(2, 0);
    EXPECT_TRUE(c->online_end_victims.empty()) << "taken by the end it belongs to";
    const std::string alone = c->onlineKillsLine(760);
    EXPECT_EQ(alone.rfind("Kills: 40 (" + longName.substr(0, 20) + "0, ", 0), 0u) << alone;
    const size_t named = size_t(std::count(alone.begin(), alone.end(), ',')) + 1;
    EXPECT_EQ(alone.substr(alone.rfind(' ')), " +" + std::to_string(40 - named) + ")") << alone;
    const auto a = span(*c->online_end_batch);
    EXPECT_GE(a.first, -381);
    EXPECT_LE(a.second, 381);
    EXPECT_GT(a.second - a.first, 600) << "the row is used";
    for (const plat::Vertex& v : c->online_end_batch->vertices) EXPECT_NEAR(v.y, -66, 30) << "one line";
    c->showStoredPlace(12, 340);
    const auto place = span(*c->place_batch), beside = span(*c->online_end_batch);
    EXPECT_GE(beside.first, -381);
    EXPECT_LE(beside.second + 10, place.first) << "clear of the place";
    EXPECT_LT(beside.second - beside.first, a.second - a.first) << "fewer names beside the place";
}
