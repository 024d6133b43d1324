// The browser's fetch behind the game's HTTP requests. The page runs the request (an abort after
// the time limit, the body read piece by piece and given up past its byte limit) and keeps what
// came under the request's number; the game asks for it once a frame, as on the desktop.
#include "platform/web/web_http.h"

#include <emscripten/emscripten.h>

#include <vector>

namespace plat {

namespace {

// A request's number; its state in Module.qsHttp.req[n]: done, status, bytes, why, abort.
// clang-format off
EM_JS(int, qs_http_start, (const char* url, int timeoutMs, int maxBytes), {
    var all = Module.qsHttp || (Module.qsHttp = {next: 1, req: {}});
    var n = all.next++;
    var r = {done: false, status: 0, bytes: null, why: "", abort: null, timer: 0};
    all.req[n] = r;
    var finish = function(why) {
        // The first outcome wins. Aborting makes a pending fetch or read reject, and the catch at
        // the end then calls finish("no answer"); without this test that would replace "timed out"
        // or "the answer is too long".
        if (r.done) return;
        r.done = true;
        r.why = why;
        if (r.timer) clearTimeout(r.timer);
        if (why && r.abort) { try { r.abort.abort(); } catch (e) {} }
    };
    try {
        r.abort = typeof AbortController === "function" ? new AbortController() : null;
        // The limit covers the body as well as the headers, since the timer is cleared only when
        // the request finishes or is forgotten.
        r.timer = setTimeout(function() { finish("timed out"); }, timeoutMs);
        fetch(UTF8ToString(url), {method: "GET", mode: "cors", credentials: "omit", cache: "no-store",
                                  signal: r.abort ? r.abort.signal : undefined})
            .then(function(res) {
                // The time limit may have passed, or the request been forgotten, while the headers
                // were on their way.
                if (r.done) return;
                // An error status still counts as an answer: a 404 whose body arrives ends in
                // state 1 with status 404.
                r.status = res.status;
                var length = Number(res.headers.get("Content-Length"));
                // An early refusal only. A missing header becomes 0 and an unreadable one NaN,
                // neither of which is greater than maxBytes, so the counts of bytes received
                // decide in the end.
                if (length > maxBytes) return finish("the answer is too long");
                // Without a stream reader the body comes in one block, so its size can be checked
                // only once it has all arrived.
                if (!res.body || !res.body.getReader) {
                    return res.arrayBuffer().then(function(b) {
                        if (b.byteLength > maxBytes) return finish("the answer is too long");
                        r.bytes = new Uint8Array(b);
                        finish("");
                    });
                }
                var reader = res.body.getReader();
                var parts = [];
                var total = 0;
                var pump = function() {
                    return reader.read().then(function(step) {
                        // Returning without another read ends the chain once the request is over.
                        if (r.done) return;
                        if (step.done) {
                            // The pieces are joined only at the end, when the total length is
                            // known.
                            var out = new Uint8Array(total);
                            var at = 0;
                            for (var i = 0; i < parts.length; ++i) {
                                out.set(parts[i], at);
                                at += parts[i].length;
                            }
                            r.bytes = out;
                            return finish("");
                        }
                        total += step.value.length;
                        // Tested before the piece is kept, so parts never hold more than maxBytes.
                        // With a limit of 1000, pieces of 600 and 500 fail at 1100, while 600 and
                        // 400 pass.
                        if (total > maxBytes) return finish("the answer is too long");
                        parts.push(step.value);
                        return pump();
                    });
                };
                return pump();
            })
            .catch(function(e) { finish("no answer"); });
    } catch (e) {
        // A throw before the fetch got going still leaves a numbered request, so the caller learns
        // of it through qs_http_state like any other failure.
        finish("the browser refused the request");
    }
    return n;
});

// 0 while it runs; then 1 with an answer, 2 failed.
EM_JS(int, qs_http_state, (int n), {
    var r = Module.qsHttp && Module.qsHttp.req[n];
    if (!r) return 2;
    if (!r.done) return 0;
    return r.why ? 2 : 1;
});
EM_JS(int, qs_http_status, (int n), {
    var r = Module.qsHttp && Module.qsHttp.req[n];
    return r ? r.status : 0;
});
EM_JS(int, qs_http_length, (int n), {
    var r = Module.qsHttp && Module.qsHttp.req[n];
    return r && r.bytes ? r.bytes.length : 0;
});
// The caller makes room for qs_http_length(n) bytes first.
EM_JS(void, qs_http_copy, (int n, unsigned char* into), {
    var r = Module.qsHttp && Module.qsHttp.req[n];
    if (r && r.bytes) HEAPU8.set(r.bytes, into);
});
// At most size bytes are written, the closing zero included; a longer reason is cut.
EM_JS(void, qs_http_why, (int n, char* into, int size), {
    var r = Module.qsHttp && Module.qsHttp.req[n];
    stringToUTF8(r ? r.why : "gone", into, size);
});
// Forgets a request, and stops it when it still runs.
EM_JS(void, qs_http_forget, (int n), {
    var all = Module.qsHttp;
    var r = all && all.req[n];
    if (!r) return;
    if (!r.done) {
        // Set before the abort, because callbacks still pending hold r even after its entry is
        // deleted, and they stop when they see it done.
        r.done = true;
        if (r.timer) clearTimeout(r.timer);
        if (r.abort) { try { r.abort.abort(); } catch (e) {} }
    }
    delete all.req[n];
});
// clang-format on

class FetchRequest final : public HttpRequest {
  public:
    FetchRequest(const std::string& url, int timeoutMs, size_t maxBytes)
        : n_(qs_http_start(url.c_str(), timeoutMs, int(maxBytes))) {}
    // Dropping the object early stops a running fetch; after poll has told the outcome the entry
    // is already gone and this does nothing.
    ~FetchRequest() override { qs_http_forget(n_); }

    bool poll(HttpAnswerRead& out) override {
        // The outcome is handed over once: later calls return true and leave out untouched.
        if (told_) return true;
        const int state = qs_http_state(n_);
        if (state == 0) return false;
        told_ = true;
        out = HttpAnswerRead{};
        out.status = qs_http_status(n_);
        if (state == 1) {
            std::vector<unsigned char> bytes(size_t(qs_http_length(n_)));
            if (!bytes.empty()) qs_http_copy(n_, bytes.data());
            out.body.assign(bytes.begin(), bytes.end());
        } else {
            char why[96] = {};
            qs_http_why(n_, why, int(sizeof why));
            out.why = why[0] ? why : "failed";
        }
        // Status, body and reason live in the page's entry, so it goes only after they are copied;
        // this frees the page's copy of the body without waiting for the destructor.
        qs_http_forget(n_);
        return true;
    }

  private:
    int n_;
    bool told_ = false;
};

class FetchClient final : public HttpClient {
  public:
    std::unique_ptr<HttpRequest> get(const std::string& url, int timeoutMs, size_t maxBytes) override {
        // Searching back from position 0 can match only at the start, so this tests the prefix.
        // fetch itself would resolve a relative address against the page.
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
            return failedHttpRequest("not an http:// or https:// address");
        return std::make_unique<FetchRequest>(url, timeoutMs, maxBytes);
    }
};

} // namespace

std::unique_ptr<HttpClient> makeFetchHttp() {
    return std::make_unique<FetchClient>();
}

} // namespace plat
