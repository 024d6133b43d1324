// The score store against a real PostgreSQL in a temporary folder: the schema applied once and
// recorded, games written with names that would break SQL built as text, the two boards and a
// game's place on them, and a database that stops and starts again under a stream of games.
#include "server/migrations.h"
#include "server/score_store.h"
#include "tests/server/services.h"

#include <atomic>
#include <mutex>

using namespace srv;

namespace {

struct LogLines {
    std::mutex m;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& l) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(l);
        };
    }
    int count(const std::string& part) {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
};

constexpr int64_t kDay = 24 * 3600 * 1000LL;
constexpr int64_t kNoon = 20000 * kDay + kDay / 2; // a fixed day, noon UTC

ScoreRecord game(const std::string& name, int32_t score, int64_t endedMs = kNoon) {
    ScoreRecord g;
    g.name = name;
    g.score = score;
    g.serverId = "s1";
    g.room = "r1";
    g.endedMs = endedMs;
    g.durationMs = 60000;
    return g;
}

class ScoreStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pg.ready()) GTEST_FAIL() << pg.why();
        ASSERT_TRUE(pg.start()) << pg.log();
    }
    ScoreStoreOptions options() {
        ScoreStoreOptions o;
        o.conninfo = pg.conninfo();
        o.log = log.sink();
        o.boardRefreshMs = 100;
        o.nowMs = [this] { return clockMs.load(); };
        return o;
    }
    svc::Postgres pg;
    LogLines log;
    std::atomic<int64_t> clockMs{kNoon};
};

TEST_F(ScoreStoreTest, WritesGamesAppliesTheSchemaOnceAndReadsTheBoards) {
    // Names a player may type, among them ones that would change a statement built as text.
    const std::vector<std::string> names = {
        "ana", "Robert'); DROP TABLE scores;--", "Zoë 🐍", "$1", "ana", "back\\slash", "\"quoted\""};
    std::vector<Placement> placed(names.size());
    std::atomic<int> placements{0};
    {
        ScoreStore store(options());
        for (size_t i = 0; i < names.size(); ++i) {
            // ana plays twice: 30, then 70; the others 10, 20, ...
            const int32_t score = i == 4 ? 70 : int32_t(10 * (i + 1));
            ASSERT_TRUE(
                store.submit(game(names[i], score, kNoon + int64_t(i) * 1000), [&, i](const Placement& p) {
                    placed[i] = p;
                    ++placements;
                }));
        }
        // A game of yesterday counts all-time only.
        ASSERT_TRUE(store.submit(game("old", 1000, kNoon - kDay)));
        ASSERT_TRUE(store.flush(20000));
        EXPECT_EQ(store.stats().written, names.size() + 1);
        EXPECT_EQ(placements.load(), int(names.size()));

        // The boards come with the next reading.
        Boards b;
        for (int i = 0; i < 200 && (b = store.boards()).allTime.size() < 7; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(b.allTime.size(), 7u); // one entry a player
        EXPECT_EQ(b.allTime[0].name, "old");
        EXPECT_EQ(b.allTime[0].score, 1000);
        EXPECT_EQ(b.allTime[1].name, "ana");
        EXPECT_EQ(b.allTime[1].score, 70);
        ASSERT_EQ(b.today.size(), 6u);
        EXPECT_EQ(b.today[0].name, "ana");
        EXPECT_EQ(b.today[1].name, "\"quoted\"");
        EXPECT_EQ(b.today[1].score, 70);
    }
    // Every name arrived as it was typed, and nothing was dropped.
    EXPECT_EQ(pg.psql("SELECT count(*) FROM scores"), "8\n");
    EXPECT_EQ(pg.psql("SELECT count(*) FROM players"), "7\n");
    EXPECT_EQ(pg.psql("SELECT score FROM scores s JOIN players p ON p.id = s.player_id WHERE p.name = "
                      "'Robert''); DROP TABLE scores;--'"),
              "20\n");
    EXPECT_EQ(pg.psql("SELECT name FROM players WHERE name LIKE 'Zo%'"), "Zoë 🐍\n");
    // Places among the bests written before each game (the others' best, not the player's own).
    EXPECT_EQ(placed[0].allTime, 1); // ana 10, nobody before
    EXPECT_EQ(placed[0].today, 1);
    EXPECT_EQ(placed[3].allTime, 1); // "$1" 40 beats 10, 20, 30
    EXPECT_EQ(placed[4].today, 1);   // ana's 70 beats every best so far
    EXPECT_EQ(placed[5].allTime, 2); // 60, behind ana's 70
    EXPECT_EQ(placed[6].allTime, 1); // 70 ties ana's 70: first together

    // The schema's steps were recorded once; a second store applies none again.
    const std::string steps = pg.psql("SELECT count(*) FROM schema_migrations");
    EXPECT_EQ(steps, std::to_string(migrations().size()) + "\n");
    EXPECT_EQ(log.count("schema step"), int(migrations().size()));
    {
        ScoreStoreOptions o = options();
        o.conninfo = pg.tcpConninfo(); // and over 127.0.0.1
        ScoreStore again(o);
        ASSERT_TRUE(again.submit(game("ana", 5)));
        ASSERT_TRUE(again.flush(20000));
        EXPECT_EQ(again.stats().written, 1u);
    }
    EXPECT_EQ(pg.psql("SELECT count(*) FROM schema_migrations"), steps);
    EXPECT_EQ(log.count("schema step"), int(migrations().size()));
    EXPECT_EQ(
        pg.psql("SELECT score FROM best_all_time b JOIN players p ON p.id = b.player_id WHERE name = 'ana'"),
        "70\n");
}

TEST_F(ScoreStoreTest, ADatabaseThatStopsCostsCountedDropsAndNeverAWait) {
    ScoreStoreOptions o = options();
    o.queueLimit = 8;
    o.connectTimeoutS = 2;
    ScoreStore store(o);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.submit(game("before" + std::to_string(i), 10 + i)));
    ASSERT_TRUE(store.flush(20000));

    pg.stop();
    // A room hands games on while the database is gone: each hand-over returns at once (a
    // wait for the database would take the connection timeout, seconds), the queue keeps 8
    // and the rest are dropped and counted.
    int accepted = 0;
    double slowestMs = 0;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        accepted += store.submit(game("during" + std::to_string(i), 100 + i));
        slowestMs = std::max(
            slowestMs,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(slowestMs, 250.0) << "a hand-over waited for the database";
    // Some of the first may have been taken by the writer before it saw the database go.
    EXPECT_GE(accepted, 8);
    EXPECT_LE(accepted, 9);
    ScoreStore::Stats s = store.stats();
    EXPECT_EQ(s.droppedFull, uint64_t(30 - accepted));
    EXPECT_FALSE(s.connected);
    EXPECT_GE(s.outages, 1u);
    EXPECT_EQ(log.count("unreachable"), 1) << "one line an outage, not one a game";
    EXPECT_EQ(log.count("queue is full"), 1);

    ASSERT_TRUE(pg.start()) << pg.log();
    ASSERT_TRUE(store.flush(30000));
    ASSERT_TRUE(store.submit(game("after", 7)));
    ASSERT_TRUE(store.flush(20000));
    s = store.stats();
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.written, uint64_t(3 + accepted + 1));
    EXPECT_EQ(pg.psql("SELECT count(*) FROM scores"), std::to_string(3 + accepted + 1) + "\n");
    EXPECT_EQ(
        pg.psql("SELECT count(*) FROM scores s JOIN players p ON p.id = s.player_id WHERE name = 'after'"),
        "1\n");
    EXPECT_EQ(log.count("is back"), 1);
}

