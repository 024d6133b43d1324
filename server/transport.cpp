// The room server's sockets on Boost.Beast (see transport.h): the listener and its door, the
// HTTP session that answers GET and upgrades /play, and the WebSocket session.
//
// Every connection runs on a strand of its own; the rooms are elsewhere and only ever claim a
// write slot (Peer::claim) and post the write here. The sessions are templates over the stream,
// so a TLS listener runs the same code over an SSL stream.
#include "server/transport.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace srv {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Turns the limits' milliseconds into the nanoseconds of steadyNowNs, and back by division for the
// gate.
constexpr int64_t kMs = kNsPerMs;
constexpr int64_t kCloseGraceMs = 2000; // a close frame's answer and the end of the socket, at most

// A session the listener can end from any thread.
class Abortable {
  public:
    virtual ~Abortable() = default;
    // Does not wait: the session ends later, on its own strand.
    virtual void abortSoon() = 0;
};

// One per listener, shared by it and its sessions. The gate and the stats are references, so they
// must outlive the last session. The mutex guards live and nextId, nothing else. Listener::start
// fills the members by position, so a member added or moved here must be matched there.
struct Shared {
    Limits limits;
    TransportHooks hooks;
    AddressGate& gate;
    TransportStats& stats;
    std::mutex m; // the open WebSockets, by a number of their own
    // Weak, so that being listed does not keep a session alive; finish() takes the entry out.
    std::unordered_map<uint64_t, std::weak_ptr<Abortable>> live;
    // Starts at 1 because a session reads a liveId_ of 0 as "not listed".
    uint64_t nextId = 1;

    uint64_t add(std::weak_ptr<Abortable> a) {
        std::lock_guard<std::mutex> lock(m);
        live.emplace(nextId, std::move(a));
        return nextId++;
    }
    void remove(uint64_t id) {
        std::lock_guard<std::mutex> lock(m);
        live.erase(id);
    }
    std::shared_ptr<net::ssl::context> tls; // null: plain sockets
};

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Gives an empty string when the peer has already gone and the socket has no remote endpoint; the
// gate is then asked with that empty string.
std::string remoteAddress(const tcp::socket& s) {
    error_code ec;
    const tcp::endpoint ep = s.remote_endpoint(ec);
    return ec ? std::string() : ep.address().to_string();
}

// A connection the door turns away: a short HTTP answer without reading the request, then the
// end. The request is read and thrown away for a moment after the answer, so the client's
// unread bytes do not turn the close into a reset that loses the answer.
class Refusal : public std::enable_shared_from_this<Refusal> {
  public:
    Refusal(tcp::socket&& s, AddressGate::Refusal why) : stream_(std::move(s)) {
        const bool tooMany = why == AddressGate::Refusal::TooMany;
        const char* body = tooMany ? "too many connections from this address\n"
                                   : "connections from this address come too fast\n";
        // Kept in a member because async_write refers to the bytes until it completes.
        text_ = std::string("HTTP/1.1 429 Too Many Requests\r\nRetry-After: ") + (tooMany ? "30" : "10") +
                "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                std::to_string(std::char_traits<char>::length(body)) + "\r\n\r\n" + body;
    }
    void run() {
        // Set once for the answer and all the reads after it, and not renewed in drain(), so a
        // client that keeps sending is still cut off after about a second.
        stream_.expires_after(std::chrono::seconds(1));
        net::async_write(stream_, net::buffer(text_), [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->stream_.close();
            error_code ignored;
            // Closes the sending half alone: the client sees the end of the answer while its own
            // bytes can still be read.
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            self->drain();
        });
    }

  private:
    // Reads over the same scratch bytes until the client ends, an error comes or the deadline
    // passes. The pending handler owns the object, which goes away when no further read is
    // started.
    void drain() {
        stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](error_code ec, size_t) {
            if (ec) return self->stream_.close();
            self->drain();
        });
    }
    beast::tcp_stream stream_;
    std::string text_;
    char scratch_[512];
};

// The size of a server frame's header for a payload of n bytes (server frames are not masked).
size_t frameHeader(size_t n) {
    // The lengths at the edges: 125 bytes take a header of 2, 126 and 65535 take 4, and 65536
    // takes 10.
    return n < 126 ? 2 : n < 65536 ? 4 : 10;
}

