// The server's calls to the fleet's local SDK, made by the real client code against a stand-in
// for the SDK's sidecar (RecordingHttp: an HTTP server that records what it is asked), through
// a server's life: listening, players coming and going, a drain; and the address the SDK gives
// as the room directory lists it.
#include "server/fleet.h"
#include "tests/server/recording_http.h"
#include "tests/server/server_process.h"
#include "tests/server/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace srv;

namespace {

// Waits until `pred` holds, at most 5 s.
template <class P> bool eventually(P pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The lifecycle's calls: without the health beats and the questions for the address.
std::vector<std::string> withoutHealth(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    // rfind from position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the call.
    for (const auto& c : calls)
        if (c.rfind("POST /health", 0) != 0 && c.rfind("GET /gameserver", 0) != 0) out.push_back(c);
    return out;
}

// A game server's description as the SDK gives it, with the status's address and ports.
std::string gameServer(const std::string& address, const std::string& ports) {
    return R"({"object_meta":{"name":"quorlsnake-x7k2p","namespace":"default"},"spec":{"health":{}},)"
           R"("status":{"state":"Ready","address":")" +
           address + R"(","ports":)" + ports +
           R"(,"addresses":[{"type":"InternalIP","address":"10.0.0.4"}]}})";
}

TEST(FleetSdk, CallsTheSdksRestPaths) {
    RecordingHttp sidecar;
    FleetSdk sdk("127.0.0.1", sidecar.port());
    EXPECT_TRUE(sdk.ready());
    EXPECT_TRUE(sdk.health());
    EXPECT_TRUE(sdk.allocate());
    EXPECT_TRUE(sdk.setCounter("players", 12));
    EXPECT_TRUE(sdk.shutdown());
    // Refused before anything is sent: the list of calls below has no request for it.
    EXPECT_FALSE(sdk.setCounter("../ready", 1)) << "a counter's name is part of the path";
    // Compared whole and in order, so a missing, extra or repeated request fails too. The count
    // travels as a JSON string, "12".
    EXPECT_EQ(sidecar.calls(),
              (std::vector<std::string>{"POST /ready {}", "POST /health {}", "POST /allocate {}",
                                        "PATCH /v1beta1/counters/players {\"count\":\"12\"}",
                                        "POST /shutdown {}"}));
    sidecar.status = 500;
    EXPECT_FALSE(sdk.ready());
    EXPECT_NE(sdk.lastError().find("500"), std::string::npos);

    // No sidecar at all: a failure, said, within the timeout.
    FleetSdk none("127.0.0.1", 1, 300);
    // Nothing is expected to listen on port 1, and 300 is this client's timeout in ms.
    EXPECT_FALSE(none.health());
    EXPECT_FALSE(none.lastError().empty());

    ::setenv("AGONES_SDK_HTTP_PORT", "9400", 1);
    EXPECT_EQ(FleetSdk::portFromEnvironment(), 9400);
    ::unsetenv("AGONES_SDK_HTTP_PORT");
    EXPECT_EQ(FleetSdk::portFromEnvironment(), 9358);
}

// Each body is served in turn from the same path. The named port wins over an earlier one, the
// first port is used when the name is absent, and an IPv6 address gets brackets so that its colons
// stay apart from the port's.
TEST(FleetSdk, ReadsWherePlayersReachTheServer) {
    RecordingHttp sidecar;
    FleetSdk sdk("127.0.0.1", sidecar.port());
    struct Case {
        const char* what;
        std::string body;
        const char* hostPort; // "" when not taken
    } cases[] = {
        {"the named port",
         gameServer("203.0.113.7", R"([{"name":"x","port":1},{"name":"game","port":7093}])"),
         "203.0.113.7:7093"},
        {"no port of that name: the first",
         gameServer("node-3.example.test", R"([{"name":"x","port":7100}])"), "node-3.example.test:7100"},
        {"a port as text", gameServer("203.0.113.7", R"([{"name":"game","port":"7093"}])"),
         "203.0.113.7:7093"},
        {"IPv6", gameServer("2001:db8::7", R"([{"name":"game","port":7093}])"), "[2001:db8::7]:7093"},
        {"not yet scheduled", R"({"object_meta":{},"status":{"state":"Creating"}})", ""},
        {"no address yet", gameServer("", R"([{"name":"game","port":7093}])"), ""},
        {"an address that would change the URL",
         gameServer("evil.test/x?y=", R"([{"name":"game","port":1}])"), ""},
        {"a port out of range", gameServer("203.0.113.7", R"([{"name":"game","port":70000}])"), ""},
        {"no ports", gameServer("203.0.113.7", "[]"), ""},
        {"not JSON", "<html>", ""},
    };
    for (const Case& c : cases) {
        sidecar.answer("/gameserver", c.body);
        // Failure has to clear the output as well as return false; a leftover "stale" would fail
        // the second check.
        std::string got = "stale";
        // The first character of hostPort is zero only for an empty string, so this reads as:
        // success is expected when an address is.
        EXPECT_EQ(sdk.publicAddress("game", got), *c.hostPort != 0) << c.what << ": " << sdk.lastError();
        EXPECT_EQ(got, c.hostPort) << c.what;
    }
    EXPECT_EQ(sidecar.calls().back(), "GET /gameserver ");
}

