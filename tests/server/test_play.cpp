// Players on a real server: fifty clients at once, a client that stops reading, a lost
// connection resumed, and a flood of garbage beside players whose room keeps its tick.
#include "client_helpers.h"
#include "server_process.h"

#include "net/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <poll.h>
#include <random>
#include <set>
#include <unistd.h>

namespace {

constexpr double kTicksPerMs = 0.0325;

srv::BotSettings botOn(uint16_t port, int i) {
    srv::BotSettings bs;
    bs.port = port;
    bs.rules = srv::botRulesHash();
    bs.name = "player" + std::to_string(i);
    bs.skin = uint8_t(i % 40);
    bs.seed = uint32_t(1000 + i);
    return bs;
}

// Runs every bot for `ms`, polling their sockets; `each` is called about every 100 ms.
void play(std::vector<std::unique_ptr<srv::Bot>>& bots, int64_t ms, const std::function<void()>& each = {}) {
    const int64_t until = testNowMs() + ms;
    int64_t nextEach = testNowMs() + 100;
    std::vector<pollfd> fds;
    while (testNowMs() < until) {
        fds.clear();
        for (auto& b : bots) {
            b->service(testNowMs());
            if (b->fd() >= 0) fds.push_back({b->fd(), POLLIN, 0});
        }
        poll(fds.data(), fds.size(), 5);
        if (each && testNowMs() >= nextEach) {
            nextEach += 100;
            each();
        }
    }
}

// Whether the bot was let in: welcomed, whether it still plays or its snake has already died
// (players joining side by side near the centre may meet at once).
bool waitPlaying(srv::Bot& b, int ms) {
    const int64_t until = testNowMs() + ms;
    while (b.state() == srv::Bot::State::Waiting && testNowMs() < until) {
        b.service(testNowMs());
        usleep(1000);
    }
    return b.state() == srv::Bot::State::Playing || (b.welcomeMs >= 0 && !b.rejected && b.died);
}

} // namespace

TEST(Play, FiftyClientsForTwentySecondsAllGetTicksAndSeeEachOther) {
    ServerProcess server;
    // Every player joins near the centre, so they meet.
    ASSERT_TRUE(server.start({"--join-radius", "8", "--room-capacity", "60"}));
    const int n = 50;
    std::vector<std::unique_ptr<srv::Bot>> bots;
    for (int i = 0; i < n; ++i) {
        bots.push_back(std::make_unique<srv::Bot>(botOn(server.port, i)));
        ASSERT_TRUE(bots.back()->start()) << bots.back()->socket().error();
    }
    for (auto& b : bots)
        ASSERT_TRUE(waitPlaying(*b, 10000))
            << "rejected " << b->rejected << " reason " << int(b->rejectReason) << " close " << b->closeCode
            << " socket: " << b->socket().error() << " died " << b->died << " welcomed "
            << (b->welcomeMs >= 0);
    std::set<uint32_t> ids; // every snake the test's players were given
    for (auto& b : bots) ids.insert(b->snakeId);
    ASSERT_EQ(ids.size(), size_t(n)) << "a snake each";

    // Per player (across its lives: one that dies joins again at once), ticks received, who it
    // saw, and whether a snake was ever in its view that its view cannot hold.
    std::vector<uint64_t> ticks(n, 0), lives(n, 1);
    std::vector<std::set<uint32_t>> seen(n);
    int farAway = 0, pairsInView = 0, pairsMissed = 0;
    const int64_t t0 = testNowMs();
    play(bots, 20000, [&] {
        for (int i = 0; i < n; ++i) {
            srv::Bot& b = *bots[size_t(i)];
            if (b.state() != srv::Bot::State::Playing) {
                ticks[size_t(i)] += b.ticks;
                ++lives[size_t(i)];
                bots[size_t(i)] =
                    std::make_unique<srv::Bot>(botOn(server.port, i + 100 * int(lives[size_t(i)])));
                bots[size_t(i)]->start();
                continue;
            }
            const net::Mirror& m = b.mirror();
            if (!m.has_own) continue;
            const net::ViewHalf v = net::viewHalf(m.aspect(), m.own.sct);
            // The box a snake may be in and stay in view (its head and living points' box against
            // the screen's box and the leave margin), with a tick's travel of slack.
            const double mw = v.w + net::kSnakeLeaveMargin + 40, mh = v.h + net::kSnakeLeaveMargin + 40;
            for (const net::MirrorSnake& s : m.slots) {
                if (!s.used) continue;
                if (ids.count(s.id)) seen[size_t(i)].insert(s.id);
                double x1 = s.hx, x2 = s.hx, y1 = s.hy, y2 = s.hy;
                for (const net::MirrorPoint& q : s.pts) {
                    if (q.dying) continue;
                    x1 = std::min(x1, q.x), x2 = std::max(x2, q.x), y1 = std::min(y1, q.y),
                    y2 = std::max(y2, q.y);
                }
                farAway += x2 < m.own.x - mw || x1 > m.own.x + mw || y2 < m.own.y - mh || y1 > m.own.y + mh;
            }
            // A player well inside this one's view (by its own exact head) is in a slot here.
            for (int j = 0; j < n; ++j) {
                const srv::Bot& o = *bots[size_t(j)];
                if (j == i || o.state() != srv::Bot::State::Playing || !o.mirror().has_own) continue;
                if (std::fabs(o.mirror().own.x - m.own.x) > v.w / 2 ||
                    std::fabs(o.mirror().own.y - m.own.y) > v.h / 2)
                    continue;
                ++pairsInView;
                if (m.slotOf(o.snakeId) == net::kNoSlot) ++pairsMissed;
            }
        }
        for (auto& b : bots) ids.insert(b->snakeId);
    });
    const double expected = double(testNowMs() - t0) * kTicksPerMs;
    int sawAnother = 0;
    for (int i = 0; i < n; ++i) {
        const srv::Bot& b = *bots[size_t(i)];
        SCOPED_TRACE("player " + std::to_string(i));
        EXPECT_EQ(b.badPackets, 0u) << "every packet decoded and applied to what the client had";
        ticks[size_t(i)] += b.ticks;
        // A death costs the ticks of a new join: a round trip.
        EXPECT_GE(double(ticks[size_t(i)]), 0.9 * expected - 5.0 * double(lives[size_t(i)] - 1))
            << "ticks " << ticks[size_t(i)] << " over " << lives[size_t(i)] << " lives";
        sawAnother += !seen[size_t(i)].empty();
    }
    EXPECT_EQ(sawAnother, n) << "every player saw other players";
    EXPECT_GT(pairsInView, 1000);
    // A snake just coming into view may wait a tick or two for the body budget.
    EXPECT_LE(pairsMissed, pairsInView / 50) << pairsMissed << " of " << pairsInView;
    EXPECT_EQ(farAway, 0) << "a client is sent only what it can see";
}