// One WebSocket. Its state belongs to the stream's strand; send(), close() and abortSoon() may
// come from other threads because they post their work there. Reads follow one another from
// onRead, and a write needs the claimed slot. Pending operations and the watch hold the session
// alive, and finish() is the one place where it ends.
template <class Stream>
class WsSession final : public Peer,
                        public Abortable,
                        public std::enable_shared_from_this<WsSession<Stream>> {
  public:
    WsSession(Stream&& stream, std::shared_ptr<Shared> shared, std::shared_ptr<void> ticket,
              std::string address)
        : ws_(std::move(stream)), watch_(ws_.get_executor()), shared_(std::move(shared)),
          ticket_(std::move(ticket)) {
        address_ = std::move(address);
        // The bucket starts full, so a new client may send a whole burst at once.
        tokens_ = shared_->limits.messageBurst;
    }

    void start(http::request<http::empty_body> req) {
        const Limits& l = shared_->limits;
        websocket::stream_base::timeout t{};
        // Beast's own limit on the closing handshake is kept well past ours (onWatch): its
        // timeout firing while a read waits behind the close trips an assertion of Beast's.
        t.handshake_timeout = std::chrono::milliseconds(l.handshakeMs * 4);
        t.idle_timeout = websocket::stream_base::none(); // silence is judged by the watch below
        t.keep_alive_pings = false;
        ws_.set_option(t);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "quorlsnake-server"); }));
        // A longer message fails the read with message_too_big, which onRead counts.
        ws_.read_message_max(l.maxMessageBytes);
        // One message is one frame, which is what the header size added in onWrite relies on.
        ws_.auto_fragment(false);
        ws_.binary(true);
        ws_.async_accept(req, beast::bind_front_handler(&WsSession::onAccept, this->shared_from_this()));
    }

    // The caller has claimed the write slot and filled out_. From here the buffer belongs to the
    // write, until unclaim() gives the slot back.
    void send() override {
        net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->doWrite(); });
    }
    void close(uint16_t code) override {
        // Set before the post, so other threads can see that the peer is ending without waiting
        // for the strand.
        closing_.store(true, std::memory_order_release);
        net::post(ws_.get_executor(), [self = this->shared_from_this(), code] { self->doClose(code); });
    }
    void abortSoon() override {
        net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->abort(); });
    }

  private:
    void onAccept(error_code ec) {
        // The handshake failed before anything was counted or listed: counted_ is false and
        // liveId_ is 0, so finish() undoes neither and just closes the socket and gives up the
        // ticket.
        if (ec) return finish();
        ++shared_->stats.sockets;
        counted_ = true;
        liveId_ = shared_->add(std::weak_ptr<Abortable>(this->shared_from_this()));
        lastHeardNs_ = lastRefillNs_ = steadyNowNs();
        handler_ = shared_->hooks.open ? shared_->hooks.open(this->shared_from_this()) : nullptr;
        // Armed before the handler is checked, so that a refused client that never answers the
        // close is still ended by the grace time.
        armWatch();
        if (!handler_) {
            doClose(1013); // try again later
            return;
        }
        doRead();
    }

    void doRead() {
        ws_.async_read(in_, beast::bind_front_handler(&WsSession::onRead, this->shared_from_this()));
    }

    void onRead(error_code ec, size_t n) {
        // The client's own close arrives here too, as a read error, and ends the session like a
        // broken connection.
        if (ec) {
            if (ec == websocket::error::message_too_big) ++shared_->stats.closedTooBig;
            return finish();
        }
        const int64_t now = steadyNowNs();
        // Only whole messages count as a sign of life. Pings and pongs are handled inside Beast's
        // read and do not move this time.
        lastHeardNs_ = now;
        ++messagesIn;
        bytesIn += n;
        if (closeStarted_) return; // the close handshake reads from here on
        const Limits& l = shared_->limits;
        // The bucket gains messagesPerSecond tokens a second, up to messageBurst. With a rate of
        // 20 and a burst of 40, a gap of 100 ms adds 100000000 * 20 / 1e9 = 2 tokens, and a long
        // silence fills it to 40 and no further. Fractions are kept, so closely spaced messages
        // still earn their share.
        tokens_ = std::min(l.messageBurst, tokens_ + double(now - lastRefillNs_) * l.messagesPerSecond / 1e9);
        lastRefillNs_ = now;
        // Less than one whole token is left: this message is dropped before the handler sees it.
        if (tokens_ < 1) {
            ++shared_->stats.closedFlood;
            in_.consume(in_.size());
            return doClose(kCloseFlood);
        }
        tokens_ -= 1;
        if (!ws_.got_binary()) {
            in_.consume(in_.size());
            ++shared_->stats.closedOther;
            return doClose(kCloseUnsupported);
        }
        const auto data = in_.cdata();
        // The data points into in_, where a flat_buffer keeps the message in one piece. It is gone
        // after the consume below, so a handler must copy what it wants to keep.
        handler_->onMessage(static_cast<const uint8_t*>(data.data()), data.size());
        in_.consume(in_.size());
        if (closeStarted_) return; // the handler closed it
        doRead();
    }

    void doWrite() { // the slot was claimed by the caller
        // The message is dropped, but the slot must still be given back, or its claimant would
        // find it taken for good.
        if (closeStarted_ || finished_) return unclaim();
        writeInFlight_ = true;
        // The watch measures a stalled client from here.
        writeStartNs_ = steadyNowNs();
        ws_.async_write(net::buffer(out_),
                        beast::bind_front_handler(&WsSession::onWrite, this->shared_from_this()));
    }

    void onWrite(error_code ec, size_t n) {
        writeInFlight_ = false;
        if (!ec) {
            // n is the payload alone; the header is added to count what the frame takes, so 200
            // bytes count as 204.
            bytesOut += n + frameHeader(n);
            ++messagesOut;
        }
        // Released after a failure as well as a success. Another thread may claim and send at
        // once, but its doWrite is posted and runs after this handler; with a close under way it
        // finds closeStarted_ and drops the message.
        unclaim();
        if (ec) return finish();
        // 0 means that no close is waiting.
        if (pendingClose_) {
            const uint16_t code = pendingClose_;
            pendingClose_ = 0;
            sendClose(code);
        }
    }

    void doClose(uint16_t code) {
        closing_.store(true, std::memory_order_release);
        // The first close wins: a later one neither changes the code nor restarts the grace time.
        if (closeStarted_ || finished_) return;
        closeStarted_ = true;
        // Taken now even if the frame must wait for a write, so the grace time covers the rest of
        // that write as well as the client's answer.
        closeStartNs_ = steadyNowNs();
        if (code != kCloseSilent && code != kCloseFlood && code != 1013) ++shared_->stats.closedOther;
        if (writeInFlight_) { // the close frame goes after the message being written
            pendingClose_ = code;
            return;
        }
        sendClose(code);
    }

    void sendClose(uint16_t code) {
        // The outcome does not matter: answered or failed, the session is over.
        ws_.async_close(websocket::close_reason(code),
                        [self = this->shared_from_this()](error_code) { self->finish(); });
    }

    // Ends the socket at once: a client that reads nothing cannot be sent a close frame.
    void abort() {
        error_code ignored;
        // This makes the pending read and write fail. Their handlers still run afterwards: onWrite
        // gives the slot back, and their calls to finish() find it done.
        beast::get_lowest_layer(ws_).socket().close(ignored);
        finish();
    }

    void armWatch() {
        // Limits are judged at this step, so one may be overrun by about 250 ms before it is acted
        // on.
        watch_.expires_after(std::chrono::milliseconds(250));
        watch_.async_wait([self = this->shared_from_this()](error_code ec) {
            // A cancelled wait, from finish(), ends the chain and lets go of the session.
            if (!ec) self->onWatch();
        });
    }

    void onWatch() {
        // The timer may have fired just before finish() cancelled it, with this call already
        // queued.
        if (finished_) return;
        const Limits& l = shared_->limits;
        const int64_t now = steadyNowNs();
        // With a stallMs of 5000, a write begun at 10.0 s is cut at the first check after 15.0 s.
        // The socket is ended without a close frame, which would have to queue behind the stuck
        // write.
        if (writeInFlight_ && now - writeStartNs_ > l.stallMs * kMs) {
            ++shared_->stats.closedStalled;
            return abort();
        }
        if (closeStarted_ && now - closeStartNs_ > kCloseGraceMs * kMs)
            return abort(); // no answer to the close
        if (!closeStarted_ && now - lastHeardNs_ > l.silentMs * kMs) {
            ++shared_->stats.closedSilent;
            doClose(kCloseSilent);
        }
        // Armed again after a close has begun too, since the grace time is checked by this same
        // watch.
        armWatch();
    }

    void finish() {
        closing_.store(true, std::memory_order_release);
        // The read, the write, the close and the watch can each arrive here, in no fixed order;
        // the first does the work and the rest return.
        if (finished_) return;
        finished_ = true;
        error_code ignored;
        watch_.cancel();
        beast::get_lowest_layer(ws_).socket().close(ignored);
        // Undoes what onAccept did, and only if it got that far.
        if (counted_) --shared_->stats.sockets;
        if (liveId_) shared_->remove(liveId_);
        if (handler_) {
            auto h = std::move(handler_); // the handler may hold this peer: the cycle ends here
            h->onClosed();
        }
        // Given up now and not in the destructor: a room may hold the peer for longer, and the
        // address would keep its place taken.
        ticket_.reset();
    }

    websocket::stream<Stream> ws_;
    // Must stay declared after ws_: members are initialised in this order and the timer is built
    // from the stream's executor.
    net::steady_timer watch_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<void> ticket_; // the place at the address's door
    std::shared_ptr<PeerHandler> handler_;
    beast::flat_buffer in_;
    double tokens_ = 0;          // messages allowed now (the rate's bucket)
    int64_t lastRefillNs_ = 0;   // when the bucket was last filled
    int64_t lastHeardNs_ = 0;    // the last message read
    int64_t writeStartNs_ = 0;   // when the write in flight began
    int64_t closeStartNs_ = 0;   // when the close began
    bool writeInFlight_ = false; // async_write has not completed
    bool closeStarted_ = false;  // a close frame is sent or waits for the write
    uint16_t pendingClose_ = 0;  // the close code to send once the write completes
    bool finished_ = false;      // the socket has ended
    bool counted_ = false;       // counted in stats.sockets
    uint64_t liveId_ = 0;        // its entry among the open WebSockets
};

