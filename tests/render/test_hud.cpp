// The invented leaderboard, the player's rank, scores, the best-score rule and the score line.
#include "draw_fixture.h"

#include <algorithm>
#include <map>
#include <set>

struct Hud : DrawGame {
    void TearDown() override { Vonk::DummyMultiplayer = false; }

    // The player's length as the leaderboard reads it.
    void length(double v) {
        c->snake->sct = int32_t(std::floor(v));
        c->snake->fam = v - std::floor(v);
    }
    // The glyphs of each leaderboard row from left to right (rows grouped by their height; each
    // glyph is drawn twice).
    std::vector<std::vector<Drawn>> rowGlyphs() {
        std::vector<std::vector<Drawn>> out;
        const std::vector<Drawn> g = only(*c->highscore_batch, "glyph ");
        double y = -1e9;
        for (size_t i = 0; i < g.size(); i += 2) {
            if (std::fabs(g[i].y0 - y) > 5) {
                out.emplace_back();
                y = g[i].y0;
            }
            out.back().push_back(g[i]);
        }
        for (auto& row : out)
            std::stable_sort(row.begin(), row.end(),
                             [](const Drawn& a, const Drawn& b) { return a.x0 < b.x0; });
        return out;
    }
    // The rows as text, read from left to right.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const auto& row : rowGlyphs()) {
            out.emplace_back();
            for (const Drawn& d : row) out.back() += d.what.substr(6);
        }
        return out;
    }
};

TEST_F(Hud, TopListIsBuiltOnceFromTheNameListWithThePlayerLast) {
    ASSERT_EQ(c->fake_top.size(), 51u);
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        const LeaderEntry& e = c->fake_top[size_t(i)];
        EXPECT_GE(e.v, 75);
        EXPECT_LT(e.v, 325);
        EXPECT_FALSE(e.n.empty());
        names.insert(e.n);
        EXPECT_EQ(std::count(c->fake_names.begin(), c->fake_names.end(), e.n), 0) << "taken out of the list";
    }
    EXPECT_EQ(names.size(), 50u) << "no name twice";
    EXPECT_EQ(c->fake_top[50].n, "");
    EXPECT_EQ(c->fake_top[50].v, 0);
    EXPECT_EQ(c->fake_me_pos, 50);
}

TEST_F(Hud, ScoreOfALength) {
    startGame();
    struct Case {
        double length;
        int32_t score;
    };
    for (const Case k : {Case{2, 10}, Case{3, 25}, Case{5, 55}, Case{10, 133}, Case{20, 296}, Case{50, 845},
                         Case{75, 1388}, Case{100, 2029}, Case{200, 6371}, Case{325, 29653}})
        EXPECT_EQ(c->scoreOfLength(k.length), k.score) << "length " << k.length;
    // Between whole lengths the fraction counts at the rate of the whole part.
    const double half = (c->fpsls[10] + 0.5 / c->fmlts[10] - 1) * 15 - 5;
    EXPECT_EQ(c->scoreOfLength(10.5), int32_t(half));
    EXPECT_EQ(c->shownLength(*c->snake), 10) << "a new snake of length 2";
}

TEST_F(Hud, RankBelowEveryInventedPlayerSpreadsOverTheCrowd) {
    startGame();
    length(2);
    bool seen500 = false;
    for (int i = 0; i < 40 && !seen500; ++i) {
        c->snake_count = 500;
        c->updateLeaderboard(), c->showWorld();
        EXPECT_EQ(c->fake_me_pos, 0);
        EXPECT_EQ(c->rank, 51 + int32_t(std::floor((c->snake_count - 51) * (1 - 2 / 75.0))));
        if (c->snake_count == 500) {
            EXPECT_EQ(c->rank, 488);
            seen500 = true;
        }
    }
    EXPECT_TRUE(seen500);

    length(74.9);
    for (int32_t n : {469, 500, 531}) {
        c->snake_count = n;
        c->updateLeaderboard(), c->showWorld();
        EXPECT_EQ(c->rank, 51) << n << " players";
    }
}

