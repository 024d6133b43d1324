// The desktop's HTTP GET requests (Boost.Beast over Asio, a thread a request); also what the
// headless tests use.
#pragma once

#include "platform/http.h"
#include "platform/websocket.h"

#include <memory>

namespace plat {

std::unique_ptr<HttpClient> makeBeastHttp();

} // namespace plat
