// The room directory against a real Redis on a unix socket: servers beat, a server that stops
// beating vanishes when its entry expires, one that ends in order leaves at once, and a Redis
// that goes away costs counted beats and one line in the log.
#include "server/room_directory.h"
#include "tests/server/services.h"

using namespace srv;

namespace {

// gtest builds a new fixture for each test, so each starts with its own Redis; if that fails, the
// ASSERT in SetUp keeps the test body from running.
class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN); // as in the server: a write to a Redis that went away fails
        ASSERT_TRUE(redis.start()) << redis.log();
    }
    std::string where() const { return "unix:" + redis.socket(); }
    svc::Redis redis;
};

ServerEntry server(const std::string& id, int players, int capacity, std::vector<RoomEntry> rooms = {}) {
    ServerEntry e;
    e.id = id;
    e.address = "ws://127.0.0.1:1/" + id;
    e.players = players;
    e.capacity = capacity;
    e.rooms = std::move(rooms);
    return e;
}

TEST_F(DirectoryTest, ServersAndRoomsAsPublishedAndAnExpiredOneVanishes) {
    RedisLink link(where());
    // Entries published here live 3000 ms, long enough for a and b to outlast the 600 ms sleep
    // further down.
    RoomDirectory directory(link, 3000);
    ASSERT_TRUE(directory.publish(server("b", 5, 100, {{"r2", 5, 50}, {"r1", 0, 50}}))) << link.lastError();
    // A room that closed since the last beat leaves the entry.
    ASSERT_TRUE(directory.publish(server("a", 2, 100, {{"x", 1, 50}, {"gone", 1, 50}})));
    ASSERT_TRUE(directory.publish(server("a", 2, 100, {{"x", 2, 50}})));
    std::vector<ServerEntry> all;
    ASSERT_TRUE(directory.read(all));
    // Both lists come back in order of id: b was published first and r2 given before r1, yet a and
    // r1 lead.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "a");
    ASSERT_EQ(all[0].rooms.size(), 1u);
    EXPECT_EQ(all[0].rooms[0].players, 2);
    EXPECT_EQ(all[1].address, "ws://127.0.0.1:1/b");
    ASSERT_EQ(all[1].rooms.size(), 2u);
    EXPECT_EQ(all[1].rooms[0].id, "r1");
    EXPECT_EQ(all[1].rooms[1].capacity, 50);

    // A server that stops beating is gone when its entry expires, and the set is tidied.
    RoomDirectory shortLived(link, 300);
    ASSERT_TRUE(shortLived.publish(server("dies", 1, 100)));
    // This read has to come within the 300 ms that the entry lives, or the third server is already
    // gone.
    ASSERT_TRUE(directory.read(all));
    EXPECT_EQ(all.size(), 3u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(directory.read(all));
    EXPECT_EQ(all.size(), 2u);
    // Redis expires whole keys, not single members of a set, so the id would stay in qs:servers if
    // reading the directory did not take it out.
    EXPECT_EQ(redis.cli({"SISMEMBER", "qs:servers", "dies"}), "0\n");

    ASSERT_TRUE(directory.remove("a"));
    ASSERT_TRUE(directory.read(all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "b");
}

TEST(ChooseServer, FillsTheFullestServerAndRoomThatHavePlace) {
    struct Case {
        const char* what;
        std::vector<ServerEntry> servers;
        const char* server; // nullptr: none
        const char* room;
    };
    // At 50 of 100 this one would beat a's 3 of 100, so its draining flag alone rules it out.
    ServerEntry draining = server("d", 50, 100);
    draining.draining = true;
    const std::vector<Case> cases = {
        {"none at all", {}, nullptr, ""},
        {"fullest first", {server("a", 3, 100), server("b", 40, 100)}, "b", ""},
        {"a full one is passed", {server("a", 3, 100), server("b", 100, 100)}, "a", ""},
        {"a draining one is passed", {server("a", 3, 100), draining}, "a", ""},
        {"only full and draining", {server("b", 100, 100), draining}, nullptr, ""},
        {"the fullest room with a place",
         {server("a", 60, 100, {{"r1", 10, 50}, {"r2", 50, 50}, {"r3", 30, 50}})},
         "a",
         "r3"},
    };
    for (const Case& c : cases) {
        // Starts as a value no case expects, so an empty room in the table is met only if
        // chooseServer writes it.
        std::string room = "?";
        const ServerEntry* got = chooseServer(c.servers, &room);
        if (!c.server) {
            EXPECT_EQ(got, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.what;
        EXPECT_EQ(got->id, c.server) << c.what;
        EXPECT_EQ(room, c.room) << c.what;
    }
}

TEST_F(DirectoryTest, ABeatEverySecondLeavesWhenItEndsAndOutlivesRedis) {
    // Atomic because the beat reads it from its own thread while the test changes it; the mutex
    // guards the log lines for the same reason.
    std::atomic<int> players{0};
    std::mutex m;
    std::vector<std::string> lines;
    auto log = [&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    };
    RedisLink link(where());
    RoomDirectory directory(link);
    std::vector<ServerEntry> all;
    {
        DirectoryBeat beat(
            where(), [&] { return server("s1", players.load(), 100); }, 100, 1000, log);
        auto seen = [&](int wantPlayers) {
            // At least 3 s of tries; a failed read counts as not yet, so the same wait serves
            // while Redis is coming back.
            for (int i = 0; i < 300; ++i) {
                if (directory.read(all) && all.size() == 1 && all[0].players == wantPlayers) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        ASSERT_TRUE(seen(0));
        players = 7;
        ASSERT_TRUE(seen(7)) << "the next beat carries the new count";

        redis.stop();
        // Beats come every 100 ms, so 500 ms without Redis has time for about five failures;
        // asking for three leaves slack.
        const uint64_t failuresBefore = beat.failures();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_GE(beat.failures(), failuresBefore + 3);
        ASSERT_TRUE(redis.start()) << redis.log();
        // A count not used before: an entry left from before the stop could say 7 but not 9.
        players = 9;
        ASSERT_TRUE(seen(9)) << "beating again once Redis is back";
    }
    ASSERT_TRUE(directory.read(all));
    EXPECT_TRUE(all.empty()) << "an ending server leaves the directory at once";
    std::lock_guard<std::mutex> lock(m);
    // Three or more beats failed, yet the loss and the return are each logged once.
    int cannot = 0, back = 0;
    for (auto& l : lines) {
        cannot += l.find("cannot beat") != std::string::npos;
        back += l.find("is back") != std::string::npos;
    }
    EXPECT_EQ(cannot, 1);
    EXPECT_EQ(back, 1);
}

} // namespace
