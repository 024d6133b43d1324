// The lobby against a real Redis: it assigns players to the servers of the directory with a
// token the chosen server accepts, spreads a burst over the places it knows, and says so when
// no server has a place.
#include "server/assignment.h"
#include "server/match_lobby.h"
#include "tests/server/services.h"

#include <regex>

using namespace srv;

namespace {

// Both the lobby's options and the checkAssignment calls use this one string, so a token made by
// the lobby can be verified here.
const std::string kSecret = "the lobby test's secret, 32 bytes or more";

// Takes the first quoted string value under that name, up to the next quote. A missing field or an
// unquoted number gives an empty string. The name goes into the pattern unescaped, so it must hold
// no regex characters.
std::string field(const std::string& json, const std::string& name) {
    std::smatch m;
    if (std::regex_search(json, m, std::regex("\"" + name + "\":\"([^\"]*)\""))) return m[1];
    return {};
}

class LobbyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Writing to a socket whose peer has gone would otherwise end the whole test process, and
        // one test stops Redis while connections to it are open.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(redis.start()) << redis.log();
        link = std::make_unique<RedisLink>("unix:" + redis.socket());
        directory = std::make_unique<RoomDirectory>(*link);
    }
    void publish(const std::string& id, int players, int capacity, bool draining = false) {
        ServerEntry e;
        e.id = id;
        // The port's last digit is the length of the id: "alpha" gives 1005, "bb" gives 1002. Ids
        // of equal length would share an address.
        e.address = "ws://127.0.0.1:100" + std::to_string(id.size()) + "/play";
        e.players = players;
        e.capacity = capacity;
        e.draining = draining;
        e.rooms = {{"1", players, capacity}};
        ASSERT_TRUE(directory->publish(e)) << link->lastError();
    }
    MatchLobby::Options options() {
        MatchLobby::Options o;
        o.redis = "unix:" + redis.socket();
        o.secret = kSecret;
        o.refreshMs = 60000; // the test reads the directory itself
        // A fixed clock lets a test check a token's expiry at exact offsets from 1,000,000 ms
        // without sleeping.
        o.nowMs = [] { return int64_t(1'000'000); };
        o.log = [](const std::string&) {};
        return o;
    }
    // Members are destroyed in reverse order, so the directory goes before the link it was built
    // on, and the link before the Redis process.
    svc::Redis redis;
    std::unique_ptr<RedisLink> link;
    std::unique_ptr<RoomDirectory> directory;
};

TEST_F(LobbyTest, AssignsAPlaceWithATokenThatServerAccepts) {
    publish("alpha", 10, 50);
    publish("beta", 30, 50, /*draining=*/true);
    MatchLobby lobby(options());
    ASSERT_TRUE(lobby.refresh());
    const LobbyAnswer a = lobby.answer("/match", "name=ana");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(field(a.body, "server"), "alpha") << "the draining server takes no one";
    EXPECT_EQ(field(a.body, "connection"), "ws://127.0.0.1:1005/play");
    EXPECT_EQ(field(a.body, "room"), "1");
    const std::string token = field(a.body, "token");
    Assignment got;
    EXPECT_EQ(checkAssignment(token, kSecret, "alpha", 1'000'000 + 29'000, &got), TokenCheck::ok);
    EXPECT_EQ(got.ticket, field(a.body, "id"));
    EXPECT_EQ(checkAssignment(token, kSecret, "alpha", 1'000'000 + 31'000), TokenCheck::expired);
    // Checked at the time of issue, so expiry cannot be the cause of the refusal.
    EXPECT_EQ(checkAssignment(token, kSecret, "beta", 1'000'000), TokenCheck::otherServer);
    // Tickets differ from request to request.
    EXPECT_NE(field(lobby.answer("/match", "").body, "id"), got.ticket);

    const LobbyAnswer h = lobby.answer("/health", "");
    EXPECT_EQ(h.status, 200);
    // The draining server still counts here, though it is given no players.
    EXPECT_NE(h.body.find("\"servers\":2"), std::string::npos) << h.body;
    EXPECT_EQ(lobby.answer("/other", "").status, 404);
}

TEST_F(LobbyTest, ABurstFillsThePlacesItKnowsAndThenSaysThereIsNone) {
    publish("a", 48, 50);
    publish("bb", 0, 2);
    MatchLobby lobby(options());
    ASSERT_TRUE(lobby.refresh());
    std::vector<std::string> went;
    for (int i = 0; i < 5; ++i) {
        const LobbyAnswer a = lobby.answer("/match", "");
        went.push_back(a.status == 200 ? field(a.body, "server") : std::to_string(a.status));
    }
    // With no refresh in between, the lobby must count its own assignments: "a" goes from 48 to 50
    // of 50, "bb" from 0 to 2 of 2, and the fifth request finds nothing. The emptier "bb" is not
    // chosen first.
    EXPECT_EQ(went, (std::vector<std::string>{"a", "a", "bb", "bb", "503"}));
}

TEST_F(LobbyTest, NoServerOrNoRedis) {
    MatchLobby lobby(options());
    ASSERT_TRUE(lobby.refresh());
    EXPECT_EQ(lobby.answer("/match", "").status, 503);
    publish("a", 0, 50);
    // This read has to come before Redis stops, as the answers below rest on it.
    ASSERT_TRUE(lobby.refresh());
    redis.stop();
    EXPECT_FALSE(lobby.refresh());
    // What it read last still serves; its health says Redis is away.
    EXPECT_EQ(lobby.answer("/match", "").status, 200);
    EXPECT_EQ(lobby.answer("/health", "").status, 503);
}

} // namespace