TEST_F(Hud, LongerThan75ButUnderEveryInventedPlayerStaysAt51AndTheLineFollows) {
    startDrawn();
    for (int i = 0; i < 50; ++i) c->fake_top[size_t(i)].v = 320; // every invented player far ahead
    for (const double v : {75.5, 90.0, 200.0, 319.0}) {
        length(v);
        c->snake_count = 500;
        c->updateLeaderboard(), c->showWorld();
        ASSERT_EQ(c->fake_me_pos, 0) << v;
        EXPECT_EQ(c->rank, 51) << "length " << v;
        c->redraw();
        const std::string line = text(*c->length_batch);
        EXPECT_NE(line.find("Rank: 51"), std::string::npos) << "length " << v << " shows " << line;
        EXPECT_NE(line.find("Score: " + std::to_string(c->shownLength(*c->snake))), std::string::npos)
            << "the score line is still redrawn at length " << v << ": " << line;
    }
}

TEST_F(Hud, RankAmongTheInventedPlayers) {
    startGame();
    c->updateLeaderboard(), c->showWorld();
    const double lowest = c->fake_top[1].v; // the player is first
    length(lowest + 0.5);
    c->updateLeaderboard(), c->showWorld();
    EXPECT_LE(c->rank, 50);
    EXPECT_GE(c->rank, 1);
    EXPECT_EQ(c->rank, 51 - c->fake_me_pos);
    EXPECT_EQ(c->fake_top[size_t(c->fake_me_pos)].v, lowest + 0.5);
    for (size_t i = 1; i < c->fake_top.size(); ++i) EXPECT_LE(c->fake_top[i - 1].v, c->fake_top[i].v);

    length(330);
    c->updateLeaderboard(), c->showWorld();
    EXPECT_EQ(c->rank, 1);
    EXPECT_EQ(c->fake_me_pos, 50);
}

TEST_F(Hud, PlayerCountStaysNear500AndInventedLengthsDriftWithinTheirRange) {
    startGame();
    int32_t lo = 1000, hi = 0;
    for (int start : {469, 531, 500}) {
        c->snake_count = start;
        for (int i = 0; i < 3000; ++i) {
            c->updateLeaderboard(), c->showWorld();
            lo = std::min(lo, c->snake_count);
            hi = std::max(hi, c->snake_count);
        }
    }
    EXPECT_EQ(lo, 469);
    EXPECT_EQ(hi, 531);
    for (const LeaderEntry& e : c->fake_top) {
        if (e.n == c->fake_me.n && e.v == c->fake_me.v) continue;
        EXPECT_GE(e.v, 75);
        EXPECT_LE(e.v, 325);
    }
}

TEST_F(Hud, LeaderboardRowsOnlineAndOffline) {
    c->platform->nameField().text = "Zed";
    startGame();
    Vonk::DummyMultiplayer = true;
    length(2);
    c->updateLeaderboard(), c->showWorld();
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 10u);
    const LeaderEntry& top = c->fake_top[50];
    EXPECT_EQ(r[0], "1." + top.n + std::to_string(c->scoreOfLength(top.v)));
    for (const std::string& row : r) EXPECT_EQ(row.find("Zed"), std::string::npos) << "not among the ten";
    std::vector<Drawn> g = only(*c->highscore_batch, "glyph ");
    const double f = 11 / c->chsz;
    EXPECT_NEAR(g[0].x0 + 6 * f, 60, 1e-3) << "rank at x 60";
    EXPECT_NEAR(g[0].y0 + 6 * f, 25, 1e-3) << "first row at y 10 + 15";
    EXPECT_NEAR(g[0].alpha, 0.9, 0.5 / 255);
    EXPECT_TRUE(c->wumsts);

    // Above everyone: the player's row heads the list, fully opaque.
    length(330);
    c->updateLeaderboard(), c->showWorld();
    r = rows();
    EXPECT_EQ(r[0].rfind("1.Zed", 0), 0u) << r[0];
    EXPECT_NEAR(only(*c->highscore_batch, "glyph ").front().alpha, 1, 1e-9);

    // Offline the same rows lie far to the right of the screen.
    Vonk::DummyMultiplayer = false;
    c->updateLeaderboard(), c->showWorld();
    g = only(*c->highscore_batch, "glyph ");
    EXPECT_NEAR(g[0].x0 + 6 * f, 700, 1e-3);
    EXPECT_NEAR(g[0].y0 + 6 * f, 10, 1e-3);
    EXPECT_GT(c->highscore_batch->x + g[0].x0, c->mww2) << "off the screen";
}

