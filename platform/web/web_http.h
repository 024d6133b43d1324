// The browser's fetch behind the game's HTTP requests.
#pragma once

#include "platform/http.h"

#include <memory>

namespace plat {

std::unique_ptr<HttpClient> makeFetchHttp();

} // namespace plat