TEST(FleetAgent, AsksForTheAddressUntilTheSdkSaysIt) {
    RecordingHttp sidecar;
    sidecar.answer("/gameserver", R"({"status":{"state":"Scheduled"}})");
    // Set before the agent starts and not changed afterwards, so its callback needs no lock.
    FleetView view;
    view.listening = true;
    FleetAgent agent(
        FleetSdk("127.0.0.1", sidecar.port()), [&] { return view; }, 50, 10, [](const std::string&) {});
    auto asked = [&] {
        const auto calls = sidecar.calls();
        return std::count(calls.begin(), calls.end(), "GET /gameserver ");
    };
    ASSERT_TRUE(eventually([&] { return asked() >= 2; })) << "asked again while it has no address";
    EXPECT_EQ(agent.publicAddress(), "");
    sidecar.answer("/gameserver", gameServer("203.0.113.7", R"([{"name":"game","port":7093}])"));
    ASSERT_TRUE(eventually([&] { return agent.publicAddress() == "203.0.113.7:7093"; }));
    // Taken once the address is known; the 200 ms that follow are some twenty polls of 10 ms, in
    // which the count must not move.
    const auto after = asked();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(asked(), after) << "once known, not asked again";
    // An answer without an address was a normal reply, not a failed call.
    EXPECT_EQ(agent.failedCalls(), 0u);
}

TEST(FleetServer, TheDirectoryListsTheAddressTheSdkGives) {
    svc::Redis redis;
    ASSERT_TRUE(redis.start()) << redis.log();
    RecordingHttp sidecar;
    sidecar.answer("/gameserver", R"({"status":{"state":"Scheduled"}})");
    ::setenv("AGONES_SDK_HTTP_PORT", std::to_string(sidecar.port()).c_str(), 1);
    ServerProcess server;
    // The server process inherits the environment at its start, so the variable must be set before
    // this. The result is kept and checked only after the unset, since a failing ASSERT would
    // return and leave the port set for later tests.
    const bool started =
        server.start({"--fleet", "--redis", "unix:" + redis.socket(), "--server-id", "fleet-1"});
    ::unsetenv("AGONES_SDK_HTTP_PORT");
    ASSERT_TRUE(started) << server.firstLine;
    auto eventuallyRedis = [&](const std::vector<std::string>& ask, const std::string& want) {
        std::string got;
        // Asks about every 100 ms, up to 100 times, and returns the last answer so that a failure
        // prints what Redis really held.
        for (int i = 0; i < 100 && got != want; ++i) {
            got = redis.cli(ask);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return got;
    };
    // Listed with an empty address until the SDK gives one: the lobby sends no one to it.
    EXPECT_EQ(eventuallyRedis({"HEXISTS", "qs:server:fleet-1", "address"}, "1\n"), "1\n");
    EXPECT_EQ(redis.cli({"HGET", "qs:server:fleet-1", "address"}), "\n") << "not the pod's own address";
    sidecar.answer("/gameserver", gameServer("203.0.113.7", R"([{"name":"game","port":7093}])"));
    EXPECT_EQ(eventuallyRedis({"HGET", "qs:server:fleet-1", "address"}, "ws://203.0.113.7:7093/play\n"),
              "ws://203.0.113.7:7093/play\n")
        << "the node's address, not 127.0.0.1";
    const auto calls = sidecar.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "POST /ready {}"), calls.end());
    EXPECT_EQ(server.stop(SIGTERM, 10000), 0);
}

