// The room server with its outside services, each a real process on loopback or a unix socket:
// PostgreSQL takes the scores of bot games played to their deaths, and a database that stops
// mid-game costs counted drops while the room's tick keeps its pace, then later scores arrive.
#include "server_process.h"
#include "services.h"

#include <cmath>

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits until `pred` holds, at most `ms`.
template <class P> bool within(int ms, P pred) {
    const int64_t end = steadyMs() + ms;
    while (steadyMs() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return pred();
}

double scoresField(const ServerProcess& s, const std::string& key) {
    const std::string h = s.getBody("/health");
    const size_t at = h.find("\"scores\":");
    return at == std::string::npos ? NAN : jsonNumber(h, key, at);
}

long count(const svc::Postgres& pg) {
    return std::atol(pg.psql("SELECT count(*) FROM scores").c_str());
}

TEST(OnlineScores, BotGamesToTheirDeathsAndADatabaseThatStopsMidGame) {
    svc::Postgres pg;
    ASSERT_TRUE(pg.ready()) << pg.why();
    ASSERT_TRUE(pg.start()) << pg.log();
    ServerProcess server;
    ASSERT_TRUE(server.start(
        {"--database", pg.tcpConninfo(), "--score-queue", "3", "--seed", "5", "--drain-seconds", "5"}))
        << server.firstLine;
    // Forty clients that head for the deadly edge and come back after each death.
    const pid_t bots = svc::spawn({QS_BOTS_PROGRAM, "--server", "127.0.0.1:" + std::to_string(server.port),
                                   "--clients", "40", "--reckless", "--seconds", "600"});
    struct StopBots {
        pid_t pid;
        ~StopBots() { svc::stopChild(pid, 10000); }
    } stopBots{bots};

    // Twenty finished games, each in the database as the server counted it.
    ASSERT_TRUE(within(150000, [&] { return count(pg) >= 20; })) << count(pg) << " games";
    EXPECT_EQ(scoresField(server, "dropped_full"), 0);
    EXPECT_EQ(pg.psql("SELECT count(*) FROM scores WHERE score < 0 OR server_id = ''"), "0\n");
    EXPECT_NE(server.getBody("/leaderboard").find("\"all_time\":[{\"name\":\"bot"), std::string::npos)
        << server.getBody("/leaderboard");

    // The database goes away mid-game.
    pg.stop();
    const double tick0 = jsonNumber(server.getBody("/rooms"), "tick");
    const int64_t t0 = steadyMs();
    // Games still end: three wait in the queue, the rest are dropped and counted.
    EXPECT_TRUE(within(90000, [&] { return scoresField(server, "dropped_full") >= 2; }))
        << server.getBody("/health");
    const double tick1 = jsonNumber(server.getBody("/rooms"), "tick");
    const double seconds = double(steadyMs() - t0) / 1000;
    // The room kept its pace of 32.5 ticks a second meanwhile (a room that waited for the
    // database would have stood still for the connection timeouts); the bound leaves room for a
    // loaded two-core machine running this under the sanitizers.
    EXPECT_GT((tick1 - tick0) / seconds, 32.5 * 0.6) << tick1 - tick0 << " ticks in " << seconds << " s";
    EXPECT_NE(server.getBody("/health").find("\"connected\":false"), std::string::npos);
    EXPECT_GE(scoresField(server, "outages"), 1);

    // Back again: the queued games and later ones arrive.
    ASSERT_TRUE(pg.start()) << pg.log();
    const double writtenAtRestart = scoresField(server, "written");
    ASSERT_TRUE(within(90000, [&] { return scoresField(server, "written") >= writtenAtRestart + 5; }))
        << server.getBody("/health");
    EXPECT_GE(double(count(pg)), writtenAtRestart + 5);
    EXPECT_NE(server.getBody("/health").find("\"connected\":true"), std::string::npos);
    // SIGTERM: the rooms drain and the server ends in order.
    EXPECT_EQ(server.stop(SIGTERM, 30000), 0);
}

} // namespace

namespace {

// wss from the native client (quorlsnake-bots --tls): through the tests' own authority it plays;
// trusting another authority, or speaking plain ws to it, it is refused at the handshake.
TEST(OnlineWss, TheNativeClientPlaysThroughTheTestAuthorityOnly) {
    const std::string dir = svc::tempDir("qs_wss");
    ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", dir + "/ca"}, 60000), 0);
    ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", dir + "/other"}, 60000), 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({"--tls-cert", dir + "/ca/server.pem", "--tls-key", dir + "/ca/server.key"}))
        << server.firstLine;
    auto bots = [&](const std::string& ca) {
        return svc::output({QS_BOTS_PROGRAM, "--server", "127.0.0.1:" + std::to_string(server.port),
                            "--clients", "4", "--seconds", "4", "--no-rejoin", "--tls", ca},
                           60000);
    };
    const std::string good = bots(dir + "/ca/ca.pem");
    EXPECT_EQ(jsonNumber(good, "connect_fails"), 0) << good;
    EXPECT_GT(jsonNumber(good, "ticks"), 4 * 32.5) << good;
    const std::string bad = bots(dir + "/other/ca.pem");
    EXPECT_EQ(jsonNumber(bad, "connect_fails"), 4) << bad;
    EXPECT_EQ(jsonNumber(bad, "ticks"), 0) << bad;
    // A plain ws client on the wss port is not let in either.
    const std::string plain =
        svc::output({QS_BOTS_PROGRAM, "--server", "127.0.0.1:" + std::to_string(server.port), "--clients",
                     "1", "--seconds", "2", "--no-rejoin"},
                    30000);
    EXPECT_EQ(jsonNumber(plain, "ticks"), 0) << plain;
    EXPECT_EQ(server.stop(SIGTERM, 30000), 0);
    std::filesystem::remove_all(dir);
}

} // namespace
