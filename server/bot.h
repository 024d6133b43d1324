// One computer-played client of a room server: a WebSocket, the picture of the room it rebuilds
// from what it is sent (net::Mirror), and rules like the offline autopilot's that steer from that
// picture alone (towards food, away from bodies and the arena's edge, a boost now and then).
// The load client runs hundreds of them in one thread; the server's tests run them too.
#pragma once

#include "server/ws_client.h"

#include "net/codec.h"
#include "net/mirror.h"

#include <cstdint>
#include <string>

namespace srv {

struct BotSettings {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::string name = "bot";
    uint8_t skin = 0;
    uint16_t aspect = 1778; // view width / height, thousandths
    uint32_t rules = 0;     // the rules hash its hello names (botRulesHash() for this build's)
    uint16_t protocol = net::kProtocol;
    bool stalled = false;         // reads nothing after its welcome (a client that stopped reading)
    int rcvbuf = 0;               // socket receive buffer, bytes (0: the system's)
    double home = 0;              // when not 0: it keeps within this many units of the arena's centre
    uint32_t seed = 1;            // its own choices
    bool reckless = false;        // heads for the deadly edge: games that end soon (score tests)
    std::string path = "/play";   // the upgrade's target: a lobby's token goes in its query
    std::shared_ptr<SSL_CTX> tls; // wss with these authorities; null: ws
};

// The rules hash of this build, as a client computes it.
uint32_t botRulesHash();

class Bot {
  public:
    enum class State { Idle, Waiting, Playing, Dead, Ended };

    explicit Bot(BotSettings s);
    // Connects and says hello (a resume token when not zero); false when the socket or the upgrade failed.
    bool start(const net::Token& resume = net::Token{});
    // Reads what came, applies it, steers; call when the socket is readable or now and then.
    // `nowMs` is a steady clock.
    void service(int64_t nowMs);
    // Cuts the socket without a close frame (a lost connection).
    void cut() { ws_.close(); }

    State state() const { return state_; }
    int fd() const { return ws_.fd(); }
    WsClient& socket() { return ws_; }
    const net::Mirror& mirror() const { return mirror_; }

    // What happened, for reports and tests.
    uint32_t snakeId = 0;
    net::Token token{};
    uint64_t packets = 0;     // packets decoded
    uint64_t ticks = 0;       // TICKs among them
    uint64_t ticksMissed = 0; // room ticks between two TICKs that no TICK showed
    uint32_t firstTick = 0, lastTick = 0;
    uint64_t badPackets = 0; // packets that did not decode or did not apply
    uint64_t inputs = 0;     // INPUTs sent
    bool rejected = false;
    net::RejectReason rejectReason = net::RejectReason::Version;
    uint16_t closeCode = 0; // the close frame's code, once one came
    bool died = false;
    net::Death death;
    int64_t welcomeMs = -1; // when the WELCOME came
    int64_t lastPacketMs = -1;
    uint32_t lastTimeReply = 0; // client_ms of the last TIME answer
    uint64_t timeReplies = 0;

  private:
    void onPacket(const std::vector<uint8_t>& data, int64_t nowMs);
    void steer(int64_t nowMs);
    double recklessHeading() const;
    double clearance(double angle) const;
    double foodPull(double angle) const;
    double rnd();
    void sendInput(int64_t nowMs);

    BotSettings s_;
    WsClient ws_;
    net::Mirror mirror_;
    net::ServerPacket packet_;
    net::Writer w_;
    State state_ = State::Idle;
    uint32_t seq_ = 0;
    uint16_t heading_ = 0;
    bool boost_ = false;
    int64_t lastInputMs_ = 0, lastSteerMs_ = 0, boostUntilMs_ = 0, noBoostUntilMs_ = 0, lastTimeAskMs_ = 0;
    bool sentAny_ = false;
    uint32_t rng_;
};

} // namespace srv
