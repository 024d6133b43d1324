// The desktop's HTTP GET requests (Boost.Beast over Asio, a thread a request); also what the
// headless tests use. http:// and https:// (TLS through OpenSSL).
#pragma once

#include "platform/http.h"
#include "platform/websocket.h"

#include <memory>
#include <string>

namespace plat {

// `caFile`: the authorities an https:// server's certificate must chain to, a PEM file of them,
// or "" for the system's own. The certificate must also name the host the address gives.
std::unique_ptr<HttpClient> makeBeastHttp(const std::string& caFile = std::string());

} // namespace plat
