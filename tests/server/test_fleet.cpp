// The server's calls to the fleet's local SDK, made by the real client code against a stand-in
// for the SDK's sidecar (RecordingHttp: an HTTP server that records what it is asked), through
// a server's life: listening, players coming and going, a drain.
#include "server/fleet.h"
#include "tests/server/recording_http.h"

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

std::vector<std::string> withoutHealth(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind("POST /health", 0) != 0) out.push_back(c);
    return out;
}

TEST(FleetSdk, CallsTheSdksRestPaths) {
    RecordingHttp sidecar;
    FleetSdk sdk("127.0.0.1", sidecar.port());
    EXPECT_TRUE(sdk.ready());
    EXPECT_TRUE(sdk.health());
    EXPECT_TRUE(sdk.allocate());
    EXPECT_TRUE(sdk.setCounter("players", 12));
    EXPECT_TRUE(sdk.shutdown());
    EXPECT_FALSE(sdk.setCounter("../ready", 1)) << "a counter's name is part of the path";
    EXPECT_EQ(sidecar.calls(),
              (std::vector<std::string>{"POST /ready {}", "POST /health {}", "POST /allocate {}",
                                        "PATCH /v1beta1/counters/players {\"count\":\"12\"}",
                                        "POST /shutdown {}"}));
    sidecar.status = 500;
    EXPECT_FALSE(sdk.ready());
    EXPECT_NE(sdk.lastError().find("500"), std::string::npos);

    // No sidecar at all: a failure, said, within the timeout.
    FleetSdk none("127.0.0.1", 1, 300);
    EXPECT_FALSE(none.health());
    EXPECT_FALSE(none.lastError().empty());

    ::setenv("AGONES_SDK_HTTP_PORT", "9400", 1);
    EXPECT_EQ(FleetSdk::portFromEnvironment(), 9400);
    ::unsetenv("AGONES_SDK_HTTP_PORT");
    EXPECT_EQ(FleetSdk::portFromEnvironment(), 9358);
}

TEST(FleetAgent, ReadyAllocatedReadyAgainThenShutdownWhenDrained) {
    RecordingHttp sidecar;
    std::mutex m;
    FleetView view;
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
    EXPECT_EQ(agent.state(), FleetAgent::State::allocated);
    set([](FleetView& v) { v.players = 0; });
    ASSERT_TRUE(eventually([&] { return agent.done(); }));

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
    EXPECT_EQ(agent.state(), FleetAgent::State::starting);
    sidecar.status = 200;
    ASSERT_TRUE(eventually([&] { return agent.state() == FleetAgent::State::ready; }));
}

} // namespace
