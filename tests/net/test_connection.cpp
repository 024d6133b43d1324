// The client's connection on an in-memory socket whose server side the test plays: the join and
// its 3 s limit, refusals, a server of another version, the inputs' pace, the round trip, and
// coming back to the same snake after the link broke (or giving up after 15 s).
#include "net/codec.h"
#include "net/connection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One socket: what the client sent, and what the test queues for it to receive.
struct Line {
    bool refuse = false;    // the connection fails before it opens
    bool opened = false;    // the open event was handed over
    bool closed = false;    // closed by either side
    bool tellClose = false; // the close is still to be handed over
    std::vector<std::vector<uint8_t>> sent;
    std::deque<std::vector<uint8_t>> toClient;
    std::string url;
};

class FakeSocket final : public plat::WebSocket {
  public:
    explicit FakeSocket(std::shared_ptr<Line> l) : l_(std::move(l)) {}
    ~FakeSocket() override { l_->closed = true; }
    State state() const override {
        return l_->closed ? State::Closed : l_->opened ? State::Open : State::Connecting;
    }
    bool send(const uint8_t* d, size_t n) override {
        if (state() != State::Open) return false;
        l_->sent.emplace_back(d, d + n);
        return true;
    }
    size_t unsent() const override { return 0; }
    void poll(plat::WebSocketHandler& h) override {
        if (l_->closed && !l_->tellClose) return;
        if (l_->refuse && !l_->closed) {
            l_->closed = true;
            h.onClosed("refused");
            return;
        }
        if (!l_->opened && !l_->closed) {
            l_->opened = true;
            h.onOpen();
        }
        while (!l_->toClient.empty() && !l_->closed) {
            auto m = std::move(l_->toClient.front());
            l_->toClient.pop_front();
            h.onMessage(m.data(), m.size(), 0);
        }
        if (l_->tellClose) {
            l_->tellClose = false;
            h.onClosed("closed");
        }
    }
    void close() override { l_->closed = true; }

  private:
    std::shared_ptr<Line> l_;
};

struct FakeServer : plat::WebSocketConnector {
    std::vector<std::shared_ptr<Line>> lines;
    bool refuseNext = false;
    std::unique_ptr<plat::WebSocket> open(const std::string& url) override {
        auto l = std::make_shared<Line>();
        l->url = url;
        l->refuse = refuseNext;
        lines.push_back(l);
        return std::make_unique<FakeSocket>(l);
    }
    Line& last() { return *lines.back(); }
    // The client messages of the newest socket, decoded.
    std::vector<net::ClientMessage> received() {
        std::vector<net::ClientMessage> out;
        for (auto& m : last().sent) {
            net::ClientMessage c;
            EXPECT_EQ(net::decodeClient(m.data(), m.size(), c), net::Error::None);
            out.push_back(c);
        }
        return out;
    }
    template <class M> void say(const M& m) {
        net::Writer w;
        encode(w, m);
        last().toClient.push_back(w.bytes);
    }
    void cut() { // the network drops the connection
        last().closed = true;
        last().tellClose = true;
    }
};

struct Listener : net::ConnectionListener {
    int welcomes = 0, resumed = 0, packets = 0;
    uint32_t snake = 0;
    void welcomed(const net::Welcome& w, bool r) override {
        ++welcomes;
        resumed += r ? 1 : 0;
        snake = w.snake_id;
    }
    void packet(const net::ServerPacket&, double) override { ++packets; }
};

net::Welcome welcome(uint32_t snake, uint8_t tokenByte) {
    net::Welcome w;
    w.snake_id = snake;
    w.token.fill(tokenByte);
    w.name = "Ann";
    w.view_w = 1200;
    w.view_h = 700;
    return w;
}

net::Hello hello() {
    net::Hello h;
    h.name = "Ann";
    h.skin = 7;
    return h;
}

struct ConnectionTest : ::testing::Test {
    FakeServer server;
    Listener game;
    net::Connection c{server, game};
    double now = 0;
    bool ticking = false;              // the server sends a TICK every frame
    std::function<void()> serverFrame; // and does this before each frame
    void frames(double ms) {           // polls once a 60 Hz frame for `ms`
        for (double end = now + ms; now < end;) {
            now += 1000.0 / 60;
            if (serverFrame) serverFrame();
            if (ticking && !server.last().closed) server.say(net::Tick{});
            c.poll(now);
        }
    }
    void joinAndWelcome() {
        c.join("ws://127.0.0.1:1/play", hello(), now);
        frames(20);
        server.say(welcome(42, 9));
        frames(20);
        ASSERT_EQ(c.phase(), net::Connection::Phase::Playing);
        ticking = true;
    }
};

