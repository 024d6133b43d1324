// The fleet SDK's HTTP calls and the lifecycle agent (see fleet.h).
#include "server/fleet.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace srv {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

uint16_t FleetSdk::portFromEnvironment() {
    const char* v = std::getenv("AGONES_SDK_HTTP_PORT");
    const long p = v ? std::strtol(v, nullptr, 10) : 0;
    return p > 0 && p < 65536 ? uint16_t(p) : uint16_t(9358);
}

bool FleetSdk::setCounter(const std::string& name, int64_t count) {
    if (name.empty() || name.size() > 63 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos) {
        error_ = "a counter's name is letters, digits and '-'";
        return false;
    }
    // int64 values are strings in the SDK's JSON.
    return call("PATCH", "/v1beta1/counters/" + name, "{\"count\":\"" + std::to_string(count) + "\"}");
}

// One request on a fresh connection, all of it within the timeout.
bool FleetSdk::call(const char* method, const std::string& target, const std::string& body) {
    boost::asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, host_ + ":" + std::to_string(port_));
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    beast::error_code failure;
    tcp::resolver resolver(ioc);
    stream.expires_after(std::chrono::milliseconds(timeoutMs_));
    resolver.async_resolve(host_, std::to_string(port_),
                           [&](beast::error_code ec, tcp::resolver::results_type r) {
                               if (ec) {
                                   failure = ec;
                                   return;
                               }
                               stream.async_connect(r, [&](beast::error_code ec, const tcp::endpoint&) {
                                   if (ec) {
                                       failure = ec;
                                       return;
                                   }
                                   http::async_write(stream, req, [&](beast::error_code ec, size_t) {
                                       if (ec) {
                                           failure = ec;
                                           return;
                                       }
                                       http::async_read(stream, buffer, res,
                                                        [&](beast::error_code ec, size_t) { failure = ec; });
                                   });
                               });
                           });
    ioc.run();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    if (failure) {
        error_ = std::string(method) + " " + target + ": " + failure.message();
        return false;
    }
    if (res.result_int() / 100 != 2) {
        error_ = std::string(method) + " " + target + ": HTTP " + std::to_string(res.result_int());
        return false;
    }
    return true;
}

FleetAgent::FleetAgent(FleetSdk sdk, std::function<FleetView()> view, int healthMs, int pollMs,
                       std::function<void(const std::string&)> log)
    : sdk_(std::move(sdk)), view_(std::move(view)), healthMs_(healthMs), pollMs_(pollMs),
      log_(std::move(log)) {
    if (!log_) log_ = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
    thread_ = std::thread([this] { run(); });
}

FleetAgent::~FleetAgent() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FleetAgent::run() {
    using clock = std::chrono::steady_clock;
    auto nextHealth = clock::now();
    int sentPlayers = -1, sentRooms = -1;
    bool failing = false;
    auto called = [&](bool ok) {
        if (ok) {
            if (failing) log_("fleet: the SDK answers again");
            failing = false;
        } else {
            ++failed_;
            if (!failing) log_("fleet: " + sdk_.lastError());
            failing = true;
        }
        return ok;
    };
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_for(lock, std::chrono::milliseconds(pollMs_), [&] { return stop_; })) return;
        }
        const FleetView v = view_();
        const State s = state_.load();
        if (s == State::shutdown) return;
        if (clock::now() >= nextHealth) {
            called(sdk_.health());
            nextHealth = clock::now() + std::chrono::milliseconds(healthMs_);
        }
        if (!v.listening) continue;
        // The counters first, so that an allocation's filter sees this server's real load.
        if (v.rooms != sentRooms && called(sdk_.setCounter("rooms", v.rooms))) sentRooms = v.rooms;
        if (v.players != sentPlayers && called(sdk_.setCounter("players", v.players)))
            sentPlayers = v.players;
        if (s == State::starting) {
            if (called(sdk_.ready())) state_ = State::ready;
        } else if (v.draining && v.players == 0) {
            if (called(sdk_.shutdown())) {
                state_ = State::shutdown;
                log_("fleet: drained; shutdown asked");
                return;
            }
        } else if (s == State::ready && v.players > 0) {
            if (called(sdk_.allocate())) state_ = State::allocated;
        } else if (s == State::allocated && v.players == 0 && !v.draining) {
            if (called(sdk_.ready())) state_ = State::ready;
        }
    }
}

} // namespace srv
