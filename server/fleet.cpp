// The fleet SDK's HTTP calls and the lifecycle agent (see fleet.h).
#include "server/fleet.h"

#include "net/json_reader.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace srv {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// Speaks HTTP to the fleet's SDK and runs a thread that reports this server to it. setCounter()
// and publicAddress() go through call(), which leaves the reason for a failure in error_.
// FleetAgent's thread wakes every pollMs_, reads the view, sends health, asks for the public
// address until it has one, and then sends counters and changes of state. The state goes from
// starting to ready, between ready and allocated as players come and go, and to shutdown once
// drained. mutex_ guards stop_ and address_, which other threads touch. The port falls back to
// 9358 when the variable is unset or out of range.
uint16_t FleetSdk::portFromEnvironment() {
    const char* v = std::getenv("AGONES_SDK_HTTP_PORT");
    const long p = v ? std::strtol(v, nullptr, 10) : 0;
    return p > 0 && p < 65536 ? uint16_t(p) : uint16_t(9358);
}

bool FleetSdk::setCounter(const std::string& name, int64_t count) {
    // The name becomes part of the request's path, so anything that could alter that path is
    // refused before a call is made.
    if (name.empty() || name.size() > 63 ||
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-") != std::string::npos) {
        error_ = "a counter's name is letters, digits and '-'";
        return false;
    }
    // int64 values are strings in the SDK's JSON.
    return call("PATCH", "/v1beta1/counters/" + name, "{\"count\":\"" + std::to_string(count) + "\"}");
}

namespace {

// A host name or an IP address as the SDK may give it: letters, digits, '.', '-' and, for IPv6,
// ':'; nothing that could change the URL it goes into.
bool plainHost(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    // isalnum() is only defined for values of unsigned char, so the cast matters for bytes above
    // 127 where char is signed.
    for (char c : h)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
    return h.front() != '-' && h.front() != '.';
}

// Reads a port given as a number or as text, so 7000 and "7000" both give 7000. A missing,
// unreadable or out-of-range value gives 0, which callers take as no port.
int64_t portOf(const net::JsonValue* v) {
    int64_t p = 0;
    if (!v) return 0;
    if (v->isString()) { // int32 values may come as text
        net::JsonValue n;
        if (!net::parseJson(v->text, n)) return 0;
        return n.wholeNumber(1, 65535, p) ? p : 0;
    }
    return v->wholeNumber(1, 65535, p) ? p : 0;
}

} // namespace

bool FleetSdk::publicAddress(const std::string& portName, std::string& hostPort) {
    // Cleared first, so every failure below leaves the caller with an empty text rather than an
    // old address.
    hostPort.clear();
    std::string answer;
    if (!call("GET", "/gameserver", "", &answer)) return false;
    net::JsonValue gs;
    if (!net::parseJson(answer, gs)) {
        error_ = "GET /gameserver: not JSON";
        return false;
    }
    const net::JsonValue* status = gs.get("status");
    // Each lookup passes on null when status is missing, so the one check below covers all the
    // gaps. It also makes sure ports has an item, which the fallback to front() relies on.
    const net::JsonValue* address = status ? status->get("address") : nullptr;
    const net::JsonValue* ports = status ? status->get("ports") : nullptr;
    if (!address || !address->isString() || address->text.empty() || !ports || !ports->isArray() ||
        ports->items.empty()) {
        error_ = "GET /gameserver: no address yet";
        return false;
    }
    if (!plainHost(address->text)) {
        error_ = "GET /gameserver: an address that is no host";
        return false;
    }
    int64_t port = 0;
    // Looks for the port with the wanted name; if several share it, the last one counts.
    for (const net::JsonValue& p : ports->items) {
        const net::JsonValue* name = p.get("name");
        if (name && name->isString() && name->text == portName) port = portOf(p.get("port"));
    }
    // No port of that name, or one without a usable number: the first in the list is taken
    // instead.
    if (port == 0) port = portOf(ports->items.front().get("port"));
    if (port == 0) {
        error_ = "GET /gameserver: no port";
        return false;
    }
    // An IPv6 address needs brackets, or its own colons could not be told from the one before the
    // port.
    const bool v6 = address->text.find(':') != std::string::npos;
    hostPort = (v6 ? "[" + address->text + "]" : address->text) + ":" + std::to_string(port);
    return true;
}

