// The desktop's WebSocket client: Boost.Beast over Asio, one thread per socket. The thread
// resolves, connects, shakes hands (TLS first for wss://) and reads; it writes what send()
// posted, one message at a time. Whole messages and the open and close events go into the
// backends' shared queue (platform/websocket.h), which poll() empties on the game's thread.
// This is the only file of the game that parses Beast's headers.
//
// wss:// verifies the server's certificate against the authorities of BeastOptions (the
// system's by default) and the host name or address the URL gives; a certificate that does not
// verify ends the socket with onUntrusted before anything is sent. TLS 1.2 at least.
#include "platform/desktop/beast_websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <type_traits>
#include <vector>

namespace plat {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kConnectTimeout = std::chrono::seconds(5); // resolve, connect and handshakes
constexpr size_t kLargestMessage = 1 << 20;               // bytes; a longer one closes the socket

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <bool Secure> struct SocketStreamOf { using type = ws::stream<beast::tcp_stream>; };
template <> struct SocketStreamOf<true> { using type = ws::stream<beast::ssl_stream<beast::tcp_stream>>; };

template <bool Secure> class BeastWebSocket final : public WebSocket {
    using Stream = typename SocketStreamOf<Secure>::type;

  public:
    explicit BeastWebSocket(std::shared_ptr<ssl::context> tls)
        : tls_(std::move(tls)), stream_(makeStream()), resolver_(asio::make_strand(io_)) {}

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
        hostName_ = to.host;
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

    void poll(WebSocketHandler& to) override { events_.deliver(to, steadyMs()); }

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
    Stream makeStream() {
        if constexpr (Secure)
            return Stream(asio::make_strand(io_), *tls_);
        else
            return Stream(asio::make_strand(io_));
    }

    void connected(beast::error_code e) {
        if (e) return finish("cannot connect: " + e.message());
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true), e);
        beast::get_lowest_layer(stream_).expires_after(kConnectTimeout);
        if constexpr (Secure) {
            SSL* h = stream_.next_layer().native_handle();
            // The certificate must name what the address says: an IP address, or a host name
            // (which also goes out as the server name, so one address can serve several).
            beast::error_code notAddress;
            asio::ip::make_address(hostName_, notAddress);
            if (!notAddress) {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(h), hostName_.c_str());
            } else {
                SSL_set_tlsext_host_name(h, hostName_.c_str());
                SSL_set1_host(h, hostName_.c_str());
            }
            stream_.next_layer().async_handshake(ssl::stream_base::client, [this, h](beast::error_code e2) {
                if (e2) {
                    const long v = SSL_get_verify_result(h);
                    if (v != X509_V_OK)
                        return refuse(std::string("the server's certificate is not trusted: ") +
                                      X509_verify_cert_error_string(v));
                    return finish("no TLS handshake: " + e2.message());
                }
                upgrade();
            });
        } else {
            upgrade();
        }
    }

    void upgrade() {
        beast::get_lowest_layer(stream_).expires_after(kConnectTimeout);
        stream_.async_handshake(host_, path_, [this](beast::error_code e) {
            if (e) return finish("no WebSocket handshake: " + e.message());
            beast::get_lowest_layer(stream_).expires_never();
            ws::stream_base::timeout t{};
            t.handshake_timeout = kConnectTimeout;
            t.idle_timeout = ws::stream_base::none();
            t.keep_alive_pings = false;
            stream_.set_option(t);
            stream_.binary(true);
            stream_.read_message_max(kLargestMessage);
            state_ = State::Open;
            events_.opened(steadyMs());
            readNext();
        });
    }

    void readNext() {
        stream_.async_read(inbox_, [this](beast::error_code e, size_t) {
            if (e)
                return finish(e == ws::error::closed ? "closed by the server"
                                                     : "connection lost: " + e.message());
            events_.message(static_cast<const uint8_t*>(inbox_.cdata().data()), inbox_.size(), steadyMs());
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

    // Run once, on the socket's thread: the socket is closed from now on.
    bool ending() {
        if (finished_) return false;
        finished_ = true;
        state_ = State::Closed;
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().close(ignored);
        return true;
    }
    void finish(const std::string& why) {
        if (ending()) events_.closed(why, steadyMs());
    }
    void refuse(const std::string& why) {
        if (ending()) events_.untrusted(why, steadyMs());
    }

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::shared_ptr<ssl::context> tls_; // wss only
    Stream stream_;
    tcp::resolver resolver_;
    std::thread thread_;
    std::string hostName_, host_, path_;
    beast::flat_buffer inbox_;
    std::deque<std::vector<uint8_t>> outbox_; // the socket's thread only
    bool closing_ = false, finished_ = false; // the socket's thread only
    std::atomic<State> state_{State::Connecting};
    std::atomic<size_t> unsent_{0};
    WebSocketEvents events_;
};

class BeastConnector final : public WebSocketConnector {
  public:
    explicit BeastConnector(const BeastOptions& o) : options_(o) {}

    std::unique_ptr<WebSocket> open(const std::string& url) override {
        WebSocketAddress to;
        std::string why;
        if (!parseWebSocketUrl(url, to, &why)) return closedWebSocket(why);
        if (!to.secure) {
            auto s = std::make_unique<BeastWebSocket<false>>(nullptr);
            s->start(to);
            return s;
        }
        if (!tls_ && tlsProblem_.empty()) makeTls();
        if (!tls_) return untrustedWebSocket(tlsProblem_);
        auto s = std::make_unique<BeastWebSocket<true>>(tls_);
        s->start(to);
        return s;
    }

  private:
    void makeTls() {
        auto c = std::make_shared<ssl::context>(ssl::context::tls_client);
        c->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        c->set_verify_mode(ssl::verify_peer);
        beast::error_code e;
        if (options_.caFile.empty())
            c->set_default_verify_paths(e);
        else
            c->load_verify_file(options_.caFile, e);
        if (e) {
            tlsProblem_ = (options_.caFile.empty() ? std::string("the system's authorities")
                                                   : "the authorities in " + options_.caFile) +
                          " cannot be read: " + e.message();
            return;
        }
        tls_ = std::move(c);
    }

    BeastOptions options_;
    std::shared_ptr<ssl::context> tls_; // made at the first wss:// socket
    std::string tlsProblem_;
};

} // namespace

std::unique_ptr<WebSocketConnector> makeBeastConnector(const BeastOptions& options) {
    return std::make_unique<BeastConnector>(options);
}

} // namespace plat
