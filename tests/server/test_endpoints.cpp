// The server program as an operator meets it: where it listens, what its GET endpoints say, a
// wrong version refused in one round trip, and the end on SIGTERM.
#include "client_helpers.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <unistd.h>

TEST(ServerProgram, ListensOnLoopbackAndAnswersItsEndpoints) {
    ServerProcess server;
    ASSERT_TRUE(server.start()) << "first line: " << server.firstLine;
    EXPECT_TRUE(std::regex_match(server.firstLine, std::regex("listening 127\\.0\\.0\\.1:[0-9]+")))
        << server.firstLine;

    std::string body;
    for (int i = 0; i < 100 && !(jsonNumber(body, "tick") > 3); ++i) { // the room's first ticks
        server.get("/rooms", &body);
        usleep(30000);
    }
    ASSERT_EQ(server.get("/health", &body), 200);
    EXPECT_NE(body.find("\"ok\":true"), std::string::npos) << body;
    EXPECT_EQ(jsonNumber(body, "rooms"), 1) << body;
    ASSERT_EQ(server.get("/rooms", &body), 200);
    EXPECT_EQ(jsonNumber(body, "id"), 1) << body;
    EXPECT_GT(jsonNumber(body, "snakes"), 0) << "computer snakes fill the room: " << body;
    std::string headers;
    ASSERT_EQ(server.get("/leaderboard", &body, 5000, &headers), 200);
    EXPECT_NE(body.find("\"live\":[{\"name\":"), std::string::npos) << body;
    // The boards are public, read by the game's page from another origin; nothing else is.
    EXPECT_NE(headers.find("\r\nAccess-Control-Allow-Origin: *"), std::string::npos) << headers;
    for (const char* other : {"/health", "/rooms", "/nothing"}) {
        server.get(other, &body, 5000, &headers);
        EXPECT_EQ(headers.find("Access-Control"), std::string::npos) << other << "\n" << headers;
    }

    // What is not an endpoint, and the socket's path without an upgrade.
    EXPECT_EQ(server.get("/nothing", &body), 404);
    EXPECT_EQ(server.get("/play", &body), 426);

    EXPECT_EQ(server.stop(SIGTERM, 10000), 0) << "no players: SIGTERM ends it at once, with status 0";
}

TEST(ServerProgram, AWrongVersionIsRefusedWithReasonOneInOneRoundTrip) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    struct Case {
        const char* what;
        uint16_t protocol;
        uint32_t rules;
    };
    const Case cases[] = {
        {"a later protocol", uint16_t(net::kProtocol + 1), srv::botRulesHash()},
        {"other rules", net::kProtocol, srv::botRulesHash() ^ 0x5a5a5a5au},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        srv::WsClient ws;
        ASSERT_TRUE(ws.connect("127.0.0.1", server.port)) << ws.error();
        ws.sendBinary(helloBytes("old client", 0, c.protocol, c.rules));
        // The one message sent is answered by one packet: REJECT, alone, and then the close.
        net::ServerPacket p;
        ASSERT_TRUE(waitPacket(ws, p, 5000));
        ASSERT_TRUE(p.has_reject);
        EXPECT_FALSE(p.has_welcome || p.has_tick);
        EXPECT_EQ(p.reject.reason, net::RejectReason::Version);
        EXPECT_EQ(p.reject.protocol, net::kProtocol);
        EXPECT_EQ(p.reject.rules, srv::botRulesHash());
        EXPECT_EQ(waitClose(ws, 5000), srv::kCloseNormal);
    }
}

TEST(ServerProgram, SigtermLetsPlayersFinishThenEnds) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--drain-seconds", "3"}));
    srv::BotSettings bs;
    bs.port = server.port;
    bs.rules = srv::botRulesHash();
    srv::Bot player(bs);
    ASSERT_TRUE(player.start());
    srv::WsClient late; // connected, no hello yet
    ASSERT_TRUE(late.connect("127.0.0.1", server.port));
    const int64_t until = testNowMs() + 5000;
    while (player.state() != srv::Bot::State::Playing && testNowMs() < until) player.service(testNowMs());
    ASSERT_EQ(player.state(), srv::Bot::State::Playing);

    kill(server.pid, SIGTERM);
    usleep(500000);
    ASSERT_TRUE(server.running()) << "a room with a player runs on after SIGTERM";
    late.sendBinary(helloBytes("latecomer"));
    net::ServerPacket p;
    ASSERT_TRUE(waitPacket(late, p, 5000));
    ASSERT_TRUE(p.has_reject);
    EXPECT_EQ(p.reject.reason, net::RejectReason::Closing) << "no new players while draining";
    srv::WsClient fresh;
    EXPECT_FALSE(fresh.connect("127.0.0.1", server.port, "/play", 2000)) << "the listener is closed";

    // The player plays on until the drain's time is up, then is told the server is going away.
    const uint64_t ticksAtTerm = player.ticks;
    const int64_t end = testNowMs() + 8000;
    while (player.state() == srv::Bot::State::Playing && testNowMs() < end) {
        player.service(testNowMs());
        usleep(2000);
    }
    EXPECT_GT(player.ticks, ticksAtTerm + 32) << "ticks went on during the drain";
    EXPECT_EQ(player.closeCode, srv::kCloseGoingAway);
    EXPECT_EQ(server.stop(0, 10000), 0) << "the process ends by itself, status 0";
}
