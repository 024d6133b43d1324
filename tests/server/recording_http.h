// A stand-in for the fleet's SDK sidecar in tests: an HTTP server on 127.0.0.1 at a free port
// that answers every request with `status` and {} (or the body set for its path with answer())
// and records it as "METHOD /path body".
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Listens on a free local port and serves each connection with one recorded request and one
// answer. The constructor starts accepting and runs the io_context on a thread of its own; every
// accepted socket becomes a Session that reads, records, replies and ends. The test's thread and
// that thread share the calls and bodies under the mutex, and the status as an atomic.
class RecordingHttp {
  public:
    RecordingHttp() : acceptor_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        // Must come before the thread starts: run() returns at once when there is no pending work.
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    ~RecordingHttp() {
        ioc_.stop();
        // The thread uses the members, so it has to end before they are destroyed.
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::atomic<int> status{200};
    // The target must match exactly, including any query string; a second call for it replaces the
    // body.
    void answer(const std::string& target, std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_[target] = std::move(body);
    }

  private:
    using tcp = boost::asio::ip::tcp;
    struct Session : std::enable_shared_from_this<Session> {
        Session(tcp::socket s, RecordingHttp& owner) : stream(std::move(s)), owner(owner) {}
        boost::beast::tcp_stream stream;
        RecordingHttp& owner;
        boost::beast::flat_buffer buffer;
        boost::beast::http::request<boost::beast::http::string_body> req;
        boost::beast::http::response<boost::beast::http::string_body> res;
        void start() {
            // The handlers hold this pointer, which keeps the stream, buffer and messages alive
            // until the last operation is done.
            auto self = shared_from_this();
            boost::beast::http::async_read(stream, buffer, req, [self](boost::beast::error_code ec, size_t) {
                if (ec) return;
                std::string body = "{}";
                {
                    std::lock_guard<std::mutex> lock(self->owner.mutex_);
                    // Recorded before the reply is sent, so a client that has its answer finds its
                    // call in calls(). An empty body leaves a space at the end.
                    self->owner.calls_.push_back(std::string(self->req.method_string()) + " " +
                                                 std::string(self->req.target()) + " " + self->req.body());
                    auto it = self->owner.bodies_.find(std::string(self->req.target()));
                    if (it != self->owner.bodies_.end()) body = it->second;
                }
                self->res.result(self->owner.status.load());
                self->res.version(11);
                self->res.set(boost::beast::http::field::content_type, "application/json");
                self->res.body() = body;
                self->res.keep_alive(false);
                // Sets the content length from the body, so it follows the body's assignment.
                self->res.prepare_payload();
                boost::beast::http::async_write(
                    self->stream, self->res, [self](boost::beast::error_code, size_t) {
                        boost::beast::error_code ignored;
                        self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                    });
            });
        }
    };
    void accept() {
        acceptor_.async_accept([this](boost::beast::error_code ec, tcp::socket s) {
            if (ec) return;
            std::make_shared<Session>(std::move(s), *this)->start();
            accept();
        });
    }
    // Declared before the acceptor, which is built from it and must be destroyed first.
    boost::asio::io_context ioc_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::map<std::string, std::string> bodies_;
};