// A name too long for its row is cut before it reaches its score, whatever the score's width.
TEST_F(Hud, LongNamesStopShortOfTheirScores) {
    startGame();
    Vonk::DummyMultiplayer = true;
    const char* longNames[] = {"WWWWWWWWWWWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMMM", "mmmmmmmmmmmmmmmmmmmm"};
    for (int k = 0; k < 50; ++k) c->fake_top[size_t(k)].v = 80;
    for (int k = 0; k < 3; ++k) c->fake_top[size_t(47 + k)] = LeaderEntry{longNames[k], 320.0 - k * 60};
    length(2);
    c->updateLeaderboard(), c->showWorld();
    const auto rows = rowGlyphs();
    ASSERT_GE(rows.size(), 3u);
    const double f = 11 / c->chsz;
    for (size_t r = 0; r < 3; ++r) {
        const auto& row = rows[r];
        const auto nameLetter = [](const Drawn& d) {
            return std::isalpha(static_cast<unsigned char>(d.what[6])) != 0;
        };
        const auto last = std::find_if(row.rbegin(), row.rend(), nameLetter);
        const auto firstDigit = std::find_if(row.begin(), row.end(), [&](const Drawn& d) {
            return d.x0 > 100 && std::isdigit(static_cast<unsigned char>(d.what[6]));
        });
        ASSERT_NE(last, row.rend());
        ASSERT_NE(firstDigit, row.end()) << "row " << r << " shows its score";
        const auto& glyph = c->chars[static_cast<unsigned char>(last->what[6])];
        EXPECT_LE(last->x0 + glyph->w * f, firstDigit->x0) << "row " << r << ": the name runs into the score";
        EXPECT_GE(std::count_if(row.begin(), row.end(), nameLetter), 5)
            << "row " << r << ": enough of the name is left";
    }
}

// A room's top list (a real online game): a name of the longest allowed length beside the widest
// score is shortened with dots and ends before where a six-digit score would begin, the same
// column on every row; a name that fits is drawn whole.
TEST_F(Hud, ARoomsLongNamesEndWithDotsClearOfTheScoreColumn) {
    startGame();
    Vonk::DummyMultiplayer = true;
    c->policy = WorldPolicy::Client;
    double sixDigits = 2; // the longest snake whose score has six digits
    while (c->scoreOfLength(sixDigits + 1) < 1000000 && sixDigits < c->mscps) ++sixDigits;
    const double longest = c->mscps - 1; // seven digits
    c->fake_top.assign({LeaderEntry{"Ann", 80}, LeaderEntry{"GoldenNoodleGoldenNoodle", longest},
                        LeaderEntry{"GoldenNoodleGoldenNoodle", sixDigits},
                        LeaderEntry{std::string(24, 'W'), sixDigits}});
    c->fake_me_pos = -1;
    c->showLeaderboard();
    const auto glyphs = rowGlyphs();
    const std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 4u);
    const double f = 11 / c->chsz;
    const double column =
        173 - c->textWidth("000000", 11) - 4; // where a six-digit score begins, less the gap
    for (size_t k = 0; k < 3; ++k) {
        const std::string score = std::to_string(c->scoreOfLength(c->fake_top[3 - k].v));
        ASSERT_GE(r[k].size(), score.size() + 2);
        EXPECT_EQ(r[k].substr(r[k].size() - score.size()), score) << r[k];
        EXPECT_NE(r[k].find("..."), std::string::npos) << r[k] << ": shortened, and says so";
        const auto& row = glyphs[k];
        const size_t firstDigit = row.size() - score.size();
        double nameEnd = 0;
        for (size_t i = 2; i < firstDigit; ++i)
            nameEnd = std::max(nameEnd, row[i].x0 + c->chars[uint8_t(row[i].what[6])]->w * f);
        EXPECT_LE(nameEnd + 4, row[firstDigit].x0 + 1e-9) << r[k] << ": the name runs into its score";
        if (score.size() <= 6) {
            EXPECT_LE(nameEnd, column + 1e-9) << r[k] << ": past the name column";
            EXPECT_GT(nameEnd, column - 12) << r[k] << ": no shorter than its room";
        }
    }
    EXPECT_EQ(r[0].rfind("1.WWWWWW", 0), 0u) << r[0];
    EXPECT_EQ(r[1].rfind("2.GoldenNoodl", 0), 0u) << r[1] << ": more of it than the old cut";
    EXPECT_EQ(r[3], "4.Ann" + std::to_string(c->scoreOfLength(80))) << "a short name whole";
}

