/*
 * Turns typed text into a WebSocket address: it trims, completes a bare HOST:PORT, lets the
 * platform's parser judge the result, then adds a missing path.
 */
#include "net/server_address.h"

#include "platform/websocket.h"

namespace net {

std::string serverUrl(const std::string& written, std::string* why) {
    const size_t a = written.find_first_not_of(" \t\r\n");
    const size_t b = written.find_last_not_of(" \t\r\n");
    if (a == std::string::npos) {
        if (why) *why = "no server given";
        return "";
    }
    std::string s = written.substr(a, b - a + 1);
    const bool whole = s.rfind("ws://", 0) == 0 || s.rfind("wss://", 0) == 0;
    if (!whole) {
        // HOST:PORT needs its port: a bare name is more likely a typing slip than port 80.
        const size_t colon = s.rfind(':');
        const size_t bracket = s.rfind(']');
        // In "[::1]" the last colon lies before the bracket, so there is no port; "[::1]:80"
        // passes.
        if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket) ||
            s.find('/') != std::string::npos) {
            if (why) *why = "a server is HOST:PORT or a ws:// address, not '" + s + "'";
            return "";
        }
        s = "ws://" + s + "/play";
    }
    plat::WebSocketAddress to;
    std::string bad;
    if (!plat::parseWebSocketUrl(s, to, &bad)) {
        if (why) *why = "not a server address (" + bad + "): '" + written + "'";
        return "";
    }
    if (whole && to.path == "/" && s.back() != '/') s += "/play";
    return s;
}

} // namespace net
