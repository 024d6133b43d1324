// The desktop's HTTP GET (Boost.Beast over Asio): one thread a request, which resolves, connects,
// writes the request and reads the answer under one deadline, with the body's size bounded by
// Beast's parser. The game's thread only looks at the finished answer, under a lock.
#include "platform/desktop/beast_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace plat {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr size_t kLargestHeader = 8 * 1024; // bytes of the answer's status line and headers

struct HttpAddress {
    std::string host, port, target;
};

// "http://host[:port]/path?query"; a host in brackets is an IPv6 address.
bool parseHttpUrl(const std::string& url, HttpAddress& out, std::string& why) {
    if (url.rfind("http://", 0) != 0) {
        why = url.rfind("https://", 0) == 0 ? "https:// is not supported by this client"
                                            : "not an http:// address";
        return false;
    }
    // The same rules as a WebSocket's address, which this one mirrors.
    WebSocketAddress a;
    if (!parseWebSocketUrl("ws://" + url.substr(7), a, &why)) return false;
    out.host = a.host;
    out.port = a.port;
    out.target = a.path;
    return true;
}

class BeastRequest final : public HttpRequest {
  public:
    BeastRequest(HttpAddress to, int timeoutMs, size_t maxBytes)
        : to_(std::move(to)), maxBytes_(maxBytes), stream_(io_), resolver_(io_) {
        parser_.emplace();
        parser_->header_limit(kLargestHeader);
        parser_->body_limit(maxBytes);
        stream_.expires_after(std::chrono::milliseconds(timeoutMs));
        // The resolver has no deadline of its own: a timer stops it with the rest.
        deadline_.emplace(io_);
        deadline_->expires_after(std::chrono::milliseconds(timeoutMs));
        deadline_->async_wait([this](beast::error_code e) {
            if (!e) {
                resolver_.cancel();
                beast::error_code ignored;
                stream_.socket().close(ignored);
                timedOut_ = true;
            }
        });
        resolver_.async_resolve(
            to_.host, to_.port, [this](beast::error_code e, tcp::resolver::results_type r) {
                if (e) return finish(timedOut_ ? "timed out" : "cannot resolve the address: " + e.message());
                stream_.async_connect(r,
                                      [this](beast::error_code e2, const tcp::endpoint&) { connected(e2); });
            });
        thread_ = std::thread([this] { io_.run(); });
    }

    ~BeastRequest() override {
        asio::post(io_, [this] {
            resolver_.cancel();
            deadline_->cancel();
            beast::error_code ignored;
            stream_.socket().close(ignored);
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
    void connected(beast::error_code e) {
        if (e) return finish(failure("cannot connect", e));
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
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
        std::lock_guard<std::mutex> lock(mutex_);
        if (done_) return;
        answer_ = std::move(a);
        done_ = true;
    }

    HttpAddress to_;
    size_t maxBytes_;
    asio::io_context io_;
    beast::tcp_stream stream_;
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
    std::unique_ptr<HttpRequest> get(const std::string& url, int timeoutMs, size_t maxBytes) override {
        HttpAddress to;
        std::string why;
        if (!parseHttpUrl(url, to, why)) return failedHttpRequest(why);
        return std::make_unique<BeastRequest>(std::move(to), timeoutMs, maxBytes);
    }
};

} // namespace

std::unique_ptr<HttpClient> makeBeastHttp() {
    return std::make_unique<BeastHttp>();
}

} // namespace plat
