// The desktop's WebSocket connector (Boost.Beast over Asio, a thread per socket); also what the
// headless tests and benchmarks connect with. It speaks ws:// and wss:// (TLS through OpenSSL).
#pragma once

#include "platform/websocket.h"

#include <memory>
#include <string>

namespace plat {

struct BeastOptions {
    // The authorities a wss:// server's certificate must chain to: a PEM file of them, or ""
    // for the system's own. The certificate must also name the host the address gives.
    std::string caFile;
};

std::unique_ptr<WebSocketConnector> makeBeastConnector(const BeastOptions& options = {});

} // namespace plat