// One connection before any WebSocket. It goes round doRead, onRead and answer while the client
// keeps it alive, or hands its stream, ticket and address to a WsSession when /play is upgraded.
// The pending operation's handler holds the session, so it ends when none is started.
template <class Stream> class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
  public:
    HttpSession(Stream&& stream, std::shared_ptr<Shared> shared, std::shared_ptr<void> ticket,
                std::string address)
        : stream_(std::move(stream)), shared_(std::move(shared)), ticket_(std::move(ticket)),
          address_(std::move(address)) {}

    void run() {
        // The caller runs on another strand, or on none; the reading must start on the stream's
        // own.
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->doRead(); });
    }

  private:
    void doRead() {
        // A Beast parser takes one message, so each request gets a new one. buffer_ stays, as it
        // may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(uint32_t(shared_->limits.maxHttpHeaderBytes));
        // A request that announces a body fails in the parser and is answered as a bad request.
        parser_->body_limit(0);
        // Renewed for each request. It bounds the wait for the request, including idle time on a
        // kept connection, and stays in force while the answer is written.
        beast::get_lowest_layer(stream_).expires_after(
            std::chrono::milliseconds(shared_->limits.handshakeMs));
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::onRead, this->shared_from_this()));
    }

    void onRead(error_code ec, size_t) {
        if (ec == http::error::end_of_stream || ec == net::error::eof) return shutdown();
        if (ec) {
            // The time ran out or the operation was cancelled, so no answer is tried and badHttp
            // is not counted.
            if (ec == beast::error::timeout || ec == net::error::operation_aborted) return shutdown();
            ++shared_->stats.badHttp;
            return answer(http::status::bad_request, "text/plain", "bad request\n", false);
        }
        const auto& req = parser_->get();
        const std::string target(req.target());
        // "/play?a=1" splits at 5 into "/play" and "a=1". Without a '?' q is npos, and the substr
        // below takes the whole target.
        const size_t q = target.find('?');
        const std::string path = target.substr(0, q);
        const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
        if (websocket::is_upgrade(req)) {
            if (path != "/play")
                return answer(http::status::not_found, "text/plain", "no such socket\n", false);
            if (shared_->hooks.admit && !shared_->hooks.admit(query)) {
                ++shared_->stats.refusedUnadmitted;
                return answer(http::status::forbidden, "text/plain", "no valid assignment for this server\n",
                              false);
            }
            // The deadline set in doRead would otherwise carry over with the stream and cut the
            // WebSocket off.
            beast::get_lowest_layer(stream_).expires_never(); // the WebSocket keeps its own time
            // Leaves this session with a moved-out stream, so nothing may be read or answered on
            // it after this.
            auto ws = std::make_shared<WsSession<Stream>>(std::move(stream_), shared_, std::move(ticket_),
                                                          std::move(address_));
            ws->start(parser_->release());
            return;
        }
        const bool keep = req.keep_alive();
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return answer(http::status::method_not_allowed, "text/plain", "only GET\n", false);
        if (path == "/play")
            return answer(http::status::upgrade_required, "text/plain", "a WebSocket only\n", keep);
        ++shared_->stats.httpRequests;
        HttpAnswer a;
        // Runs on the socket's thread and strand: a slow hook holds up the thread that called it.
        if (shared_->hooks.get)
            a = shared_->hooks.get(path, query);
        else
            a = HttpAnswer{404, "text/plain", "not found\n"};
        answer(http::status(a.status), a.contentType, std::move(a.body), keep,
               req.method() == http::verb::head, a.anyOrigin);
    }

    void answer(http::status status, const std::string& type, std::string body, bool keep, bool head = false,
                bool anyOrigin = false) {
        // Shared with the completion handler because async_write refers to the response until it
        // is done. The 11 is HTTP/1.1.
        auto res = std::make_shared<http::response<http::string_body>>(status, 11);
        res->set(http::field::server, "quorlsnake-server");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        if (anyOrigin) res->set(http::field::access_control_allow_origin, "*");
        res->keep_alive(keep);
        res->body() = std::move(body);
        res->prepare_payload();
        // Cleared after prepare_payload has set Content-Length, so a HEAD answer gives the length
        // that a GET would have.
        if (head) res->body().clear();
        http::async_write(stream_, *res, [self = this->shared_from_this(), res, keep](error_code ec, size_t) {
            if (ec || !keep) return self->shutdown();
            // The next request is read once this answer is out, so answers go in the order of the
            // requests.
            self->doRead();
        });
    }

    // Ends the sending half. The socket closes, and the ticket is given up, when the last handler
    // lets go of the session.
    void shutdown() {
        error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<void> ticket_;
    std::string address_;
};

