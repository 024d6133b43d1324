// What a bad client gets: each misdeed has a limit and a clear answer (a REJECT reason or a close
// code), and none of them holds up the room for the others.
#include "client_helpers.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

// One bad client: what it does after connecting, and the answer it must get.
struct Case {
    const char* what;
    std::function<void(srv::WsClient&)> act;
    int reject;        // the REJECT reason it must get, or 0
    uint16_t close;    // the close code it must get, or 0
    int64_t notBefore; // ms after connecting before which it must not come
};

std::vector<uint8_t> bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n, 0x5a);
    v[0] = first;
    return v;
}

// Says hello and waits for the WELCOME (skipping nothing else: it is the first packet).
bool join(srv::WsClient& ws, const std::string& name = "tester") {
    ws.sendBinary(helloBytes(name));
    net::ServerPacket p;
    return waitPacket(ws, p, 5000) && p.has_welcome;
}

} // namespace

TEST(BadClients, EachGetsItsAnswer) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    const Case cases[] = {
        {"a message past the size limit", [](srv::WsClient& ws) { ws.sendBinary(bytes(600, 0x01)); }, 0,
         srv::kCloseTooBig, 0},
        {"a text message", [](srv::WsClient& ws) { ws.sendText("hello?"); }, 0, srv::kCloseUnsupported, 0},
        {"garbage before a hello", [](srv::WsClient& ws) { ws.sendBinary(bytes(40, 0x7f)); }, 4, 0, 0},
        {"an input before a hello", [](srv::WsClient& ws) { ws.sendBinary(inputBytes(1, 100)); }, 4, 0, 0},
        {"a name with a control character",
         [](srv::WsClient& ws) { ws.sendBinary(helloBytes("bad\x07name")); }, 4, 0, 0},
        {"a name of broken UTF-8", [](srv::WsClient& ws) { ws.sendBinary(helloBytes("caf\xc3(")); }, 4, 0, 0},
        {"a name of 30 characters",
         [](srv::WsClient& ws) { ws.sendBinary(helloBytes(std::string(30, 'n'))); }, 4, 0, 0},
        {"a second hello",
         [](srv::WsClient& ws) {
             if (join(ws)) ws.sendBinary(helloBytes("again"));
         },
         0, srv::kCloseSecondHello, 0},
        {"garbage after its welcome",
         [](srv::WsClient& ws) {
             if (join(ws)) ws.sendBinary(bytes(20, 0x02));
         },
         0, srv::kCloseBadMessage, 0},
        {"a flood of inputs",
         [](srv::WsClient& ws) {
             if (!join(ws)) return;
             for (uint32_t i = 1; i <= 400; ++i) ws.sendBinary(inputBytes(i, uint16_t(i * 97)));
         },
         0, srv::kCloseFlood, 0},
        {"silence after its welcome", [](srv::WsClient& ws) { join(ws); }, 0, srv::kCloseSilent, 4500},
        {"no hello at all", [](srv::WsClient&) {}, 0, srv::kCloseSilent, 4500},
    };
    const size_t n = std::size(cases);
    std::vector<std::unique_ptr<srv::WsClient>> clients;
    std::vector<int64_t> started;
    for (const Case& c : cases) {
        clients.push_back(std::make_unique<srv::WsClient>());
        ASSERT_TRUE(clients.back()->connect("127.0.0.1", server.port))
            << c.what << ": " << clients.back()->error();
        started.push_back(testNowMs());
        c.act(*clients.back());
    }
    // Every client is read until its answer comes; they wait side by side.
    std::vector<bool> done(n, false);
    std::vector<int> rejectOf(n, 0);
    std::vector<uint16_t> closeOf(n, 0);
    std::vector<int64_t> at(n, 0);
    const int64_t until = testNowMs() + 12000;
    while (testNowMs() < until && std::count(done.begin(), done.end(), true) < ptrdiff_t(n)) {
        for (size_t i = 0; i < n; ++i) {
            if (done[i]) continue;
            srv::WsClient& ws = *clients[i];
            srv::WsClient::Message m;
            while (!done[i] && ws.wait(m, 1)) {
                net::ServerPacket p;
                if (m.opcode == 2 && net::decodeServer(m.data.data(), m.data.size(), p) == net::Error::None &&
                    p.has_reject)
                    rejectOf[i] = int(p.reject.reason);
                if (m.opcode == 8) {
                    closeOf[i] = m.closeCode;
                    at[i] = testNowMs() - started[i];
                    done[i] = true;
                }
            }
            if (!done[i] && ws.ended()) done[i] = true;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(done[i]) << "no answer in time";
        if (c.reject) {
            EXPECT_EQ(rejectOf[i], c.reject);
            EXPECT_EQ(closeOf[i], srv::kCloseNormal) << "a REJECT is followed by the close";
        } else {
            EXPECT_EQ(rejectOf[i], 0);
            EXPECT_EQ(closeOf[i], c.close);
        }
        EXPECT_GE(at[i], c.notBefore);
    }
    std::string health;
    server.get("/health", &health);
    EXPECT_EQ(jsonNumber(health, "closed_flood"), 1) << health;
    EXPECT_EQ(jsonNumber(health, "closed_too_big"), 1) << health;
    EXPECT_EQ(jsonNumber(health, "closed_silent"), 2) << health;
}

TEST(BadClients, ASkinOutOfRangeIsClampedAndANameKeptAsSent) {
    ServerProcess server;
    ASSERT_TRUE(server.start());
    srv::WsClient ws;
    ASSERT_TRUE(ws.connect("127.0.0.1", server.port));
    ws.sendBinary(helloBytes("Zoë the 🐍", 250));
    net::ServerPacket p;
    ASSERT_TRUE(waitPacket(ws, p, 5000));
    ASSERT_TRUE(p.has_welcome);
    EXPECT_LE(p.welcome.skin, 42) << "skins past the table are brought into it";
    EXPECT_EQ(p.welcome.name, "Zoë the 🐍") << "a good name, multi-byte characters and all, is kept";
}

TEST(BadClients, AConnectionStormFromOneAddressIsRefusedAtTheDoor) {
    ServerProcess server;
    ASSERT_TRUE(server.start({"--max-per-address", "8", "--new-per-address", "4"})); // burst 20
    // Held open: the ninth is turned away with 429 before any request is read.
    std::vector<std::unique_ptr<srv::WsClient>> open;
    int upgraded = 0, refused = 0;
    for (int i = 0; i < 12; ++i) {
        open.push_back(std::make_unique<srv::WsClient>());
        if (open.back()->connect("127.0.0.1", server.port))
            ++upgraded;
        else if (open.back()->httpStatus() == 429)
            ++refused;
    }
    EXPECT_EQ(upgraded, 8);
    EXPECT_EQ(refused, 4);
    open.clear();
    usleep(300000); // the server sees them end
    // Opened and closed as fast as it can: past the burst they come too fast.
    int fastRefused = 0;
    for (int i = 0; i < 30; ++i) {
        srv::WsClient ws;
        if (!ws.connect("127.0.0.1", server.port) && ws.httpStatus() == 429) ++fastRefused;
    }
    EXPECT_GT(fastRefused, 0);
    usleep(1000000); // the address's bucket fills again
    std::string health;
    ASSERT_EQ(server.get("/health", &health), 200) << "the endpoints answer through the storm";
    EXPECT_GE(jsonNumber(health, "refused_too_many"), 4) << health;
    EXPECT_GE(jsonNumber(health, "refused_too_fast"), 1) << health;
}