// Offline the rows have room to spare, and a long name stops at 125 units from where it starts.
TEST_F(Hud, ALongNameIsCutAt125UnitsWhereItHasRoomForMore) {
    startGame();
    for (int k = 0; k < 50; ++k) c->fake_top[size_t(k)].v = 80;
    c->fake_top[49] = LeaderEntry{"WWWWWWWWWWWWWWWWWWWWWWWW", 320};
    length(2);
    c->updateLeaderboard(), c->showWorld();
    const auto rows = rowGlyphs();
    ASSERT_GE(rows.size(), 1u);
    double end = 0;
    int letters = 0;
    for (const Drawn& d : rows[0])
        if (d.what == "glyph W") {
            end = std::max(end, d.x0 + d.w);
            ++letters;
        }
    EXPECT_GE(letters, 5) << "the name is drawn";
    EXPECT_LT(letters, 24) << "and cut";
    EXPECT_LE(end, 800 + 125 + 1e-9) << "the name's last quad";
    EXPECT_GT(end, 800 + 125 - 20) << "no shorter than its room";
}

// The invented lengths stay between 75 and 325: one update takes 74 up to 75 and 330 down to 325.
TEST_F(Hud, OneUpdateClampsTheInventedLengthsTo75And325) {
    startGame();
    const int32_t low = c->fake_me_pos == 3 ? 4 : 3, high = c->fake_me_pos == 7 ? 8 : 7;
    c->fake_top[size_t(low)] = LeaderEntry{"Lowest", 74};
    c->fake_top[size_t(high)] = LeaderEntry{"Highest", 330};
    c->updateLeaderboard(), c->showWorld();
    std::map<std::string, double> v;
    for (const LeaderEntry& e : c->fake_top) v[e.n] = e.v;
    EXPECT_EQ(v["Lowest"], 75);
    EXPECT_EQ(v["Highest"], 325);
}

TEST_F(Hud, BestScoreRule) {
    struct Step {
        const char* stored; // before the game ends; nullptr: never written
        double score;
        const char* line;
        const char* after;
    };
    const Step steps[] = {
        {nullptr, 10, "", "10"},                          // the first game ever
        {"10", 10, "Your All Time Best Score: 10", "10"}, // a tie shows the best
        {"10", 9, "Your All Time Best Score: 10", "10"},
        {"10", 296, "", "296"}, // beaten
        {"abc", 25, "", "25"},  // unreadable text is replaced
        {"010", 25, "", "25"},  // not the plain decimal text of a number
    };
    for (const Step& s : steps) {
        if (s.stored) c->setSo("best_score", s.stored);
        EXPECT_EQ(c->bestScoreLine(s.score), s.line)
            << (s.stored ? s.stored : "(none)") << " then " << s.score;
        EXPECT_EQ(c->getSo("best_score"), s.after);
    }
}