// Accepts on a strand of its own, one accept at a time. onAccept, the retry and the work of stop()
// run there, so stopped_ needs no lock.
class TcpListener final : public Listener, public std::enable_shared_from_this<TcpListener> {
  public:
    TcpListener(net::io_context& ioc, std::shared_ptr<Shared> shared)
        : ioc_(ioc), acceptor_(net::make_strand(ioc)), retry_(acceptor_.get_executor()),
          shared_(std::move(shared)) {}

    bool bind(const ListenOptions& o, std::string* error) {
        error_code ec;
        const auto addr = net::ip::make_address(o.address, ec);
        if (ec) return fail(error, "not an address: " + o.address);
        const tcp::endpoint ep(addr, o.port);
        acceptor_.open(ep.protocol(), ec);
        // Lets a restarted server bind its port while connections of the last run linger in
        // TIME_WAIT.
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(ep, ec);
        if (!ec) acceptor_.listen(1024, ec);
        if (ec)
            return fail(error,
                        "cannot listen on " + o.address + ":" + std::to_string(o.port) + ": " + ec.message());
        // Read back from the socket because port 0 lets the system choose one; port() then gives
        // the real number.
        const tcp::endpoint local = acceptor_.local_endpoint(ec);
        port_ = local.port();
        address_ = local.address().to_string();
        return true;
    }