TEST(Play, AClientThatStopsReadingSkipsTicksThenIsDroppedWhileOthersPlayOn) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--send-buffer", "4096", "--stall-seconds", "3", "--join-radius", "5"}));
    std::vector<std::unique_ptr<srv::Bot>> bots;
    for (int i = 0; i < 4; ++i) bots.push_back(std::make_unique<srv::Bot>(botOn(server.port, i)));
    srv::BotSettings st = botOn(server.port, 99);
    st.stalled = true;
    st.rcvbuf = 4096;
    bots.push_back(std::make_unique<srv::Bot>(st));
    for (auto& b : bots) ASSERT_TRUE(b->start());
    for (auto& b : bots) ASSERT_TRUE(waitPlaying(*b, 5000));
    double skippedWhileStalled = 0;
    const int64_t t0 = testNowMs();
    play(bots, 12000, [&] {
        std::string rooms;
        if (testNowMs() - t0 > 1000 && std::isnan(skippedWhileStalled) == false && skippedWhileStalled == 0) {
            server.get("/rooms", &rooms);
            skippedWhileStalled = jsonNumber(rooms, "skipped");
        }
    });
    const double expected = double(testNowMs() - t0) * kTicksPerMs;
    std::string health;
    ASSERT_EQ(server.get("/health", &health), 200);
    EXPECT_GT(skippedWhileStalled, 0) << "the stalled client's ticks were skipped, not queued";
    EXPECT_EQ(jsonNumber(health, "closed_stalled"), 1) << health;
    EXPECT_EQ(jsonNumber(health, "dropped_ticks"), 0) << health;
    for (int i = 0; i < 4; ++i) {
        const srv::Bot& b = *bots[size_t(i)];
        if (b.died) continue;
        EXPECT_GE(double(b.ticks), 0.9 * expected) << "player " << i << " ticks " << b.ticks;
        EXPECT_EQ(b.state(), srv::Bot::State::Playing);
    }
}

