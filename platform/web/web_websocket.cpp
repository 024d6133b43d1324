// The browser's WebSocket behind the game's socket interface. The browser calls back between
// frames, on the game's thread; the events go into the backends' shared queue all the same and
// are handed over from poll(), so the game meets them at the same point of its frame as on the
// desktop.
#include "platform/web/web_websocket.h"

#include <emscripten/emscripten.h>
#include <emscripten/websocket.h>

namespace plat {

namespace {

class BrowserWebSocket final : public WebSocket {
  public:
    // When the browser gives no socket the object is still usable: finish() queues the closing,
    // and the owner hears of it from poll() as for a connection that failed later.
    explicit BrowserWebSocket(const std::string& url) {
        EmscriptenWebSocketCreateAttributes a;
        emscripten_websocket_init_create_attributes(&a);
        a.url = url.c_str();
        a.protocols = nullptr;
        a.createOnMainThread = EM_TRUE;
        socket_ = emscripten_websocket_new(&a);
        if (socket_ <= 0) {
            finish("the browser refused the address");
            return;
        }
        // The callbacks get this object's bare address, so it must stay where it is until the
        // destructor deletes the socket.
        emscripten_websocket_set_onopen_callback(socket_, this, &BrowserWebSocket::opened);
        emscripten_websocket_set_onmessage_callback(socket_, this, &BrowserWebSocket::message);
        emscripten_websocket_set_onerror_callback(socket_, this, &BrowserWebSocket::failed);
        emscripten_websocket_set_onclose_callback(socket_, this, &BrowserWebSocket::closed);
    }

    ~BrowserWebSocket() override {
        if (socket_ > 0) {
            emscripten_websocket_close(socket_, 1000, "");
            emscripten_websocket_delete(socket_); // unhooks the callbacks above
        }
    }

    // Changes as soon as the browser calls back, so it can read Open or Closed before poll() has
    // handed over the matching event.
    State state() const override { return state_; }

    bool send(const uint8_t* data, size_t size) override {
        if (state_ != State::Open) return false;
        return emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(data), uint32_t(size)) ==
               EMSCRIPTEN_RESULT_SUCCESS;
    }

    size_t unsent() const override {
        unsigned long long n = 0;
        if (socket_ > 0) emscripten_websocket_get_buffered_amount(socket_, &n);
        return size_t(n);
    }

    // The callbacks stamp events with this same clock, which is what makes the message ages right.
    void poll(WebSocketHandler& to) override { events_.deliver(to, emscripten_get_now()); }

    // Leaves state_ alone: the browser's close event changes it through finish(). Messages that
    // reach an open socket before that are still queued.
    void close() override {
        if (socket_ > 0 && state_ != State::Closed) emscripten_websocket_close(socket_, 1000, "");
    }

  private:
    static EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* self) {
        auto* s = static_cast<BrowserWebSocket*>(self);
        if (s->state_ != State::Connecting) return EM_TRUE;
        s->state_ = State::Open;
        s->events_.opened(emscripten_get_now());
        return EM_TRUE;
    }
    static EM_BOOL message(int, const EmscriptenWebSocketMessageEvent* e, void* self) {
        auto* s = static_cast<BrowserWebSocket*>(self);
        if (s->state_ != State::Open || e->isText) return EM_TRUE; // the game speaks binary only
        // The bytes are copied into the queue here, because the event's buffer is Emscripten's and
        // delivery comes after this callback has returned.
        s->events_.message(e->data, e->numBytes, emscripten_get_now());
        return EM_TRUE;
    }
    static EM_BOOL failed(int, const EmscriptenWebSocketErrorEvent*, void* self) {
        static_cast<BrowserWebSocket*>(self)->error_ = true; // the close event follows
        return EM_TRUE;
    }
    static EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent* e, void* self) {
        auto* s = static_cast<BrowserWebSocket*>(self);
        // Read before finish() overwrites state_. A socket still Connecting never opened, so its
        // reason is "cannot connect" whatever wasClean says; only an opened one is told apart by
        // wasClean.
        const bool opened = s->state_ == State::Open;
        s->finish(!opened ? "cannot connect" : e->wasClean ? "closed by the server" : "connection lost");
        return EM_TRUE;
    }

    // The one place that sets Closed. A second call does nothing, so the queue gets at most one
    // closing and keeps the first reason.
    void finish(const std::string& why) {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        events_.closed(why, emscripten_get_now());
    }

    // Above zero only when the browser gave a socket; at 0 or a negative error code there is
    // nothing to close, delete or ask.
    EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
    State state_ = State::Connecting;
    bool error_ = false;
    WebSocketEvents events_;
};

class WebConnector final : public WebSocketConnector {
  public:
    std::unique_ptr<WebSocket> open(const std::string& url) override {
        WebSocketAddress to;
        std::string why;
        // Parsed only to refuse a bad address with a reason: the parts are dropped and the browser
        // gets the url as it came.
        if (!parseWebSocketUrl(url, to, &why)) return closedWebSocket(why);
        if (!emscripten_websocket_is_supported()) return closedWebSocket("this browser has no WebSocket");
        return std::make_unique<BrowserWebSocket>(url);
    }
};

} // namespace

std::unique_ptr<WebSocketConnector> makeWebConnector() {
    return std::make_unique<WebConnector>();
}

} // namespace plat