    void accept() {
        // Each connection gets a new strand, so its handlers do not overlap though several threads
        // serve the context.
        acceptor_.async_accept(net::make_strand(ioc_),
                               beast::bind_front_handler(&TcpListener::onAccept, shared_from_this()));
    }

    uint16_t port() const override { return port_; }
    std::string address() const override { return address_; }
    // Ends the accepting alone; open sessions go on until they finish or abortAll() ends them. The
    // retry is cancelled too, or it could start another accept.
    void stop() override {
        net::post(acceptor_.get_executor(), [self = shared_from_this()] {
            error_code ignored;
            self->stopped_ = true;
            self->retry_.cancel();
            self->acceptor_.close(ignored);
        });
    }

    void abortAll() override {
        // Strong pointers are gathered under the lock and called after it, which keeps the lock
        // short. Sessions already being destroyed fail to lock and are passed over. Plain HTTP
        // sessions are not listed, so this does not reach them.
        std::vector<std::shared_ptr<Abortable>> all;
        {
            std::lock_guard<std::mutex> lock(shared_->m);
            for (auto& e : shared_->live)
                if (auto a = e.second.lock()) all.push_back(std::move(a));
        }
        for (auto& a : all) a->abortSoon();
    }

  private:
    static bool fail(std::string* error, std::string text) {
        if (error) *error = std::move(text);
        return false;
    }

