// The room server's sockets: one TCP listener serving HTTP and WebSocket on one port, the GET
// endpoints answered by a callback, and WebSocket sessions with at most one write in flight.
// Only transport.cpp sees Beast (it is heavy to compile); the rest of the server talks to a Peer
// and answers a PeerHandler, and never blocks a socket's strand.
#pragma once

#include "server/address_gate.h"
#include "server/clock.h"
#include "server/limits.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
} // namespace boost::asio

namespace srv {

// One WebSocket client as the rest of the server sees it. Thread-safe. A write is claimed before
// it is built: while the last one is in flight the claim fails and the caller skips the message,
// so no queue grows behind a slow client and the newest state always wins.
class Peer {
  public:
    virtual ~Peer() = default;

    // Takes the one write slot; false while a write is in flight or once the peer is closing.
    bool claim() {
        bool expected = false;
        return !closing_.load(std::memory_order_acquire) &&
               busy_.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    // The buffer of the claimed write: fill it after claim(), then send() or unclaim().
    std::vector<uint8_t>& out() { return out_; }
    virtual void send() = 0; // writes out() as one binary message, then frees the slot
    void unclaim() { busy_.store(false, std::memory_order_release); }
    bool writing() const { return busy_.load(std::memory_order_acquire); }

    virtual void close(uint16_t code) = 0; // a close frame with `code`, then the socket ends
    bool closing() const { return closing_.load(std::memory_order_acquire); }

    const std::string& address() const { return address_; }

    std::atomic<uint64_t> bytesOut{0};    // payload and frame headers written
    std::atomic<uint64_t> messagesOut{0}; // messages written
    std::atomic<uint64_t> bytesIn{0};     // payload read
    std::atomic<uint64_t> messagesIn{0};  // messages read

  protected:
    std::atomic<bool> busy_{false};
    std::atomic<bool> closing_{false};
    std::vector<uint8_t> out_;
    std::string address_;
};

// The game's side of one connection. Both calls come on the connection's strand, in order.
class PeerHandler {
  public:
    virtual ~PeerHandler() = default;
    virtual void onMessage(const uint8_t* data, size_t size) = 0; // one binary message
    virtual void onClosed() = 0;                                  // once, when the socket has ended
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Public data a page of any origin may read (Access-Control-Allow-Origin: *); everything
    // else is for the server's own operators and tools, and a browser keeps other pages off it.
    bool anyOrigin = false;
};

// What the transport asks of the game. Called on socket strands: answer quickly.
struct TransportHooks {
    // A WebSocket opened at /play; null refuses it (closed at once with 1013, try again later).
    std::function<std::shared_ptr<PeerHandler>(const std::shared_ptr<Peer>&)> open;
    // A GET of any other path (without its query), and the query after '?'.
    std::function<HttpAnswer(const std::string& path, const std::string& query)> get;
    // The query of an upgrade at /play; false refuses it with 403. Unset: every upgrade passes.
    std::function<bool(const std::string& query)> admit;
};

// Counts of what the door and the sessions did, for /health.
struct TransportStats {
    std::atomic<uint64_t> accepted{0};          // connections taken in
    std::atomic<uint64_t> refusedTooMany{0};    // refused: the address had too many open
    std::atomic<uint64_t> refusedTooFast{0};    // refused: the address opened too many too fast
    std::atomic<uint64_t> refusedTls{0};        // TLS handshakes that failed or timed out
    std::atomic<uint64_t> refusedUnadmitted{0}; // upgrades without a valid assignment (403)
    std::atomic<uint64_t> httpRequests{0};      // GET requests answered
    std::atomic<uint64_t> badHttp{0};           // requests that did not parse or were too large
    std::atomic<uint64_t> sockets{0};           // WebSockets open now
    std::atomic<uint64_t> closedSilent{0};      // WebSockets dropped for silence
    std::atomic<uint64_t> closedFlood{0};       // ... for too many messages
    std::atomic<uint64_t> closedStalled{0};     // ... for not reading
    std::atomic<uint64_t> closedTooBig{0};      // ... for a message past the size limit
    std::atomic<uint64_t> closedOther{0};       // ... by the game (bad message, second hello, ...)
};

struct ListenOptions {
    std::string address = "127.0.0.1"; // where to listen; any other address only when asked
    uint16_t port = 0;                 // 0: a free port, named by Listener::port()
    // TLS (wss and https): when set, every accepted socket is wrapped in an SSL stream and the
    // same HTTP and WebSocket sessions run over it. Plain ws and http otherwise.
    std::shared_ptr<boost::asio::ssl::context> tls;
};

class Listener {
  public:
    virtual ~Listener() = default;
    // Binds and starts accepting on `ioc`; null with `*error` set when it cannot bind.
    static std::shared_ptr<Listener> start(boost::asio::io_context& ioc, const ListenOptions& options,
                                           const Limits& limits, TransportHooks hooks, AddressGate& gate,
                                           TransportStats& stats, std::string* error);
    virtual uint16_t port() const = 0;
    virtual std::string address() const = 0;
    virtual void stop() = 0; // no more connections; open ones live on. Thread-safe.
    // Ends every open WebSocket at once, without a close frame (the process is ending). Thread-safe.
    virtual void abortAll() = 0;
};

} // namespace srv
