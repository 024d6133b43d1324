// A client's connection to a room server, over the platform's WebSocket: the join (HELLO, then
// WELCOME within 3 s or no game), the player's inputs (on change, at most once a room tick, a
// keep-alive each second), the round trip (a TIME each second), and coming back to the same
// snake after the link broke (a fresh socket and the resume token, with growing pauses between
// tries, for 15 s). It decodes what the server sends and hands every packet to its listener, on
// the game's thread, from poll(). It knows no world: the game reads the packets.
#pragma once

#include "net/codec.h"
#include "net/protocol.h"
#include "platform/websocket.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace net {

// How a connection ended.
enum class Ending {
    None,      // it has not
    NoAnswer,  // no WELCOME within kWelcomeMs of the join (or the server could not be reached)
    Refused,   // the server refused the hello (full, too many connections, a bad name)
    Outdated,  // the server speaks another protocol or other rules: this client must be updated
    Lost,      // the link broke and no try brought the snake back within kResumeMs
    Gone,      // the link came back, but the server had no snake to hand back (it died meanwhile)
    Untrusted, // a wss:// server whose certificate did not verify: never played on, never tried again
    Left,      // the player left
};
const char* endingName(Ending e);

class ConnectionListener {
  public:
    virtual ~ConnectionListener() = default;
    // A WELCOME: the game starts (`resumed` false) or goes on with the same snake after a new
    // socket (true: what the client knew of the view is gone, ENTERs follow).
    virtual void welcomed(const Welcome& w, bool resumed) = 0;
    // Every packet after a WELCOME (the WELCOME's own packet too), decoded, with the local time
    // it arrived at (`nowMs`: the poll's clock less how long the socket held it).
    // Both calls come from Connection::poll; they may call leave().
    virtual void packet(const ServerPacket& p, double nowMs) = 0;
};

// An input as it was sent.
struct SentInput {
    uint32_t seq = 0;
    uint16_t heading = 0;
    uint8_t buttons = 0;
    double sentMs = 0; // local clock
};

class Connection final : plat::WebSocketHandler {
  public:
    static constexpr double kWelcomeMs = 3000;   // a join or a try waits this long for its WELCOME
    static constexpr double kResumeMs = 15000;   // tries go on this long after the link broke
    static constexpr double kSilentMs = 2500;    // no packet this long: the link is taken for broken
    static constexpr double kTimeAskMs = 1000;   // a TIME this often
    static constexpr double kKeepAliveMs = 1000; // an INPUT at least this often
    static constexpr double kFirstPauseMs = 250; // pause before the second try; doubles to ..
    static constexpr double kLongestPauseMs = 4000;
    static constexpr size_t kKeptInputs = 256; // sent inputs kept for the prediction (8 s)

    enum class Phase { Idle, Joining, Playing, Resuming, Ended };

    Connection(plat::WebSocketConnector& sockets, ConnectionListener& listener)
        : sockets_(sockets), listener_(listener) {}
    ~Connection() override = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens a socket to `url` and says `hello` (its token is the connection's own from then on).
    void join(const std::string& url, const Hello& hello, double nowMs);
    // Closes the socket; the connection ends as Left.
    void leave();
    // Socket events, timers and tries, once a frame.
    void poll(double nowMs);
    // What the player wants now; sent when it changed (a room tick after the last input at the
    // earliest) or when the keep-alive is due.
    void want(uint16_t heading, uint8_t buttons) {
        wantHeading_ = heading;
        wantButtons_ = buttons;
        hasWant_ = true;
    }

    Phase phase() const { return phase_; }
    Ending ending() const { return ending_; }
    const Welcome& welcome() const { return welcome_; }         // the last one
    const Reject& reject() const { return reject_; }            // the one that ended the join
    const std::string& closedWhy() const { return closedWhy_; } // the last socket's reason for closing
    // A socket of this join opened: false after a NoAnswer means nothing listened at the address
    // (or it could not be resolved), true that a server took the connection and never welcomed.
    bool reached() const { return reached_; }
    // Smoothed round trip of the TIME messages, ms; NaN before the first reply.
    double roundTripMs() const { return rtt_; }
    double lastRoundTripMs() const { return lastRtt_; }
    int tries() const { return tries_; }           // sockets opened since the join
    int resumes() const { return resumes_; }       // times the snake was brought back
    double lostSinceMs() const { return lostMs_; } // when the link broke (Resuming)
    double lastPacketMs() const { return lastPacketMs_; }
    double tickMs() const { return double(welcome_.tick_ns) / 1e6; } // a room tick, ms
    // Inputs sent, oldest first (the last kKeptInputs).
    const std::deque<SentInput>& inputs() const { return inputs_; }
    uint32_t lastSeq() const { return seq_; }
    uint64_t bytesIn() const { return bytesIn_; }
    uint64_t packetsIn() const { return packetsIn_; }

  private:
    void open(double nowMs);
    void broke(double nowMs); // the link is gone: try again or end
    void end(Ending why);
    void sendTime(double nowMs);
    void sendInput(double nowMs);
    void send(const Writer& w);
    // plat::WebSocketHandler
    void onOpen() override;
    void onMessage(const uint8_t* data, size_t size, double ageMs) override;
    void onClosed(const std::string& why) override;
    void onUntrusted(const std::string& why) override;

    plat::WebSocketConnector& sockets_;
    ConnectionListener& listener_;
    std::unique_ptr<plat::WebSocket> socket_;
    std::string url_;
    Hello hello_;
    Welcome welcome_;
    Reject reject_;
    Phase phase_ = Phase::Idle;
    Ending ending_ = Ending::None;
    bool welcomedOnce_ = false;
    bool reached_ = false;  // a socket of this join opened
    double now_ = 0;        // the clock of the poll under way
    double attemptMs_ = 0;  // when the socket under way was opened
    double nextTryMs_ = -1; // when the next try opens (Resuming, between tries); -1 none
    double pauseMs_ = kFirstPauseMs;
    double lostMs_ = -1;
    double lastPacketMs_ = -1;
    double lastTimeAskMs_ = -1e9;
    double lastInputMs_ = -1e9;
    double rtt_ = NAN, lastRtt_ = NAN;
    int tries_ = 0, resumes_ = 0;
    bool socketClosed_ = false; // the socket under way said it closed
    std::string closedWhy_;
    bool polling_ = false; // inside the socket's poll (a listener's call may leave)
    bool hasWant_ = false;
    uint16_t wantHeading_ = 0, sentHeading_ = 0;
    uint8_t wantButtons_ = 0, sentButtons_ = 0;
    bool sentAny_ = false;
    uint32_t seq_ = 0;
    std::deque<SentInput> inputs_;
    ServerPacket packet_; // reused: its vectors keep their capacity
    Writer out_;
    uint64_t bytesIn_ = 0, packetsIn_ = 0;
};

} // namespace net
