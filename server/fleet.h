// A room server in a fleet: the calls to the fleet's local SDK (the sidecar of the server's pod,
// over plain HTTP on localhost) and the lifecycle they carry.
//
// The SDK's REST paths: POST /ready, POST /health, POST /allocate, POST /shutdown (each with
// the body {}), PATCH /v1beta1/counters/NAME with {"count": "N"} for the counters "rooms"
// and "players" that the Fleet declares, and GET /gameserver, whose status has the address and
// ports players reach the server at (the node's, not the pod's). The port comes from
// AGONES_SDK_HTTP_PORT (9358 when unset).
//
// The lifecycle (FleetAgent): Ready once the server listens; a health call every 2 s; Allocated
// while it has players, so the fleet never takes it away under them; Ready again when the last
// one leaves; on SIGTERM the server drains (takes no one new, plays on) and Shutdown is called
// once it is empty.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace srv {

class FleetSdk {
  public:
    FleetSdk(std::string host, uint16_t port, int timeoutMs = 1000)
        : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs) {}
    static uint16_t portFromEnvironment(); // AGONES_SDK_HTTP_PORT, else 9358

    bool ready() { return call("POST", "/ready", "{}"); }
    bool health() { return call("POST", "/health", "{}"); }
    bool allocate() { return call("POST", "/allocate", "{}"); }
    bool shutdown() { return call("POST", "/shutdown", "{}"); }
    // `name`: letters, digits and '-' only (it is part of the path).
    bool setCounter(const std::string& name, int64_t count);
    // GET /gameserver: "HOST:PORT" ("[V6]:PORT") where players reach this server, from the
    // status's address and the port named `portName` (else the first). False when the call
    // fails or the status does not say yet (`hostPort` empty then); an address that is no host
    // name or IP address, or a port out of range, is not taken.
    bool publicAddress(const std::string& portName, std::string& hostPort);

    const std::string& lastError() const { return error_; }

  private:
    bool call(const char* method, const std::string& target, const std::string& body,
              std::string* answer = nullptr);
    std::string host_;
    uint16_t port_;
    int timeoutMs_;
    std::string error_;
};

// What the agent reads of the server, from any thread.
struct FleetView {
    bool listening = false; // the listener is bound
    bool draining = false;  // SIGTERM came: no one new
    int players = 0;        // people playing, all rooms
    int rooms = 0;          // rooms open
};

class FleetAgent {
  public:
    enum class State { starting, ready, allocated, shutdown };

    // `portName`: the Fleet's name of the port players connect to.
    FleetAgent(FleetSdk sdk, std::function<FleetView()> view, int healthMs = 2000, int pollMs = 200,
               std::function<void(const std::string&)> log = {}, std::string portName = "game");
    ~FleetAgent();
    FleetAgent(const FleetAgent&) = delete;
    FleetAgent& operator=(const FleetAgent&) = delete;

    State state() const { return state_.load(); }
    uint64_t failedCalls() const { return failed_.load(); }
    bool done() const { return state_.load() == State::shutdown; } // Shutdown was called
    // "HOST:PORT" players reach the server at, as the SDK said it; "" until it has. Thread-safe.
    std::string publicAddress() const;

  private:
    void run();
    FleetSdk sdk_;
    std::function<FleetView()> view_;
    int healthMs_, pollMs_;
    std::function<void(const std::string&)> log_;
    std::string portName_;
    std::string address_; // under mutex_
    std::atomic<State> state_{State::starting};
    std::atomic<uint64_t> failed_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace srv
