// The desktop's WebSocket client against a small echo server on loopback (port 0), and the
// address parser both backends use. The server sends back every binary message it gets; "close"
// makes it close the connection with a closing handshake, "drop" makes it drop the socket.
#include "platform/desktop/beast_websocket.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Serves one connection at a time on its own thread, with blocking calls; a second client waits in
// the listen queue until the first is gone. The destructor joins that thread, so a client socket
// must be destroyed before the server. The tests ensure this by declaring the server first.
class EchoServer {
  public:
    // The acceptor is bound and listening once constructed, so a client may connect before the
    // thread first calls accept. The thread starts in the body, after all members exist, including
    // those declared below it.
    EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        // A blocked accept wakes for a connection only: stop, then knock once.
        stopping_ = true;
        asio::io_context io;
        tcp::socket knock(io);
        beast::error_code ignored;
        // The result does not matter: the connection exists only to make accept return, after
        // which serve() sees stopping_ and leaves.
        knock.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/play"; }
    std::string lastPath() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastPath_;
    }

  private:
    void serve() {
        for (;;) {
            tcp::socket s(io_);
            beast::error_code e;
            acceptor_.accept(s, e);
            // Checked after accept, so the destructor's knock is not taken for a client and read
            // from.
            if (e || stopping_) return;
            beast::websocket::stream<tcp::socket> ws(std::move(s));
            beast::http::request<beast::http::empty_body> req;
            beast::flat_buffer head;
            // The upgrade request is read by hand so that its target can be kept; ws.accept(req)
            // then completes the handshake from it. The path is stored before the reply goes out,
            // so a client that has seen onOpen finds it in lastPath().
            beast::http::read(ws.next_layer(), head, req, e);
            if (e) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lastPath_ = std::string(req.target());
            }
            ws.accept(req, e);
            // A failed handshake skips the loop, and the server goes on to the next connection.
            while (!e) {
                // A new buffer for each message, because read appends to what the buffer already
                // holds.
                beast::flat_buffer b;
                ws.read(b, e);
                // A client that closes or vanishes ends up here as an error, which frees the
                // server for the next one.
                if (e) break;
                const std::string text = beast::buffers_to_string(b.data());
                if (text == "close") {
                    ws.close(beast::websocket::close_code::normal, e);
                    break;
                }
                if (text == "drop") break; // the socket goes with `ws`
                // A stream sends text frames unless told otherwise, and the echoes are to be
                // binary.
                ws.binary(true);
                ws.write(b.data(), e);
            }
        }
    }
    // Declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string lastPath_; // under mutex_
};

// Counts the calls instead of setting flags, so that an opening or a close reported twice fails a
// test. Messages are copied in the order they come, to be compared after the polls.
struct Recorder : plat::WebSocketHandler {
    int opened = 0, closed = 0;
    std::string why;
    std::vector<std::vector<uint8_t>> messages;
    void onOpen() override { ++opened; }
    void onMessage(const uint8_t* d, size_t n, double) override { messages.emplace_back(d, d + n); }
    void onClosed(const std::string& w) override {
        ++closed;
        why = w;
    }
};

