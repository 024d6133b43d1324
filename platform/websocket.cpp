// The address parser, the backends' event queue and the socket that is closed from the start.
#include "platform/websocket.h"

#include <cctype>

namespace plat {

namespace {

// Closed from the start: its first poll says why, once, as a closing or as an untrusted server.
class EndedWebSocket final : public WebSocket {
  public:
    EndedWebSocket(std::string why, bool untrusted) : why_(std::move(why)), untrusted_(untrusted) {}
    State state() const override { return State::Closed; }
    bool send(const uint8_t*, size_t) override { return false; }
    size_t unsent() const override { return 0; }
    void poll(WebSocketHandler& to) override {
        if (told_) return;
        // Set before the handler is called, so a handler that polls again is not told twice.
        told_ = true;
        if (untrusted_)
            to.onUntrusted(why_);
        else
            to.onClosed(why_);
    }
    void close() override {}

  private:
    std::string why_;
    bool untrusted_;
    bool told_ = false;
};

bool fail(std::string* why, const char* what) {
    if (why) *why = what;
    return false;
}

} // namespace

// Cuts the address from the left: scheme, path, host, then port. `out` is filled on the way, so
// after a false return it may hold some parts and must not be used.
bool parseWebSocketUrl(const std::string& url, WebSocketAddress& out, std::string* why) {
    out = {};
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        out.secure = true;
        rest = url.substr(6);
    } else {
        return fail(why, "not a ws:// or wss:// address");
    }
    const size_t slash = rest.find('/');
    out.path = slash == std::string::npos ? "/" : rest.substr(slash);
    // Without a slash this takes everything. "host:9000/play" gives the path "/play" and the
    // authority "host:9000".
    std::string authority = rest.substr(0, slash);
    if (authority.find('@') != std::string::npos) return fail(why, "an address with a user part");
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return fail(why, "an IPv6 address without its closing bracket");
        // For "[::1]:9000" the bracket closes at 4, so the host is the 3 characters "::1" and
        // ":9000" is left.
        out.host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority[0] != ':') return fail(why, "text after the IPv6 address");
    } else {
        const size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        // From here on, in both branches, `authority` is either empty or a colon with the port
        // after it.
        authority = colon == std::string::npos ? "" : authority.substr(colon);
    }
    if (out.host.empty()) return fail(why, "no host");
    // A colon can only come from a bracketed host, since the other branch cuts at the first one.
    // The cast is needed because isalnum is undefined for negative values.
    for (char c : out.host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
            return fail(why, "a character no host name has");
    if (authority.empty()) {
        out.port = out.secure ? "443" : "80";
    } else {
        out.port = authority.substr(1);
        // At most five digits reach std::stoi, so it cannot throw. "host:" with nothing after the
        // colon is refused, not given the default port; 70000 passes here and fails the range
        // test.
        if (out.port.empty() || out.port.size() > 5) return fail(why, "a bad port");
        for (char c : out.port)
            if (c < '0' || c > '9') return fail(why, "a bad port");
        if (std::stoi(out.port) < 1 || std::stoi(out.port) > 65535) return fail(why, "a port out of range");
    }
    // Bytes from 0x80 up pass, thanks to the unsigned cast. A line break in the path would break
    // the handshake's request line.
    for (char c : out.path)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return fail(why, "a space or control character in the path");
    return true;
}

void WebSocketEvents::push(Event e) {
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_.push_back(std::move(e));
}

void WebSocketEvents::opened(double atMs) {
    push({Event::Open, {}, {}, atMs});
}

void WebSocketEvents::message(const uint8_t* data, size_t size, double atMs) {
    // Copies the bytes, so the caller's buffer is free again on return.
    push({Event::Message, std::vector<uint8_t>(data, data + size), {}, atMs});
}

void WebSocketEvents::closed(const std::string& why, double atMs) {
    push({Event::Closed, {}, why, atMs});
}

void WebSocketEvents::untrusted(const std::string& why, double atMs) {
    push({Event::Untrusted, {}, why, atMs});
}

void WebSocketEvents::deliver(WebSocketHandler& to, double nowMs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // delivering_ was cleared by the last call, so the swap empties the queue. The lock ends
        // here: a handler may take its time, or cause new events, without blocking a push; those
        // wait for the next call.
        delivering_.swap(arrived_);
    }
    // A handler must not call deliver() again from inside this loop, as that would swap the vector
    // being walked.
    for (Event& e : delivering_) {
        switch (e.kind) {
        case Event::Open:
            to.onOpen();
            break;
        case Event::Message:
            // A message stamped 1000 and delivered at 1012 has an age of 12 ms. The bytes live
            // only until the queue is cleared below, so a handler that needs them later must copy
            // them.
            to.onMessage(e.bytes.data(), e.bytes.size(), nowMs - e.atMs);
            break;
        case Event::Closed:
            to.onClosed(e.why);
            break;
        case Event::Untrusted:
            to.onUntrusted(e.why);
            break;
        }
    }
    delivering_.clear();
}

std::unique_ptr<WebSocket> closedWebSocket(const std::string& why) {
    return std::make_unique<EndedWebSocket>(why, false);
}

std::unique_ptr<WebSocket> untrustedWebSocket(const std::string& why) {
    return std::make_unique<EndedWebSocket>(why, true);
}

} // namespace plat