TEST_F(ConnectionTest, JoinSaysHelloAndPlaysOnWelcome) {
    c.join("ws://127.0.0.1:1/play", hello(), now);
    frames(50);
    ASSERT_EQ(server.lines.size(), 1u);
    EXPECT_EQ(server.last().url, "ws://127.0.0.1:1/play");
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, net::MsgType::Hello);
    EXPECT_EQ(got[0].hello.name, "Ann");
    EXPECT_EQ(got[0].hello.skin, 7);
    EXPECT_EQ(got[0].hello.token, net::Token{}) << "a first join reclaims nothing";
    EXPECT_EQ(c.phase(), net::Connection::Phase::Joining);
    // Anything before the WELCOME does not start the game.
    net::Top top;
    server.say(top);
    frames(20);
    EXPECT_EQ(game.welcomes, 0);
    server.say(welcome(42, 9));
    frames(20);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Playing);
    EXPECT_EQ(game.welcomes, 1);
    EXPECT_EQ(game.resumed, 0);
    EXPECT_EQ(game.snake, 42u);
    EXPECT_EQ(game.packets, 1);
}

TEST_F(ConnectionTest, NoWelcomeWithinThreeSecondsOrNoServerEndsTheJoin) {
    c.join("ws://127.0.0.1:1/play", hello(), now);
    frames(2950);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Joining);
    frames(100);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Ended);
    EXPECT_EQ(c.ending(), net::Ending::NoAnswer);
    EXPECT_TRUE(server.last().closed);
    EXPECT_EQ(server.lines.size(), 1u) << "a join tries once";

    // Refused at once: no game at once, not after 3 s.
    server.refuseNext = true;
    net::Connection c2(server, game);
    c2.join("ws://127.0.0.1:1/play", hello(), now);
    c2.poll(now + 16);
    EXPECT_EQ(c2.ending(), net::Ending::NoAnswer);
    EXPECT_EQ(game.welcomes, 0);
}

TEST_F(ConnectionTest, RefusalsAndOtherVersionsEndWithTheirReason) {
    struct Case {
        const char* what;
        std::function<void(FakeServer&)> answer;
        net::Ending ending;
    } cases[] = {
        {"reject version",
         [](FakeServer& s) {
             net::Reject r;
             r.reason = net::RejectReason::Version;
             r.protocol = 9;
             s.say(r);
         },
         net::Ending::Outdated},
        {"reject full",
         [](FakeServer& s) {
             net::Reject r;
             r.reason = net::RejectReason::Full;
             s.say(r);
         },
         net::Ending::Refused},
        {"a welcome of another protocol",
         [](FakeServer& s) {
             net::Welcome w = welcome(1, 1);
             w.protocol = net::kProtocol + 1;
             s.say(w);
         },
         net::Ending::Outdated},
        {"bytes of another protocol",
         [](FakeServer& s) {
             s.last().toClient.push_back({0x99, 1, 2, 3});
         },
         net::Ending::Outdated},
    };
    for (const Case& k : cases) {
        Listener l;
        net::Connection conn(server, l);
        conn.join("ws://h:1/play", hello(), now);
        conn.poll(now += 16);
        k.answer(server);
        conn.poll(now += 16);
        EXPECT_EQ(conn.phase(), net::Connection::Phase::Ended) << k.what;
        EXPECT_EQ(conn.ending(), k.ending) << k.what;
        EXPECT_EQ(l.welcomes, 0) << k.what;
    }
}

TEST_F(ConnectionTest, InputsGoOnChangeAtMostOnceATickWithAKeepAlive) {
    joinAndWelcome();
    server.last().sent.clear();
    // A finger that changes the heading every frame for a second.
    uint16_t h = 0;
    for (int f = 0; f < 60; ++f) {
        c.want(h += 100, 0);
        frames(1000.0 / 60);
    }
    int inputs = 0;
    uint32_t lastSeq = 0;
    for (auto& m : server.received()) {
        if (m.type != net::MsgType::Input) continue;
        ++inputs;
        EXPECT_EQ(m.input.seq, lastSeq + 1) << "sequence numbers rise by one";
        lastSeq = m.input.seq;
    }
    EXPECT_GE(inputs, 28);
    EXPECT_LE(inputs, 33) << "at most one a room tick (32.5 a second)";
    frames(40);
    EXPECT_EQ(c.inputs().back().heading, h) << "the last wish goes out";

    // A finger held still: one input a second keeps the link alive, and TIME asks go too.
    server.last().sent.clear();
    frames(3000);
    int keepAlives = 0, asks = 0;
    for (auto& m : server.received()) {
        keepAlives += m.type == net::MsgType::Input;
        asks += m.type == net::MsgType::TimeAsk;
    }
    EXPECT_GE(keepAlives, 2);
    EXPECT_LE(keepAlives, 4);
    EXPECT_GE(asks, 2);
    EXPECT_LE(asks, 4);
}

