// The web's WebSocket connector: the browser's own socket, through emscripten/websocket.h.
#pragma once

#include "platform/websocket.h"

#include <memory>

namespace plat {

std::unique_ptr<WebSocketConnector> makeWebConnector();

} // namespace plat
