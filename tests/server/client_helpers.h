// Small helpers of the server tests: hellos and inputs as bytes, waiting for a packet or a close.
#pragma once

#include "server/bot.h"
#include "server/clock.h"
#include "server/limits.h"
#include "server/ws_client.h"

#include "net/codec.h"

#include <string>
#include <vector>

inline int64_t testNowMs() {
    return srv::steadyNowNs() / srv::kNsPerMs;
}

inline std::vector<uint8_t> helloBytes(const std::string& name = "tester", uint8_t skin = 3,
                                       uint16_t protocol = net::kProtocol,
                                       uint32_t rules = srv::botRulesHash(),
                                       const net::Token& token = net::Token{}) {
    net::Hello h;
    h.protocol = protocol;
    h.rules = rules;
    h.name = name;
    h.skin = skin;
    h.token = token;
    net::Writer w;
    net::encode(w, h);
    return w.bytes;
}

inline std::vector<uint8_t> inputBytes(uint32_t seq, uint16_t heading, bool boost = false) {
    net::Input in;
    in.seq = seq;
    in.heading = heading;
    in.buttons = boost ? net::kButtonBoost : 0;
    net::Writer w;
    net::encode(w, in);
    return w.bytes;
}

// The next binary message decoded as a packet; false on a timeout, a close or a bad packet.
inline bool waitPacket(srv::WsClient& ws, net::ServerPacket& p, int timeoutMs,
                       uint16_t* closeCode = nullptr) {
    const int64_t until = testNowMs() + timeoutMs;
    srv::WsClient::Message m;
    while (ws.wait(m, int(std::max<int64_t>(0, until - testNowMs())))) {
        if (m.opcode == 8) {
            if (closeCode) *closeCode = m.closeCode;
            return false;
        }
        if (m.opcode == 2) return net::decodeServer(m.data.data(), m.data.size(), p) == net::Error::None;
    }
    return false;
}

// Reads until the server's close frame: its code, 0 when none came in time (or the socket just ended).
inline uint16_t waitClose(srv::WsClient& ws, int timeoutMs) {
    const int64_t until = testNowMs() + timeoutMs;
    srv::WsClient::Message m;
    while (ws.wait(m, int(std::max<int64_t>(0, until - testNowMs()))))
        if (m.opcode == 8) return m.closeCode;
    return 0;
}
