// A WebSocket connection to a game server: binary messages only, whole messages in and out, and
// nothing that blocks the game's thread. The desktop's backend runs the socket on a thread of its
// own (platform/desktop/beast_websocket.cpp), the web's is the browser's socket
// (platform/web/web_websocket.cpp); both hand what arrived to the game's thread from poll(), which
// the game calls once a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

// What poll() hands over, in the order it happened. A socket says onOpen at most once, then any
// number of messages, then onClosed (or onUntrusted) exactly once (also for a connection that
// never opened).
class WebSocketHandler {
  public:
    virtual ~WebSocketHandler() = default;
    virtual void onOpen() {}
    // `ageMs`: how long before this poll the message arrived (the socket saw it then; a game
    // that polls once a frame would otherwise see every arrival late by up to a frame).
    virtual void onMessage(const uint8_t* data, size_t size, double ageMs) = 0;
    // `why`: a short reason for a log or a test ("refused", "closed by the server", ...).
    virtual void onClosed(const std::string& why) = 0;
    // A wss:// server whose certificate did not verify: the socket is closed, and this is said
    // in place of onClosed. Trying again cannot help, and nothing was sent to that server.
    virtual void onUntrusted(const std::string& why) { onClosed(why); }
};

class WebSocket {
  public:
    enum class State { Connecting, Open, Closed };
    virtual ~WebSocket() = default;
    virtual State state() const = 0;
    // Queues one binary message; false (and nothing queued) unless the socket is open.
    virtual bool send(const uint8_t* data, size_t size) = 0;
    // Bytes handed to send() that the socket has not written yet.
    virtual size_t unsent() const = 0;
    // Delivers what arrived since the last call, on the caller's thread.
    virtual void poll(WebSocketHandler& to) = 0;
    // Starts closing; onClosed follows from a later poll(). Destroying a socket closes it too,
    // without waiting for the server.
    virtual void close() = 0;
};

// Opens sockets. `url` is "ws://host:port/path" or "wss://host:port/path".
class WebSocketConnector {
  public:
    virtual ~WebSocketConnector() = default;
    // Starts connecting; never null (a bad address gives a socket that closes at the first poll).
    virtual std::unique_ptr<WebSocket> open(const std::string& url) = 0;
};

// The parts of a "ws://host:port/path" or "wss://..." address. A missing port is 80 (443 for
// wss), a missing path "/"; a host in brackets is an IPv6 address.
struct WebSocketAddress {
    bool secure = false;
    std::string host, port, path;
};
// False, with a reason in `why`, for anything else.
bool parseWebSocketUrl(const std::string& url, WebSocketAddress& out, std::string* why = nullptr);

// What a backend saw of its socket (open, each whole message with the time it arrived, closed),
// queued until the game's thread polls, then handed over in the order it happened. Both
// backends keep one: the desktop's socket thread pushes while the game may be delivering, so
// it is under a lock; the browser calls back between frames, on the game's thread, and queues
// all the same, so the game meets every event at the same point of its frame on both.
// Times are ms on whatever clock the backend reads, the same for the pushes and deliver().
class WebSocketEvents {
  public:
    void opened(double atMs);
    void message(const uint8_t* data, size_t size, double atMs);
    void closed(const std::string& why, double atMs);
    void untrusted(const std::string& why, double atMs); // said as onUntrusted
    // Everything queued so far, in order; a message's age is nowMs less when it arrived.
    void deliver(WebSocketHandler& to, double nowMs);

  private:
    struct Event {
        enum Kind { Open, Message, Closed, Untrusted } kind = Open;
        std::vector<uint8_t> bytes;
        std::string why;
        double atMs = 0;
    };
    void push(Event e);
    std::mutex mutex_;
    std::vector<Event> arrived_;    // under mutex_
    std::vector<Event> delivering_; // the polling thread only
};

// A socket that is already closed, for a backend that cannot open one.
std::unique_ptr<WebSocket> closedWebSocket(const std::string& why);
// The same for a secure server that cannot be trusted: its first poll says so with onUntrusted.
std::unique_ptr<WebSocket> untrustedWebSocket(const std::string& why);

} // namespace plat
