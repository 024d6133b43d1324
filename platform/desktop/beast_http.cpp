// The desktop's HTTP GET (Boost.Beast over Asio): one thread a request, which resolves, connects,
// writes the request and reads the answer under one deadline, with the body's size bounded by
// Beast's parser. The game's thread only looks at the finished answer, under a lock. https://
// goes through OpenSSL: the server's certificate must chain to the authorities given (else the
// system's) and name the host of the address; TLS 1.2 at least.
#include "platform/desktop/beast_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr size_t kLargestHeader = 8 * 1024; // bytes of the answer's status line and headers

struct HttpAddress {
    bool secure = false;
    std::string host, port, target;
};

// "http://host[:port]/path?query" or "https://..."; a host in brackets is an IPv6 address.
bool parseHttpUrl(const std::string& url, HttpAddress& out, std::string& why) {
    const bool secure = url.rfind("https://", 0) == 0;
    if (!secure && url.rfind("http://", 0) != 0) {
        why = "not an http:// or https:// address";
        return false;
    }
    // The same rules as a WebSocket's address, which this one mirrors.
    WebSocketAddress a;
    if (!parseWebSocketUrl((secure ? "wss://" : "ws://") + url.substr(secure ? 8 : 7), a, &why)) return false;
    out.secure = secure;
    out.host = a.host;
    out.port = a.port;
    out.target = a.path;
    return true;
}

template <bool Secure> struct StreamOf { using type = beast::tcp_stream; };
template <> struct StreamOf<true> { using type = beast::ssl_stream<beast::tcp_stream>; };

template <bool Secure> class BeastRequest final : public HttpRequest {
    using Stream = typename StreamOf<Secure>::type;

  public:
    BeastRequest(HttpAddress to, int timeoutMs, size_t maxBytes, std::shared_ptr<ssl::context> tls = {})
        : to_(std::move(to)), maxBytes_(maxBytes), tls_(std::move(tls)), stream_(makeStream()),
          resolver_(io_) {
        parser_.emplace();
        parser_->header_limit(kLargestHeader);
        parser_->body_limit(maxBytes);
        tcpOf().expires_after(std::chrono::milliseconds(timeoutMs));
        // The resolver has no deadline of its own: a timer stops it with the rest.
        deadline_.emplace(io_);
        deadline_->expires_after(std::chrono::milliseconds(timeoutMs));
        deadline_->async_wait([this](beast::error_code e) {
            if (!e) {
                resolver_.cancel();
                beast::error_code ignored;
                tcpOf().socket().close(ignored);
                timedOut_ = true;
            }
        });
        resolver_.async_resolve(
            to_.host, to_.port, [this](beast::error_code e, tcp::resolver::results_type r) {
                if (e) return finish(timedOut_ ? "timed out" : "cannot resolve the address: " + e.message());
                tcpOf().async_connect(r,
                                      [this](beast::error_code e2, const tcp::endpoint&) { connected(e2); });
            });
        thread_ = std::thread([this] { io_.run(); });
    }

    ~BeastRequest() override {
        asio::post(io_, [this] {
            resolver_.cancel();
            deadline_->cancel();
            beast::error_code ignored;
            tcpOf().socket().close(ignored);
        });
        thread_.join(); // the handlers end at once once the socket is closed
    }

    bool poll(HttpAnswerRead& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!done_) return false;
        if (!told_) {
            told_ = true;
            out = std::move(answer_);
        }
        return true;
    }

  private:
    Stream makeStream() {
        if constexpr (Secure)
            return Stream(io_, *tls_);
        else
            return Stream(io_);
    }
    beast::tcp_stream& tcpOf() { return beast::get_lowest_layer(stream_); }

    void connected(beast::error_code e) {
        if (e) return finish(failure("cannot connect", e));
        if constexpr (Secure) {
            SSL* h = stream_.native_handle();
            // The certificate must name what the address says: an IP address, or a host name
            // (which also goes out as the server's name).
            beast::error_code notAddress;
            asio::ip::make_address(to_.host, notAddress);
            if (!notAddress) {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(h), to_.host.c_str());
            } else {
                SSL_set_tlsext_host_name(h, to_.host.c_str());
                SSL_set1_host(h, to_.host.c_str());
            }
            stream_.async_handshake(ssl::stream_base::client, [this, h](beast::error_code e2) {
                if (e2) {
                    const long v = SSL_get_verify_result(h);
                    if (v != X509_V_OK)
                        return finish(std::string("the server's certificate is not trusted: ") +
                                      X509_verify_cert_error_string(v));
                    return finish(failure("no TLS handshake", e2));
                }
                ask();
            });
        } else {
            ask();
        }
    }

    void ask() {
        req_.method(http::verb::get);
        req_.target(to_.target);
        req_.version(11);
        req_.set(http::field::host, to_.host + ":" + to_.port);
        req_.set(http::field::accept, "application/json");
        req_.keep_alive(false);
        http::async_write(stream_, req_, [this](beast::error_code e2, size_t) {
            if (e2) return finish(failure("cannot send", e2));
            // The header first, and its Content-Length held to the limit here too: read with
            // the body at once, the parser of Boost 1.74 lets a longer one through.
            http::async_read_header(stream_, buffer_, *parser_, [this](beast::error_code e3, size_t) {
                if (e3 == http::error::body_limit) return finish("the answer is too long");
                if (e3) return finish(failure("no answer", e3));
                const auto length = parser_->content_length();
                if (length && *length > maxBytes_) return finish("the answer is too long");
                http::async_read(stream_, buffer_, *parser_, [this](beast::error_code e4, size_t) {
                    if (e4 == http::error::body_limit) return finish("the answer is too long");
                    if (e4) return finish(failure("no answer", e4));
                    HttpAnswerRead a;
                    a.status = int(parser_->get().result_int());
                    a.body = std::move(parser_->get().body());
                    if (a.body.size() > maxBytes_) return finish("the answer is too long");
                    finish(std::move(a));
                });
            });
        });
    }

    std::string failure(const char* what, beast::error_code e) const {
        if (timedOut_ || e == beast::error::timeout) return "timed out";
        return std::string(what) + ": " + e.message();
    }

    void finish(const std::string& why) {
        HttpAnswerRead a;
        a.why = why;
        finish(std::move(a));
    }
    void finish(HttpAnswerRead a) {
        deadline_->cancel();
        beast::error_code ignored;
        tcpOf().socket().shutdown(tcp::socket::shutdown_both, ignored);
        tcpOf().socket().close(ignored);
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_) return;
        answer_ = std::move(a);
        done_ = true;
    }

    HttpAddress to_;
    size_t maxBytes_;
    std::shared_ptr<ssl::context> tls_; // https only
    asio::io_context io_;
    Stream stream_;
    tcp::resolver resolver_;
    std::optional<asio::steady_timer> deadline_;
    bool timedOut_ = false; // the request's thread only
    beast::flat_buffer buffer_;
    http::request<http::empty_body> req_;
    std::optional<http::response_parser<http::string_body>> parser_;
    std::thread thread_;
    std::mutex mutex_;
    HttpAnswerRead answer_; // under mutex_
    bool done_ = false;     // under mutex_
    bool told_ = false;     // the game's thread only
};