TEST(Play, ALostConnectionResumesTheSameSnakeWithItsToken) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--resume-seconds", "2"}));
    std::vector<std::unique_ptr<srv::Bot>> bots;
    bots.push_back(std::make_unique<srv::Bot>(botOn(server.port, 1)));
    ASSERT_TRUE(bots[0]->start());
    ASSERT_TRUE(waitPlaying(*bots[0], 5000));
    play(bots, 1500);
    const uint32_t id = bots[0]->snakeId;
    const net::Token token = bots[0]->token;
    const double x = bots[0]->mirror().own.x, y = bots[0]->mirror().own.y;
    bots[0]->cut(); // no close frame: as a phone that lost its network
    usleep(1000000);
    std::string rooms;
    server.get("/rooms", &rooms);
    EXPECT_EQ(jsonNumber(rooms, "players"), 0) << rooms;
    EXPECT_EQ(jsonNumber(rooms, "seats"), 1) << "the snake waits for its player: " << rooms;

    bots[0] = std::make_unique<srv::Bot>(botOn(server.port, 1));
    ASSERT_TRUE(bots[0]->start(token));
    ASSERT_TRUE(waitPlaying(*bots[0], 5000));
    EXPECT_EQ(bots[0]->snakeId, id) << "the same snake";
    play(bots, 300);
    ASSERT_TRUE(bots[0]->mirror().has_own);
    EXPECT_GT(std::hypot(bots[0]->mirror().own.x - x, bots[0]->mirror().own.y - y), 50)
        << "it went on moving, steered by the computer, while its player was away";

    // A token that names no snake, and one whose time has run out.
    srv::WsClient made;
    ASSERT_TRUE(made.connect("127.0.0.1", server.port));
    net::Token other{};
    other[0] = 1;
    made.sendBinary(helloBytes("guess", 0, net::kProtocol, srv::botRulesHash(), other));
    net::ServerPacket p;
    ASSERT_TRUE(waitPacket(made, p, 5000));
    ASSERT_TRUE(p.has_reject);
    EXPECT_EQ(p.reject.reason, net::RejectReason::Resume);

    const net::Token again = bots[0]->token;
    bots[0]->cut();
    usleep(3500000); // past --resume-seconds 2
    srv::WsClient late;
    ASSERT_TRUE(late.connect("127.0.0.1", server.port));
    late.sendBinary(helloBytes("late", 0, net::kProtocol, srv::botRulesHash(), again));
    ASSERT_TRUE(waitPacket(late, p, 5000));
    ASSERT_TRUE(p.has_reject);
    EXPECT_EQ(p.reject.reason, net::RejectReason::Resume);
}

TEST(Play, AGarbageFloodFromFiftyConnectionsLeavesTheRoomsTickOnTime) {
    ServerProcess server;
    // The door lets every reconnection in: each is a new handshake, then garbage.
    ASSERT_TRUE(server.start({"--max-per-address", "100", "--new-per-address", "2000"}));
    std::vector<std::unique_ptr<srv::Bot>> bots;
    for (int i = 0; i < 3; ++i) {
        bots.push_back(std::make_unique<srv::Bot>(botOn(server.port, i)));
        ASSERT_TRUE(bots.back()->start());
        ASSERT_TRUE(waitPlaying(*bots.back(), 5000));
    }
    std::vector<std::unique_ptr<srv::WsClient>> flood(50);
    std::mt19937 rng(7);
    uint64_t garbage = 0;
    const int64_t t0 = testNowMs();
    play(bots, 8000, [&] {
        for (auto& f : flood) {
            if (!f || !f->open()) {
                f = std::make_unique<srv::WsClient>();
                f->connect("127.0.0.1", server.port, "/play", 500);
                continue;
            }
            for (int k = 0; k < 10; ++k) {
                std::vector<uint8_t> junk(1 + rng() % 120);
                for (uint8_t& b : junk) b = uint8_t(rng());
                f->sendBinary(junk);
                ++garbage;
            }
            f->pump();
        }
    });
    const double expected = double(testNowMs() - t0) * kTicksPerMs;
    std::string rooms, health;
    ASSERT_EQ(server.get("/rooms", &rooms), 200);
    server.get("/health", &health);
    EXPECT_GT(garbage, 1000u);
    // The room's own figures: how late its ticks began while the flood ran. On an idle machine
    // the p99 is well under a millisecond (bench/net_load has the figures); a shared test machine
    // can take the room's thread away for a while, so the test asks only that no tick began
    // three ticks late at the 99th percentile, and records the figures it read.
    const double p99 = jsonNumber(rooms, "p99");
    RecordProperty("lateness_p99_us", std::to_string(p99));
    RecordProperty("dropped_ticks", std::to_string(jsonNumber(rooms, "dropped_ticks")));
    EXPECT_LT(p99, 3 * 30769) << rooms;
    for (auto& b : bots) {
        if (b->died) continue;
        EXPECT_GE(double(b->ticks), 0.8 * expected) << b->ticks;
    }
    EXPECT_GT(jsonNumber(health, "closed_other") + jsonNumber(health, "refused_too_fast"), 0) << health;
}
