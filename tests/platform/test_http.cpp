// The desktop's HTTP GET against a tiny server on loopback (port 0) that answers each request
// with the bytes a case gives, or never: every request ends, with its answer, its failure, past
// its byte limit or after its time limit, and one given up on ends at once. And https:// to the
// room server program speaking TLS with the tests' own authority: trusted through it only.
#include "platform/desktop/beast_http.h"
#include "tests/server/server_process.h"
#include "tests/server/services.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Answers every connection with `answer` (then closes it), or holds it open unanswered when
// `answer` is empty. Records the request lines.
class TinyServer {
  public:
    // Binds to port 0 so the system picks a free port, and reads the chosen one back with
    // getsockname. The socket already listens when the constructor returns, so a client may
    // connect before the thread reaches its first accept.
    explicit TinyServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the listening socket and every member that serve() uses are ready.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. stop_ ends the loop if the thread is between connections, and the
    // shutdown wakes it if it is blocked in accept. The descriptor is closed only after the join,
    // so the thread never calls accept on a number that has been given away. A request made to
    // this server should go first, since a recv on a connection that stays open and silent would
    // hold up the join.
    ~TinyServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }
    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port_) + target;
    }
    std::vector<std::string> requestLines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    // Serves one connection at a time, one request each. The request line is stored before the
    // answer goes out, so a client that has its answer can rely on requestLines() holding it.
    void serve() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string req;
            char buf[1024];
            // A request can arrive in several pieces, so it is gathered until the blank line that
            // ends its headers. A client that leaves early ends the loop too, and what came so far
            // is recorded, perhaps an empty line.
            while (req.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                req.append(buf, size_t(n));
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(req.substr(0, req.find("\r\n")));
            }
            if (answer_.empty()) {
                // Kept open on purpose: closing it would give the client an end of connection
                // instead of the silence that its time limit is tested against.
                held_.push_back(c); // never answered
                continue;
            }
            ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }
    }
    std::string answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<int> held_; // the server's thread only, until it has ended
};