    void onAccept(error_code ec, tcp::socket socket) {
        if (stopped_ || ec == net::error::operation_aborted) return;
        if (ec) { // out of descriptors, say: a pause, not a spin
            retry_.expires_after(std::chrono::milliseconds(50));
            retry_.async_wait([self = shared_from_this()](error_code e) {
                if (!e && !self->stopped_) self->accept();
            });
            return;
        }
        ++shared_->stats.accepted;
        error_code ignored;
        // Without it small frames could wait in the kernel for the acknowledgement of earlier
        // ones.
        socket.set_option(tcp::no_delay(true), ignored);
        // Bounds what the kernel takes for a client that does not read, so its writes stop
        // completing and the stall check can notice.
        socket.set_option(net::socket_base::send_buffer_size(int(shared_->limits.sendBufferBytes)), ignored);
        std::string address = remoteAddress(socket);
        AddressGate::Refusal why = AddressGate::Refusal::None;
        // The gate's clock is in milliseconds. No ticket means refusal, with the reason in `why`;
        // a ticket passes from session to session and holds the place until it is released.
        auto ticket = shared_->gate.admit(address, steadyNowNs() / kMs, &why);
        if (!ticket) {
            ++(why == AddressGate::Refusal::TooMany ? shared_->stats.refusedTooMany
                                                    : shared_->stats.refusedTooFast);
            std::make_shared<Refusal>(std::move(socket), why)->run();
        } else if (shared_->tls) {
            // The TLS handshake first, within the handshake's time; then the same sessions as
            // on a plain socket, over the TLS stream.
            auto tls = std::make_shared<TlsStream>(beast::tcp_stream(std::move(socket)), *shared_->tls);
            beast::get_lowest_layer(*tls).expires_after(
                std::chrono::milliseconds(shared_->limits.handshakeMs));
            // The handler owns the stream, the ticket and the address during the handshake, and is
            // mutable so that it can move them on. If the handshake fails, all three go with it.
            tls->async_handshake(net::ssl::stream_base::server,
                                 [tls, shared = shared_, ticket = std::move(ticket),
                                  address = std::move(address)](error_code ec) mutable {
                                     if (ec) {
                                         ++shared->stats.refusedTls;
                                         return; // the socket ends with the last owner of `tls`
                                     }
                                     std::make_shared<HttpSession<TlsStream>>(
                                         std::move(*tls), shared, std::move(ticket), std::move(address))
                                         ->run();
                                 });
        } else {
            std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), shared_,
                                                             std::move(ticket), std::move(address))
                ->run();
        }
        // Reached whether the client was let in or refused; without it the listener would stop
        // after one connection.
        accept();
    }

    net::io_context& ioc_;
    tcp::acceptor acceptor_;
    net::steady_timer retry_;
    std::shared_ptr<Shared> shared_;
    uint16_t port_ = 0;
    std::string address_;
    bool stopped_ = false;
};

} // namespace

std::shared_ptr<Listener> Listener::start(net::io_context& ioc, const ListenOptions& options,
                                          const Limits& limits, TransportHooks hooks, AddressGate& gate,
                                          TransportStats& stats, std::string* error) {
    // Filled in the order of Shared's members: an empty mutex and map, ids from 1, then the TLS
    // context, null for plain sockets.
    auto shared =
        std::shared_ptr<Shared>(new Shared{limits, std::move(hooks), gate, stats, {}, {}, 1, options.tls});
    auto l = std::make_shared<TcpListener>(ioc, std::move(shared));
    if (!l->bind(options, error)) return nullptr;
    // The pending accept now holds the listener too, so dropping the returned pointer does not end
    // it; stop() does.
    l->accept();
    return l;
}

} // namespace srv