TEST_F(Hud, ScoreLineOfANewGameOfflineAndOnline) {
    startDrawn();
    EXPECT_EQ(text(*c->length_batch), "Score: 10Rank: 500");
    EXPECT_FALSE(c->wumsts);
    const double f = 20 / c->chsz;
    std::vector<Drawn> g = only(*c->length_batch, "glyph ");
    EXPECT_NEAR(g[0].x0 + 6 * f, 4, 1e-3);
    EXPECT_NEAR(g[0].y0 + 6 * f, -475, 1e-3);
    EXPECT_EQ(g[0].rgb, 0xFFFFFFu);
    EXPECT_NEAR(g[2 * 9].x0 + 6 * f, 750, 1e-3) << "offline the rank sits at 750";

    // Nothing changed: the line is left as it is.
    const uint32_t v = c->length_batch->version;
    c->redraw();
    EXPECT_EQ(c->length_batch->version, v);

    Vonk::DummyMultiplayer = true;
    c->snake->sct = 3;
    c->snl(*c->snake);
    c->redraw();
    EXPECT_EQ(text(*c->length_batch), "Score: 25Rank: 500TOP PLAYERS");
    g = only(*c->length_batch, "glyph ");
    EXPECT_NEAR(g[2 * 9].x0 + 6 * f, 370, 1e-3);
    const double h = 15 / c->chsz;
    EXPECT_NEAR(g[2 * 18].x0 + 6 * h, 730, 1e-3) << "the header";

    // A game on a room server: the rank among the room's snakes, and how many there are.
    c->policy = WorldPolicy::Client;
    c->rank = 3;
    c->snake_count = 27;
    c->wumsts = true;
    c->redraw();
    EXPECT_EQ(text(*c->length_batch), "Score: 25Rank: 3 of 27TOP PLAYERS");
    EXPECT_NEAR(only(*c->length_batch, "glyph ")[2 * 9].x0 + 6 * f, 370, 1e-3) << "where it always is";
    c->policy = WorldPolicy::Offline;

    // Outside a game nothing is drawn.
    c->RestartVonkGame();
    c->wumsts = true;
    c->redraw();
    EXPECT_EQ(c->length_batch->numQuads(), 0);
}

// The header is drawn with the score line, placed from the left edge; the list it heads is
// placed from the right edge. On every width the header keeps its place over the list: 59 units
// right of the panel's left side, which is 730 from the left on an 854-unit screen.
TEST_F(Hud, TopPlayersHeaderStaysOverItsListOnEveryWidth) {
    struct Case {
        int w, h;
        double units; // the screen's width in units
    };
    const Case cases[] = {
        {854, 480, 854}, {844, 390, 1039}, {2560, 1080, 1138}, {3840, 1080, 1707}, {1024, 768, 848}};
    Vonk::DummyMultiplayer = true;
    startDrawn();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h));
        g.stage().stageWidth = k.w;
        g.stage().stageHeight = k.h;
        c->relayout();
        ASSERT_EQ(c->mww, k.units);
        c->updateLeaderboard(), c->showWorld();
        c->redraw();
        ASSERT_EQ(text(*c->length_batch).substr(text(*c->length_batch).size() - 11), "TOP PLAYERS");
        const std::vector<Drawn> line = only(*c->length_batch, "glyph ");
        const double h = 15 / c->chsz;
        // Both in root units: the score line's batch sits at the left edge, the list's panel
        // 183 units in from the right edge.
        const double header = c->all_layer->x + c->length_batch->x + line[2 * 18].x0 + 6 * h;
        const double panel = c->all_layer->x + c->highscore_batch->x;
        EXPECT_NEAR(header - panel, 59, 1e-3);
        const std::vector<Drawn> rows = only(*c->highscore_batch, "glyph ");
        const double rankColumn = panel + rows[0].x0 + 6 * (11 / c->chsz);
        EXPECT_NEAR(header, rankColumn - 1, 1e-3) << "over the rank column of the rows";
        if (k.units == 854) {
            EXPECT_NEAR(header, 730, 1e-3);
        }
    }
}