class BeastHttp final : public HttpClient {
  public:
    explicit BeastHttp(std::string caFile) : caFile_(std::move(caFile)) {}

    std::unique_ptr<HttpRequest> get(const std::string& url, int timeoutMs, size_t maxBytes) override {
        HttpAddress to;
        std::string why;
        if (!parseHttpUrl(url, to, why)) return failedHttpRequest(why);
        if (!to.secure) return std::make_unique<BeastRequest<false>>(std::move(to), timeoutMs, maxBytes);
        if (!tls_ && tlsProblem_.empty()) makeTls();
        if (!tls_) return failedHttpRequest(tlsProblem_);
        return std::make_unique<BeastRequest<true>>(std::move(to), timeoutMs, maxBytes, tls_);
    }

  private:
    void makeTls() {
        auto c = std::make_shared<ssl::context>(ssl::context::tls_client);
        c->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        c->set_verify_mode(ssl::verify_peer);
        beast::error_code e;
        if (caFile_.empty())
            c->set_default_verify_paths(e);
        else
            c->load_verify_file(caFile_, e);
        if (e) {
            tlsProblem_ = (caFile_.empty() ? std::string("the system's authorities")
                                           : "the authorities in " + caFile_) +
                          " cannot be read: " + e.message();
            return;
        }
        tls_ = std::move(c);
    }

    std::string caFile_;
    std::shared_ptr<ssl::context> tls_; // made at the first https:// request
    std::string tlsProblem_;
};

} // namespace

std::unique_ptr<HttpClient> makeBeastHttp(const std::string& caFile) {
    return std::make_unique<BeastHttp>(caFile);
}

} // namespace plat
