// The desktop's WebSocket connector (Boost.Beast over Asio, a thread per socket); also what the
// headless tests and benchmarks connect with.
#pragma once

#include "platform/websocket.h"

#include <memory>

namespace plat {

std::unique_ptr<WebSocketConnector> makeBeastConnector();

} // namespace plat