// One request on a fresh connection, all of it within the timeout; the answer's body bounded.
bool FleetSdk::call(const char* method, const std::string& target, const std::string& body,
                    std::string* answer) {
    // The io_context lives only for this call. The handlers capture locals by reference, which
    // holds because run() returns only after the last of them has finished.
    boost::asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, host_ + ":" + std::to_string(port_));
    if (!body.empty()) {
        req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    // Sets the Content-Length from the body, so it must come after the body is filled in.
    req.prepare_payload();
    http::response_parser<http::string_body> parser;
    // An answer with a body over 64 KiB fails the read and is reported like any other failure.
    parser.body_limit(64 * 1024);
    beast::flat_buffer buffer;
    beast::error_code failure;
    tcp::resolver resolver(ioc);
    // Set once and not renewed between steps, so connecting, writing and reading share one
    // deadline instead of getting one each.
    stream.expires_after(std::chrono::milliseconds(timeoutMs_));
    resolver.async_resolve(host_, std::to_string(port_),
                           [&](beast::error_code ec, tcp::resolver::results_type r) {
                               if (ec) {
                                   failure = ec;
                                   return;
                               }
                               // Each step starts the next from its own handler. An error notes
                               // itself and starts nothing more, so run() has no work left and
                               // returns.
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
                                       http::async_read(stream, buffer, parser,
                                                        [&](beast::error_code ec, size_t) { failure = ec; });
                                   });
                               });
                           });
    ioc.run();
    beast::error_code ignored;
    // The outcome is already known here, so an error while shutting down changes nothing.
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    if (failure) {
        error_ = std::string(method) + " " + target + ": " + failure.message();
        return false;
    }
    const auto& res = parser.get();
    // Integer division keeps the class of the status: 200 and 204 both give 2, while 404 gives 4
    // and fails.
    if (res.result_int() / 100 != 2) {
        error_ = std::string(method) + " " + target + ": HTTP " + std::to_string(res.result_int());
        return false;
    }
    if (answer) *answer = res.body();
    return true;
}

FleetAgent::FleetAgent(FleetSdk sdk, std::function<FleetView()> view, int healthMs, int pollMs,
                       std::function<void(const std::string&)> log, std::string portName)
    : sdk_(std::move(sdk)), view_(std::move(view)), healthMs_(healthMs), pollMs_(pollMs),
      log_(std::move(log)), portName_(std::move(portName)) {
    if (!log_) log_ = [](const std::string& l) { std::fprintf(stderr, "%s\n", l.c_str()); };
    // Started last, when every member is set and log_ has its default, because run() uses them at
    // once.
    thread_ = std::thread([this] { run(); });
}

FleetAgent::~FleetAgent() {
    {
        // stop_ changes under the mutex, so the thread cannot check it, miss the wake-up and then
        // sleep a full period.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // The thread uses this object's members, so it must end before they are destroyed. A request
    // under way is waited for.
    thread_.join();
}

std::string FleetAgent::publicAddress() const {
    // Returns a copy made under the lock, as run() may be writing it; empty until the SDK has
    // given an address.
    std::lock_guard<std::mutex> lock(mutex_);
    return address_;
}

void FleetAgent::run() {
    using clock = std::chrono::steady_clock;
    auto nextHealth = clock::now();
    auto nextAddress = clock::now(); // asked until the SDK says, once a health period
    // No real count is -1, so the first values are sent even when they are 0.
    int sentPlayers = -1, sentRooms = -1;
    bool failing = false;
    // Counts every failure but logs only the changes: the first failure of a row and the first
    // success after it. An SDK that stays away thus gives one line, not one each poll.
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
            // Serves as the pause between rounds and as the way out. The lock is released before
            // any request, so publicAddress() and the destructor do not wait for the network.
            if (wake_.wait_for(lock, std::chrono::milliseconds(pollMs_), [&] { return stop_; })) return;
        }
        const FleetView v = view_();
        const State s = state_.load();
        if (s == State::shutdown) return;
        // Comes before the listening check, so health is sent while the server is still starting
        // up.
        if (clock::now() >= nextHealth) {
            called(sdk_.health());
            // Counted from the end of the call, so a slow answer does not cause a burst of late
            // ones.
            nextHealth = clock::now() + std::chrono::milliseconds(healthMs_);
        }
        if (clock::now() >= nextAddress) {
            // The node's address and the port the fleet gave: what the room directory lists.
            std::string a;
            if (sdk_.publicAddress(portName_, a)) {
                log_("fleet: players reach this server at " + a);
                std::lock_guard<std::mutex> lock(mutex_);
                address_ = a;
                // The address is known, so this time never comes and it is not asked again.
                nextAddress = clock::time_point::max();
            } else {
                nextAddress = clock::now() + std::chrono::milliseconds(healthMs_);
            }
        }
        if (!v.listening) continue;
        // The counters first, so that an allocation's filter sees this server's real load.
        if (v.rooms != sentRooms && called(sdk_.setCounter("rooms", v.rooms))) sentRooms = v.rooms;
        if (v.players != sentPlayers && called(sdk_.setCounter("players", v.players)))
            sentPlayers = v.players;
        // At most one change of state a round, and the state moves only if the call worked, so a
        // failure is retried at the next poll. A draining server that is still starting first
        // reports ready.
        if (s == State::starting) {
            if (called(sdk_.ready())) state_ = State::ready;
        } else if (v.draining && v.players == 0) {
            // Reached only with no players left. After this the thread ends, and with it the
            // health calls.
            if (called(sdk_.shutdown())) {
                state_ = State::shutdown;
                log_("fleet: drained; shutdown asked");
                return;
            }
        } else if (s == State::ready && v.players > 0) {
            // Players have joined a ready server, so it marks itself allocated; the branch below
            // takes that back when the last one leaves, unless it is draining.
            if (called(sdk_.allocate())) state_ = State::allocated;
        } else if (s == State::allocated && v.players == 0 && !v.draining) {
            if (called(sdk_.ready())) state_ = State::ready;
        }
    }
}

} // namespace srv