// Only differences between two readings mean anything. The steady clock is used so that a change
// of the system's time cannot stretch or cut a measured wait.
double steadyNowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls as a game does, once a frame, for at most 5 s.
bool finish(plat::HttpRequest& r, plat::HttpAnswerRead& out) {
    // The bound turns a request that never ends into a failed assertion instead of a hung test. It
    // must stay above the time limits of the requests that are expected to end by themselves, 3000
    // ms in the first test.
    const double end = steadyNowMs() + 5000;
    while (steadyNowMs() < end) {
        if (r.poll(out)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Content-Length is counted from the body, so the two always agree: the 12 characters of
// {"today":[]} give "Content-Length: 12".
std::string answer(const std::string& status, const std::string& body, bool length = true) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\n" +
           (length ? "Content-Length: " + std::to_string(body.size()) + "\r\n" : "") +
           "Connection: close\r\n\r\n" + body;
}

TEST(HttpGet, AnswersFailuresAndLimits) {
    const std::string big(5000, 'x');
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk is hexadecimal 100, so 256 bytes, and twenty make 5120. No length is announced
    // and no single chunk passes the limit of 1000; the fourth brings the sum to 1024, so the
    // limit has to hold on the running total.
    for (int i = 0; i < 20; ++i) chunked += "100\r\n" + std::string(256, 'y') + "\r\n";
    chunked += "0\r\n\r\n";
    struct Case {
        const char* what;
        std::string serves;
        int status;
        std::string body, why;
    } cases[] = {
        {"an answer", answer("200 OK", "{\"today\":[]}"), 200, "{\"today\":[]}", ""},
        {"not found", answer("404 Not Found", "no"), 404, "no", ""},
        {"longer than the limit", answer("200 OK", big), 0, "", "the answer is too long"},
        {"longer than the limit, in chunks", chunked, 0, "", "the answer is too long"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", 0, "", "no answer: bad version"},
    };
    auto http = plat::makeBeastHttp();
    for (const Case& c : cases) {
        TinyServer server(c.serves);
        // At most 3000 ms and 1000 bytes. The escaped space in the target must reach the server as
        // it stands, which the request line below checks.
        auto r = http->get(server.url("/leaderboard?name=Zo%20e"), 3000, 1000);
        plat::HttpAnswerRead a;
        ASSERT_TRUE(finish(*r, a)) << c.what;
        EXPECT_EQ(a.status, c.status) << c.what;
        EXPECT_EQ(a.body, c.body) << c.what;
        EXPECT_EQ(a.why, c.why) << c.what;
        // A 404 is a complete answer with its status and body and no reason, yet ok() is false for
        // it; a failure has status 0, an empty body and a reason.
        EXPECT_EQ(a.ok(), c.status == 200 && c.why.empty()) << c.what;
        EXPECT_EQ(server.requestLines(), std::vector<std::string>{"GET /leaderboard?name=Zo%20e HTTP/1.1"})
            << c.what;
        plat::HttpAnswerRead again;
        // A marker no answer would carry: a later poll still returns true but must leave the
        // caller's object untouched.
        again.status = -7;
        EXPECT_TRUE(r->poll(again));
        EXPECT_EQ(again.status, -7) << "told once";
    }
}

TEST(HttpGet, EveryRequestEnds) {
    auto http = plat::makeBeastHttp();
    {
        TinyServer silent("");
        const double t0 = steadyNowMs();
        auto r = http->get(silent.url("/leaderboard"), 300, 1000);
        plat::HttpAnswerRead a;
        ASSERT_TRUE(finish(*r, a));
        EXPECT_EQ(a.why, "timed out");
        // Ten times the 300 ms limit, which leaves room for a busy machine and still shows that
        // the limit ended the request.
        EXPECT_LT(steadyNowMs() - t0, 3000) << "the limit holds";
    }
    {
        // Given up on before it ends: the request goes at once.
        TinyServer silent("");
        auto r = http->get(silent.url("/leaderboard"), 60000, 1000);
        // Gives the request time to connect and start waiting, so that the reset meets one in
        // progress. With a limit of 60 s, a destructor that waited for the end would run far past
        // the second allowed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double t0 = steadyNowMs();
        r.reset();
        EXPECT_LT(steadyNowMs() - t0, 1000);
    }
    int port = 0;
    {
        TinyServer gone("x");
        // The 17 characters cut off are the scheme, the loopback address and the colon, which
        // leaves the port's digits. When the block ends the server is gone, and a connection to
        // that port is refused.
        port = std::stoi(gone.url("").substr(17));
    }
    // Two addresses with nobody expected to answer, then three that cannot be used: another
    // scheme, a space in the host, and a port above 65535. Each still yields a request object,
    // which ends through poll() with a reason. The elements are all written as std::string because
    // a braced list in a range for needs a single type.
    for (const std::string url : {"http://127.0.0.1:" + std::to_string(port) + "/leaderboard",
                                  std::string("https://127.0.0.1:1/leaderboard"), std::string("ftp://x/"),
                                  std::string("http://a b:1/"), std::string("http://h:99999/")}) {
        auto r = http->get(url, 2000, 1000);
        plat::HttpAnswerRead a;
        ASSERT_TRUE(finish(*r, a)) << url;
        EXPECT_FALSE(a.ok()) << url;
        EXPECT_FALSE(a.why.empty()) << url;
    }
}

TEST(HttpGet, HttpsTrustsTheAuthorityGivenAndTheNameOnly) {
    const std::string dir = svc::tempDir("qs_http_tls");
    ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", dir + "/ca"}, 60000), 0);
    // A second authority from the same script, which did not sign the server's certificate:
    // trusting it must not be enough.
    ASSERT_EQ(svc::run({"bash", QS_SOURCE_DIR "/scripts/make_test_ca.sh", dir + "/other"}, 60000), 0);
    ServerProcess server;
    ASSERT_TRUE(server.start({"--tls-cert", dir + "/ca/server.pem", "--tls-key", dir + "/ca/server.key"}))
        << server.firstLine;
    const std::string at = ":" + std::to_string(server.port) + "/leaderboard";
    struct Case {
        const char* what;
        std::string ca, url;
        bool ok;
        const char* why; // a part of the reason
    } cases[] = {
        {"the authority, by address", dir + "/ca/ca.pem", "https://127.0.0.1" + at, true, ""},
        {"the authority, by name", dir + "/ca/ca.pem", "https://localhost" + at, true, ""},
        {"another authority", dir + "/other/ca.pem", "https://127.0.0.1" + at, false, "not trusted"},
        {"the system's authorities", "", "https://127.0.0.1" + at, false, "not trusted"},
        {"plain http to it", dir + "/ca/ca.pem", "http://127.0.0.1" + at, false, ""},
        {"authorities that cannot be read", dir + "/none.pem", "https://127.0.0.1" + at, false,
         "cannot be read"},
    };
    for (const Case& c : cases) {
        // The authority file is given when the client is made, so each case needs a client of its
        // own.
        auto http = plat::makeBeastHttp(c.ca);
        auto r = http->get(c.url, 5000, 64 * 1024);
        plat::HttpAnswerRead a;
        ASSERT_TRUE(finish(*r, a)) << c.what;
        EXPECT_EQ(a.ok(), c.ok) << c.what << ": " << a.why;
        // A field of the room server's own reply, which shows that the body came through the
        // encrypted connection and not just a good status.
        if (c.ok) EXPECT_NE(a.body.find("\"live\":"), std::string::npos) << c.what;
        // Only a part of the reason is compared, so the rest of its wording may change.
        EXPECT_NE(a.why.find(c.why), std::string::npos) << c.what << ": " << a.why;
    }
    std::error_code ec;
    // With an error code given, a failed cleanup does not throw and so does not fail the test.
    std::filesystem::remove_all(dir, ec);
}

} // namespace