TEST_F(ConnectionTest, TheRoundTripComesFromTheTimeReplies) {
    joinAndWelcome();
    EXPECT_TRUE(std::isnan(c.roundTripMs()));
    // The server answers each TIME 100 ms after it was sent.
    std::vector<std::pair<double, uint32_t>> due;
    serverFrame = [&] {
        for (auto& m : server.received())
            if (m.type == net::MsgType::TimeAsk) due.push_back({now + 100, m.time.client_ms});
        server.last().sent.clear();
        for (size_t i = 0; i < due.size();) {
            if (due[i].first > now) {
                ++i;
                continue;
            }
            net::TimeReply r;
            r.client_ms = due[i].second;
            server.say(r);
            due.erase(due.begin() + long(i));
        }
    };
    frames(20000);
    // The ask leaves at a frame's poll and the answer is seen at a later one: 100 ms and up to
    // two frames.
    EXPECT_GE(c.lastRoundTripMs(), 100);
    EXPECT_LE(c.lastRoundTripMs(), 100 + 2000.0 / 60 + 1);
    EXPECT_GE(c.roundTripMs(), 100);
    EXPECT_LE(c.roundTripMs(), 100 + 2000.0 / 60 + 1);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Playing) << "TIME replies keep the link alive";
}

TEST_F(ConnectionTest, ABrokenLinkComesBackToTheSameSnake) {
    joinAndWelcome();
    ticking = false;
    // The network goes for 5 s: the socket closes, tries fail until the network is back.
    server.cut();
    server.refuseNext = true;
    frames(5000);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Resuming);
    const size_t triesWhileDown = server.lines.size() - 1;
    EXPECT_GE(triesWhileDown, 4u);
    EXPECT_LE(triesWhileDown, 7u) << "pauses that grow: 0, 250, 500, 1000, 2000 ms ...";
    server.refuseNext = false;
    frames(4500);
    ASSERT_EQ(server.last().sent.size(), 1u);
    auto got = server.received();
    EXPECT_EQ(got[0].hello.token, welcome(42, 9).token) << "the try names the snake to reclaim";
    server.say(welcome(42, 9));
    frames(20);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Playing);
    EXPECT_EQ(game.welcomes, 2);
    EXPECT_EQ(game.resumed, 1);
    EXPECT_EQ(c.resumes(), 1);
}

TEST_F(ConnectionTest, ASilentLinkIsTakenForBrokenAndLostAfterFifteenSeconds) {
    joinAndWelcome();
    ticking = false;
    // Nothing arrives (a phone that slept, a network that changed): no close, only silence.
    frames(net::Connection::kSilentMs + 100);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Resuming);
    EXPECT_GE(server.lines.size(), 2u);
    // Every try connects but no WELCOME comes: tries go on for 15 s, then the snake is lost.
    frames(14400);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Resuming);
    frames(800);
    EXPECT_EQ(c.phase(), net::Connection::Phase::Ended);
    EXPECT_EQ(c.ending(), net::Ending::Lost);
    EXPECT_GE(c.tries(), 4);
    for (auto& l : server.lines) EXPECT_TRUE(l->closed);

    // A server that no longer has the snake says so: gone at once.
    Listener l2;
    net::Connection c2(server, l2);
    c2.join("ws://h:1/play", hello(), now);
    c2.poll(now += 16);
    server.say(welcome(5, 5));
    c2.poll(now += 16);
    server.cut();
    c2.poll(now += 16);
    c2.poll(now += 16);
    ASSERT_EQ(c2.phase(), net::Connection::Phase::Resuming);
    net::Reject r;
    r.reason = net::RejectReason::Resume;
    server.say(r);
    c2.poll(now += 16);
    EXPECT_EQ(c2.ending(), net::Ending::Gone);
}

TEST_F(ConnectionTest, LeavingFromTheListenerIsSafe) {
    struct Leaver : net::ConnectionListener {
        net::Connection* c = nullptr;
        void welcomed(const net::Welcome&, bool) override { c->leave(); }
        void packet(const net::ServerPacket&, double) override {}
    } leaver;
    net::Connection conn(server, leaver);
    leaver.c = &conn;
    conn.join("ws://h:1/play", hello(), now);
    conn.poll(now += 16);
    server.say(welcome(1, 1));
    server.say(welcome(1, 1));
    conn.poll(now += 16);
    EXPECT_EQ(conn.ending(), net::Ending::Left);
    EXPECT_TRUE(server.last().closed);
}

} // namespace