TEST(FleetAgent, ReadyAllocatedReadyAgainThenShutdownWhenDrained) {
    RecordingHttp sidecar;
    std::mutex m;
    FleetView view;
    // Runs the change under the lock, so that the agent sees fields set together, such as
    // listening and rooms, in one piece.
    auto set = [&](auto f) {
        std::lock_guard<std::mutex> lock(m);
        f(view);
    };
    FleetAgent agent(
        FleetSdk("127.0.0.1", sidecar.port()),
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return view;
        },
        /*healthMs=*/100, /*pollMs=*/20, [](const std::string&) {});

    // Not listening yet: health only, no Ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The 150 ms are several polls of 20 ms, so the agent has had its chance to call Ready too
    // early.
    EXPECT_TRUE(withoutHealth(sidecar.calls()).empty());
    EXPECT_EQ(agent.state(), FleetAgent::State::starting);

    set([](FleetView& v) {
        v.listening = true;
        v.rooms = 1;
    });
    ASSERT_TRUE(eventually([&] { return agent.state() == FleetAgent::State::ready; }));
    auto healthCalls = [&] {
        const std::vector<std::string> calls = sidecar.calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("POST /health", 0) == 0; });
    };
    const auto healthBefore = healthCalls();
    ASSERT_TRUE(eventually([&] { return healthCalls() >= healthBefore + 3; }))
        << "health goes on, every 100 ms";
    set([](FleetView& v) { v.players = 3; });
    // Each step waits for the agent's state before the next change; going from 3 players to 0
    // between two polls could pass unseen and drop calls from the list below.
    ASSERT_TRUE(eventually([&] { return agent.state() == FleetAgent::State::allocated; }));
    set([](FleetView& v) { v.players = 0; });
    ASSERT_TRUE(eventually([&] { return agent.state() == FleetAgent::State::ready; }));
    // SIGTERM with players on: no Shutdown while they play.
    set([](FleetView& v) {
        v.players = 2;
        v.rooms = 2;
    });
    ASSERT_TRUE(eventually([&] { return agent.state() == FleetAgent::State::allocated; }));
    set([](FleetView& v) { v.draining = true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Draining with two players on leaves the state allocated; only when they are gone does done()
    // turn true.
    EXPECT_EQ(agent.state(), FleetAgent::State::allocated);
    set([](FleetView& v) { v.players = 0; });
    ASSERT_TRUE(eventually([&] { return agent.done(); }));

    // Counters are sent when they change and ahead of the lifecycle call they lead to: players 3,
    // then allocate. The rooms counter shows up just twice, as 1 and 2. After the drain the last
    // players 0 leads to shutdown with no Ready in between.
    const std::vector<std::string> want = {"PATCH /v1beta1/counters/rooms {\"count\":\"1\"}",
                                           "PATCH /v1beta1/counters/players {\"count\":\"0\"}",
                                           "POST /ready {}",
                                           "PATCH /v1beta1/counters/players {\"count\":\"3\"}",
                                           "POST /allocate {}",
                                           "PATCH /v1beta1/counters/players {\"count\":\"0\"}",
                                           "POST /ready {}",
                                           "PATCH /v1beta1/counters/rooms {\"count\":\"2\"}",
                                           "PATCH /v1beta1/counters/players {\"count\":\"2\"}",
                                           "POST /allocate {}",
                                           "PATCH /v1beta1/counters/players {\"count\":\"0\"}",
                                           "POST /shutdown {}"};
    EXPECT_EQ(withoutHealth(sidecar.calls()), want);
    EXPECT_EQ(agent.failedCalls(), 0u);
}

TEST(FleetAgent, ASidecarThatRefusesIsAskedAgain) {
    RecordingHttp sidecar;
    sidecar.status = 503;
    FleetView view;
    view.listening = true;
    FleetAgent agent(
        FleetSdk("127.0.0.1", sidecar.port()), [&] { return view; }, 100, 20, [](const std::string&) {});
    ASSERT_TRUE(eventually([&] { return agent.failedCalls() >= 3; }));
    // A refused Ready must not move the state on, or the agent would stop asking and never be
    // ready once the sidecar answers 200.
    EXPECT_EQ(agent.state(), FleetAgent::State::starting);
    sidecar.status = 200;
    ASSERT_TRUE(eventually([&] { return agent.state() == FleetAgent::State::ready; }));
}

} // namespace