// Polls until `done` or 5 s, as a game polls once a frame.
template <class F> void pollUntil(plat::WebSocket& s, Recorder& r, F done) {
    // Returns nothing when the time runs out; the caller's next check on the recorder fails
    // instead.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) {
        s.poll(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One poll more after the condition holds, so an event that should not follow, such as a
    // second close, still gets a chance to be recorded.
    s.poll(r);
}

bool sendText(plat::WebSocket& s, const std::string& t) {
    return s.send(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

TEST(WebSocket, WholeMessagesComeBackInOrderAndCloseIsSaidOnce) {
    EchoServer server;
    auto connector = plat::makeBeastConnector();
    auto s = connector->open(server.url());
    Recorder r;
    // No poll has run yet, so the recorder cannot have heard of an opening. send() must refuse and
    // say so, and the message must not turn up later among the echoes.
    EXPECT_FALSE(sendText(*s, "too early")) << "nothing is queued before the socket is open";
    pollUntil(*s, r, [&] { return r.opened == 1; });
    ASSERT_EQ(r.opened, 1) << r.why;
    EXPECT_EQ(s->state(), plat::WebSocket::State::Open);
    EXPECT_EQ(server.lastPath(), "/play");

    // Sizes around the frame headers' boundaries and one far past a TCP segment.
    std::vector<std::vector<uint8_t>> sent;
    // A length up to 125 fits the header's first length field, 126 to 65535 takes two more bytes,
    // and from 65536 on it takes eight. The empty message must come back as a message too, not be
    // dropped.
    for (size_t n :
         {size_t(0), size_t(1), size_t(125), size_t(126), size_t(65535), size_t(65536), size_t(300000)}) {
        std::vector<uint8_t> m(n);
        // The pattern depends on the size and steps by 7, so messages swapped, cut or shifted by a
        // few bytes differ. For size 126 it starts 126, 133, 140.
        for (size_t i = 0; i < n; ++i) m[i] = uint8_t(i * 7 + n);
        ASSERT_TRUE(s->send(m.data(), m.size()));
        sent.push_back(m);
    }
    // All seven are sent before the first poll here, so the socket has to queue them and keep
    // their order.
    pollUntil(*s, r, [&] { return r.messages.size() == sent.size(); });
    ASSERT_EQ(r.messages.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(r.messages[i], sent[i]) << "message " << i;
    // Every echo has arrived, so every byte must have left the client's queue.
    EXPECT_EQ(s->unsent(), 0u);

    s->close();
    // The close is reported through poll() like any other event, so the test goes on polling after
    // asking for it.
    pollUntil(*s, r, [&] { return r.closed > 0; });
    EXPECT_EQ(r.closed, 1);
    EXPECT_EQ(s->state(), plat::WebSocket::State::Closed);
    EXPECT_FALSE(sendText(*s, "after the end"));
    s->poll(r);
    EXPECT_EQ(r.closed, 1) << "the close is said once";
}

TEST(WebSocket, TheServerClosingOrDroppingIsSaid) {
    EchoServer server;
    auto connector = plat::makeBeastConnector();
    // Both ways must look the same to the handler: one onClosed and the state Closed, with or
    // without a closing handshake. The second round also needs the server to have returned to
    // accept after the first.
    for (const char* how : {"close", "drop"}) {
        auto s = connector->open(server.url());
        Recorder r;
        pollUntil(*s, r, [&] { return r.opened == 1; });
        ASSERT_TRUE(sendText(*s, how));
        pollUntil(*s, r, [&] { return r.closed > 0; });
        EXPECT_EQ(r.closed, 1) << how;
        EXPECT_EQ(s->state(), plat::WebSocket::State::Closed) << how;
    }
}

TEST(WebSocket, NobodyListeningClosesWithoutOpening) {
    // A port that was free a moment ago: bound, then closed.
    unsigned short port = 0;
    {
        asio::io_context io;
        tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        // The acceptor closes at the end of the block, so the connection below should be refused.
        port = a.local_endpoint().port();
    }
    auto connector = plat::makeBeastConnector();
    auto s = connector->open("ws://127.0.0.1:" + std::to_string(port) + "/play");
    Recorder r;
    pollUntil(*s, r, [&] { return r.closed > 0; });
    // A connection that fails reports its close with a reason, and never an opening before it.
    EXPECT_EQ(r.opened, 0);
    EXPECT_EQ(r.closed, 1);
    EXPECT_FALSE(r.why.empty());
}

TEST(WebSocket, DestroyingAnOpenSocketDoesNotWait) {
    EchoServer server;
    auto connector = plat::makeBeastConnector();
    auto s = connector->open(server.url());
    Recorder r;
    pollUntil(*s, r, [&] { return r.opened == 1; });
    // One mebibyte, 1 << 20 bytes, so that the socket is likely destroyed with data still on its
    // way.
    std::vector<uint8_t> big(1 << 20);
    s->send(big.data(), big.size());
    s.reset(); // must return without the server's answer
    auto again = connector->open(server.url());
    // The recorder is shared, so its count goes from 1 to 2. As the server handles one client at a
    // time, this opening also shows that it noticed the first socket going.
    pollUntil(*again, r, [&] { return r.opened == 2; });
    EXPECT_EQ(r.opened, 2) << "the server still serves the next connection";
}

// What the parser must fill in or strip: port 80 for ws and 443 for wss when none is given, "/"
// for a missing path, and no brackets around an IPv6 host. The query stays part of the path.
// Refused are other schemes, an empty host, user names, an unclosed bracket, spaces or control
// characters, and ports that are empty, not all digits or outside 1 to 65535.
TEST(WebSocketAddress, Parsing) {
    struct Case {
        const char* url;
        bool ok;
        bool secure;
        const char *host, *port, *path;
    } cases[] = {
        {"ws://127.0.0.1:8080/play", true, false, "127.0.0.1", "8080", "/play"},
        {"ws://example.test/play?x=1", true, false, "example.test", "80", "/play?x=1"},
        {"wss://game.test", true, true, "game.test", "443", "/"},
        {"ws://[::1]:9000/play", true, false, "::1", "9000", "/play"},
        {"http://127.0.0.1/play", false, false, "", "", ""},
        {"ws://", false, false, "", "", ""},
        {"ws://:80/", false, false, "", "", ""},
        {"ws://host:0/", false, false, "", "", ""},
        {"ws://host:65536/", false, false, "", "", ""},
        {"ws://host:12a/", false, false, "", "", ""},
        {"ws://host:/", false, false, "", "", ""},
        {"ws://user@host/", false, false, "", "", ""},
        {"ws://[::1/", false, false, "", "", ""},
        {"ws://ho st/", false, false, "", "", ""},
        {"ws://host/pa th", false, false, "", "", ""},
        {"ws://host/\n", false, false, "", "", ""},
    };
    for (const Case& c : cases) {
        plat::WebSocketAddress a;
        std::string why;
        EXPECT_EQ(plat::parseWebSocketUrl(c.url, a, &why), c.ok) << c.url;
        if (!c.ok) {
            EXPECT_FALSE(why.empty()) << c.url;
            // The fields are compared only for accepted addresses; a refusal has to give just a
            // reason.
            continue;
        }
        EXPECT_EQ(a.secure, c.secure) << c.url;
        EXPECT_EQ(a.host, c.host) << c.url;
        EXPECT_EQ(a.port, c.port) << c.url;
        EXPECT_EQ(a.path, c.path) << c.url;
    }
    // A bad address still gives a socket, one that closes at the first poll.
    auto s = plat::makeBeastConnector()->open("ftp://nowhere");
    Recorder r;
    // A single poll must be enough, since there is no connection to wait for.
    s->poll(r);
    EXPECT_EQ(r.closed, 1);
    EXPECT_EQ(r.opened, 0);
}

} // namespace