TEST_F(ScoreStoreTest, ASlowDatabaseCancelsTheStatementAndTheGameIsCounted) {
    ScoreStoreOptions o = options();
    o.statementTimeoutMs = 300;
    ScoreStore store(o);
    ASSERT_TRUE(store.submit(game("first", 1)));
    ASSERT_TRUE(store.flush(20000));
    // Another session holds the scores table until it is interrupted.
    const pid_t holder =
        svc::spawn({"psql", "-X", "-d", pg.conninfo(), "-c",
                    "BEGIN; LOCK TABLE scores IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60); COMMIT;"});
    bool held = false;
    for (int i = 0; i < 600 && !held; ++i) {
        held =
            pg.psql("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation "
                    "WHERE c.relname = 'scores' AND l.mode = 'AccessExclusiveLock' AND l.granted") == "1\n";
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(held) << "the other session never took the lock";
    ASSERT_TRUE(store.submit(game("slow", 2)));
    ASSERT_TRUE(store.flush(20000));
    EXPECT_EQ(store.stats().droppedBad, 1u);
    EXPECT_EQ(log.count("refused"), 1);
    ::kill(holder, SIGINT); // psql cancels its statement and ends: the lock goes
    EXPECT_NE(svc::waitChild(holder, 20000), -1);
    // Later games are written again. On a machine loaded enough, a plain insert can itself
    // outlast the 300 ms limit and be counted as refused: each try is one more game, and one of
    // a few must go through.
    uint64_t tries = 0;
    while (store.stats().written < 2 && tries < 5) {
        ++tries;
        ASSERT_TRUE(store.submit(game("later", 2 + int(tries))));
        ASSERT_TRUE(store.flush(20000));
    }
    EXPECT_EQ(store.stats().written, 2u);
    EXPECT_EQ(store.stats().droppedBad, tries) << "every try that did not go through is counted";
}

TEST(Migrations, AreNumberedInOrderWithoutGaps) {
    const auto& all = migrations();
    ASSERT_FALSE(all.empty());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].version, int(i + 1)) << all[i].name;
        EXPECT_NE(std::string(all[i].sql).find(';'), std::string::npos) << all[i].name;
    }
}

} // namespace
