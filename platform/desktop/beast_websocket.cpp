// The desktop's WebSocket client: Boost.Beast over Asio, one thread per socket. The thread
// resolves, connects, shakes hands and reads; it writes what send() posted, one message at a
// time. Whole messages and the open and close events go into a queue under a lock, which poll()
// empties on the game's thread. This is the only file of the game that parses Beast's headers.
#include "platform/desktop/beast_websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kConnectTimeout = std::chrono::seconds(5); // resolve, connect and handshake
constexpr size_t kLargestMessage = 1 << 20;               // bytes; a longer one closes the socket

class BeastWebSocket final : public WebSocket {
  public:
    BeastWebSocket() : stream_(asio::make_strand(io_)), resolver_(asio::make_strand(io_)) {}

    ~BeastWebSocket() override {
        // Shut the connection without a closing handshake: the server sees a dropped socket.
        asio::post(stream_.get_executor(), [this] {
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().close(ignored);
        });
        work_.reset();
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

    void start(const WebSocketAddress& to) {
        host_ = to.host + ":" + to.port;
        path_ = to.path;
        resolver_.async_resolve(
            to.host, to.port, [this](beast::error_code e, tcp::resolver::results_type found) {
                if (e) return finish("cannot resolve the address: " + e.message());
                beast::get_lowest_layer(stream_).expires_after(kConnectTimeout);
                beast::get_lowest_layer(stream_).async_connect(
                    found, [this](beast::error_code e2, const tcp::endpoint&) { connected(e2); });
            });
        thread_ = std::thread([this] { io_.run(); });
    }

    State state() const override { return state_.load(); }

    bool send(const uint8_t* data, size_t size) override {
        if (state_.load() != State::Open) return false;
        unsent_ += size;
        asio::post(stream_.get_executor(), [this, msg = std::vector<uint8_t>(data, data + size)]() mutable {
            outbox_.push_back(std::move(msg));
            if (outbox_.size() == 1) writeNext();
        });
        return true;
    }

    size_t unsent() const override { return unsent_.load(); }

    void poll(WebSocketHandler& to) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delivering_.swap(arrived_);
        }
        const auto now = std::chrono::steady_clock::now();
        for (Event& e : delivering_) {
            switch (e.kind) {
            case Event::Open:
                to.onOpen();
                break;
            case Event::Message:
                to.onMessage(e.bytes.data(), e.bytes.size(),
                             std::chrono::duration<double, std::milli>(now - e.at).count());
                break;
            case Event::Closed:
                to.onClosed(e.why);
                break;
            }
        }
        delivering_.clear();
    }

    void close() override {
        asio::post(stream_.get_executor(), [this] {
            if (closing_ || finished_) return;
            closing_ = true;
            if (!stream_.is_open()) return finish("closed");
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(1));
            stream_.async_close(ws::close_code::normal, [this](beast::error_code) { finish("closed"); });
        });
    }

  private:
    struct Event {
        enum Kind { Open, Message, Closed } kind;
        std::vector<uint8_t> bytes;
        std::string why;
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now(); // when it arrived
    };

    void connected(beast::error_code e) {
        if (e) return finish("cannot connect: " + e.message());
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), e);
        beast::get_lowest_layer(stream_).expires_after(kConnectTimeout);
        stream_.async_handshake(host_, path_, [this](beast::error_code e2) {
            if (e2) return finish("no WebSocket handshake: " + e2.message());
            beast::get_lowest_layer(stream_).expires_never();
            ws::stream_base::timeout t{};
            t.handshake_timeout = kConnectTimeout;
            t.idle_timeout = ws::stream_base::none();
            t.keep_alive_pings = false;
            stream_.set_option(t);
            stream_.binary(true);
            stream_.read_message_max(kLargestMessage);
            state_ = State::Open;
            push({Event::Open, {}, {}});
            readNext();
        });
    }

    void readNext() {
        stream_.async_read(inbox_, [this](beast::error_code e, size_t) {
            if (e)
                return finish(e == ws::error::closed ? "closed by the server"
                                                     : "connection lost: " + e.message());
            const auto* p = static_cast<const uint8_t*>(inbox_.cdata().data());
            push({Event::Message, std::vector<uint8_t>(p, p + inbox_.size()), {}});
            inbox_.consume(inbox_.size());
            readNext();
        });
    }

    void writeNext() {
        stream_.async_write(asio::buffer(outbox_.front()), [this](beast::error_code e, size_t) {
            unsent_ -= outbox_.front().size();
            outbox_.pop_front();
            if (e) {
                while (!outbox_.empty()) unsent_ -= outbox_.front().size(), outbox_.pop_front();
                return finish("connection lost: " + e.message());
            }
            if (!outbox_.empty()) writeNext();
        });
    }

    // Runs once, on the socket's thread: the socket is closed from now on.
    void finish(const std::string& why) {
        if (finished_) return;
        finished_ = true;
        state_ = State::Closed;
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
        push({Event::Closed, {}, why});
    }

    void push(Event e) {
        std::lock_guard<std::mutex> lock(mutex_);
        arrived_.push_back(std::move(e));
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    ws::stream<beast::tcp_stream> stream_;
    tcp::resolver resolver_;
    std::thread thread_;
    std::string host_, path_;
    beast::flat_buffer inbox_;
    std::deque<std::vector<uint8_t>> outbox_; // the socket's thread only
    bool closing_ = false, finished_ = false; // the socket's thread only
    std::atomic<State> state_{State::Connecting};
    std::atomic<size_t> unsent_{0};
    std::mutex mutex_;
    std::vector<Event> arrived_;    // under mutex_
    std::vector<Event> delivering_; // the game's thread only
};

class BeastConnector final : public WebSocketConnector {
  public:
    std::unique_ptr<WebSocket> open(const std::string& url) override {
        WebSocketAddress to;
        std::string why;
        if (!parseWebSocketUrl(url, to, &why)) return closedWebSocket(why);
        if (to.secure) return closedWebSocket("wss:// is not supported by this client");
        auto s = std::make_unique<BeastWebSocket>();
        s->start(to);
        return s;
    }
};

} // namespace

std::unique_ptr<WebSocketConnector> makeBeastConnector() {
    return std::make_unique<BeastConnector>();
}

} // namespace plat
