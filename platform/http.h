// HTTP GET requests to a game server, for what it serves besides its WebSocket (the stored score
// boards). Nothing blocks the game's thread: a request runs on its own (a thread of the desktop's
// backend, platform/desktop/beast_http.cpp; the browser's fetch on the web,
// platform/web/web_http.cpp) and the game asks once a frame whether it has finished. Every
// request ends: with the answer, or failed after its time limit, or past its size limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

struct HttpAnswerRead {
    int status = 0;   // the HTTP status; 0 when the request failed before one came
    std::string body; // at most the request's byte limit
    std::string why;  // a short reason when it failed ("timed out", "too long", ...)
    bool ok() const { return status == 200 && why.empty(); }
};

class HttpRequest {
  public:
    virtual ~HttpRequest() = default; // an unfinished request is abandoned
    // True once the request has finished, with what came in `out` (once; later calls say true
    // and leave `out` alone).
    virtual bool poll(HttpAnswerRead& out) = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Starts a GET of an "http://host:port/path?query" address ("https://" on the web); never
    // null (a bad address gives a request that fails at the first poll). `timeoutMs` bounds the
    // whole request, `maxBytes` the body.
    virtual std::unique_ptr<HttpRequest> get(const std::string& url, int timeoutMs, size_t maxBytes) = 0;
};

// A request that has already failed, for a backend that cannot make one.
std::unique_ptr<HttpRequest> failedHttpRequest(const std::string& why);

} // namespace plat
