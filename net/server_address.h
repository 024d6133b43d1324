// Where a player's game server is, as a player or a page writes it: "HOST:PORT" (a name, an IPv4
// address or a bracketed IPv6 one) or a whole "ws://" or "wss://" address. The game talks to
// a server's WebSocket at /play.
#pragma once

#include <string>

namespace net {

// The WebSocket address to connect to; "" (with the reason in `why`) when `written` is none of
// the forms above. Surrounding spaces are dropped; an address with no path gets "/play".
std::string serverUrl(const std::string& written, std::string* why = nullptr);

} // namespace net
