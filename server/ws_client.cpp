// A small WebSocket client on plain POSIX sockets (see ws_client.h).
#include "server/ws_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace srv {

namespace {

// Deadlines are built on the steady clock, so a change of the system's time neither shortens nor
// stretches a wait.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Three bytes go into 24 bits and come out as four 6-bit letters; a short last group counts its
// absent bytes as zero and prints '=' for them. The single byte 0x4D gives v = 0x4D0000, indexes
// 19 and 16, so "TQ==". The 16-byte upgrade key becomes 24 characters ending in "==".
std::string base64(const uint8_t* p, size_t n) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t v =
            uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        s += k[v >> 18 & 63];
        s += k[v >> 12 & 63];
        s += i + 1 < n ? k[v >> 6 & 63] : '=';
        s += i + 2 < n ? k[v & 63] : '=';
    }
    return s;
}

} // namespace

// The returned pointer carries SSL_CTX_free as its deleter, so one context can be shared by many
// clients and goes away with its last holder. Each failure says why in `error` and returns null.
std::shared_ptr<SSL_CTX> wsClientTls(const std::string& caFile, std::string& error) {
    std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx) {
        error = "no TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    const int ok = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx.get())
                                  : SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr);
    if (ok != 1) {
        char buf[256];
        ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
        error = "TLS authorities " + caFile + ": " + buf;
        return nullptr;
    }
    // An OpenSSL client does not verify its server by default. With SSL_VERIFY_PEER a bad chain,
    // or a mismatch with the host that handshake() sets for the session, makes SSL_connect fail.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    return ctx;
}

WsClient::~WsClient() {
    close();
}

// Can be called again at no cost, since both handles are reset. SSL_free leaves the descriptor
// open (SSL_set_fd does not hand over its ownership), so it is closed separately. Parsed messages
// in ready_ are kept, and next() still returns them after the end.
void WsClient::close() {
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ended_ = true;
}

// Keeps the first error, as later ones tend to be consequences of it, and returns false so that
// callers can write `return fail(...)`. The socket is gone afterwards: nothing may use fd_ or ssl_
// after this.
bool WsClient::fail(const std::string& e) {
    if (error_.empty()) error_ = e;
    close();
    return false;
}

bool WsClient::connectTcp(const std::string& host, uint16_t port, int timeoutMs, int rcvbuf) {
    // The order matters: close() sets ended_, so the flag is cleared after it, and error_ must be
    // emptied because fail() will not overwrite an older text.
    close();
    ended_ = false;
    error_.clear();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return fail("not an IPv4 address: " + host);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
    // Set before connect(), because TCP agrees on its window scaling while the connection is being
    // opened.
    if (rcvbuf > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        return fail(std::string("connect: ") + std::strerror(errno));
    // A non-blocking connect reports its end by making the socket writable, on failure as well as
    // on success; SO_ERROR then tells which of the two it was.
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return fail("connect: timed out");
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(std::string("connect: ") + std::strerror(err));
    if (tls_) return handshake(host, nowMs() + timeoutMs);
    return true;
}

// Drives SSL_connect over the non-blocking socket: each time it wants to read or write, poll waits
// for just that, within what is left until untilMs.
bool WsClient::handshake(const std::string& host, int64_t untilMs) {
    ssl_ = SSL_new(tls_.get());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return fail("TLS: no session");
    in6_addr a6;
    in_addr a4;
    const bool isAddress =
        inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    // An address is matched against the certificate's IP entries and a name against its DNS names.
    // Only a name is sent as SNI, which does not allow address literals.
    if (isAddress) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set1_host(ssl_, host.c_str());
    }
    for (;;) {
        const int r = SSL_connect(ssl_);
        if (r == 1) return true;
        const int e = SSL_get_error(ssl_, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            // Read while the session still exists, since fail() frees it. It adds the
            // certificate's own reason to OpenSSL's more general error text.
            const long v = SSL_get_verify_result(ssl_);
            char buf[256] = "the handshake failed";
            if (const unsigned long q = ERR_get_error()) ERR_error_string_n(q, buf, sizeof buf);
            ERR_clear_error();
            return fail(std::string("TLS: ") + buf +
                        (v != X509_V_OK ? std::string(" (") + X509_verify_cert_error_string(v) + ")" : ""));
        }
        const int64_t left = untilMs - nowMs();
        pollfd p{fd_, short(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) != 1) return fail("TLS: no handshake in time");
    }
}

// Gives TLS reads the manners of recv(), so callers need only one set of checks. Wanting to read
// or write becomes EAGAIN, other failures ECONNRESET, and both a TLS close and a bare end of the
// stream return 0. SSL_get_error consults OpenSSL's error queue, so the queue is cleared only
// after it; a leftover entry would confuse the next call.
long WsClient::ioRecv(void* buf, size_t n, bool peek) {
    if (!ssl_) return long(::recv(fd_, buf, n, peek ? MSG_PEEK : 0));
    const int r = peek ? SSL_peek(ssl_, buf, int(n)) : SSL_read(ssl_, buf, int(n));
    if (r > 0) return r;
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    ERR_clear_error();
    errno = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? EAGAIN : ECONNRESET;
    return e == SSL_ERROR_SYSCALL && r == 0 ? 0 : -1;
}

long WsClient::ioSend(const void* buf, size_t n) {
    if (!ssl_) return long(::send(fd_, buf, n, MSG_NOSIGNAL));
    const int r = SSL_write(ssl_, buf, int(n));
    if (r > 0) return r;
    const int e = SSL_get_error(ssl_, r);
    ERR_clear_error();
    errno = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? EAGAIN : EPIPE;
    return -1;
}

bool WsClient::connect(const std::string& host, uint16_t port, const std::string& path, int timeoutMs,
                       int rcvbuf) {
    const int64_t until = nowMs() + timeoutMs;
    httpStatus_ = 0;
    httpAnswer_.clear();
    if (!connectTcp(host, port, timeoutMs, rcvbuf)) return false;
    // One generator per thread, seeded once, so clients on different threads share no generator
    // state.
    static thread_local std::mt19937 rng{std::random_device{}()};
    uint8_t key[16];
    for (uint8_t& b : key) b = uint8_t(rng());
    // The mask generator in sendFrame() is a xorshift, which would stay at zero for ever if it
    // started there; the low bit rules that out.
    maskState_ = rng() | 1;
    const std::string req =
        "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + base64(key, 16) +
        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    out_.assign(req.begin(), req.end());
    outAt_ = 0;
    if (!flush(int(until - nowMs()))) return fail("upgrade: the request could not be sent");
    // The answer's head, byte by byte up to its blank line; what follows belongs to the frames.
    std::string head;
    // Each round peeks first and then consumes only the bytes up to the blank line, so frames sent
    // right behind the answer stay in the socket for pump().
    while (head.size() < 16384) {
        char buf[1024];
        const ssize_t n = ioRecv(buf, sizeof buf, true);
        if (n == 0) return fail("upgrade: the server closed the connection");
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return fail(std::string("upgrade: ") + std::strerror(errno));
            const int64_t left = until - nowMs();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) != 1) return fail("upgrade: no answer in time");
            continue;
        }
        // The search covers the old head too, because the blank line may be split between reads.
        // If head ends in "\r\n\r" and the next byte is "\n", end is head.size() - 3 and take is
        // 1.
        const std::string got = head + std::string(buf, size_t(n));
        const size_t end = got.find("\r\n\r\n");
        const size_t take = end == std::string::npos ? size_t(n) : end + 4 - head.size();
        if (ioRecv(buf, take, false) != ssize_t(take)) return fail("upgrade: read failed");
        head.append(buf, take);
        if (end != std::string::npos) break;
    }
    httpAnswer_ = head;
    if (head.compare(0, 9, "HTTP/1.1 ") == 0) httpStatus_ = std::atoi(head.c_str() + 9);
    if (httpStatus_ != 101) return fail("upgrade: answered " + head.substr(0, head.find("\r\n")));
    return true;
}

// Every frame goes out whole, with its final bit set, and masked, as the protocol demands of
// clients. It is appended to out_ even when the socket is full, so true means that the connection
// still stands, not that the frame was written; queued() tells what is left.
bool WsClient::sendFrame(uint8_t opcode, const uint8_t* data, size_t size) {
    if (fd_ < 0 || ended_) return false;
    out_.push_back(uint8_t(0x80 | opcode));
    // The shortest length form is chosen, in network byte order. A size of 300 is written as 0xFE
    // (mask bit and 126), 0x01, 0x2C.
    if (size < 126) {
        out_.push_back(uint8_t(0x80 | size));
    } else if (size < 65536) {
        out_.push_back(0x80 | 126);
        out_.push_back(uint8_t(size >> 8));
        out_.push_back(uint8_t(size));
    } else {
        out_.push_back(0x80 | 127);
        for (int i = 7; i >= 0; --i) out_.push_back(uint8_t(uint64_t(size) >> (8 * i)));
    }
    maskState_ ^= maskState_ << 13;
    maskState_ ^= maskState_ >> 17;
    maskState_ ^= maskState_ << 5;
    uint8_t mask[4];
    std::memcpy(mask, &maskState_, 4);
    out_.insert(out_.end(), mask, mask + 4);
    for (size_t i = 0; i < size; ++i) out_.push_back(uint8_t(data[i] ^ mask[i & 3]));
    return writeSome();
}

bool WsClient::sendClose(uint16_t code) {
    const uint8_t p[2] = {uint8_t(code >> 8), uint8_t(code)};
    return sendFrame(8, p, 2);
}

bool WsClient::sendRaw(const uint8_t* data, size_t size) {
    if (fd_ < 0 || ended_) return false;
    out_.insert(out_.end(), data, data + size);
    return writeSome();
}

// Writes from outAt_ until out_ is empty or the socket would block; a full socket is no error and
// leaves the rest for the next send, flush() or pump().
bool WsClient::writeSome() {
    while (outAt_ < out_.size()) {
        const ssize_t n = ioSend(out_.data() + outAt_, out_.size() - outAt_);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return fail(std::string("send: ") + std::strerror(errno));
        }
        outAt_ += size_t(n);
    }
    if (outAt_ == out_.size()) {
        out_.clear();
        outAt_ = 0;
    } else if (outAt_ > 65536) {
        out_.erase(out_.begin(), out_.begin() + ptrdiff_t(outAt_));
        outAt_ = 0;
    }
    return true;
}

// False means either a timeout, with the socket still open and the rest still queued, or a lost
// connection; open() tells them apart.
bool WsClient::flush(int timeoutMs) {
    const int64_t until = nowMs() + timeoutMs;
    while (fd_ >= 0 && queued() > 0) {
        if (!writeSome()) return false;
        if (queued() == 0) break;
        const int64_t left = until - nowMs();
        pollfd p{fd_, POLLOUT, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) < 0) return false;
    }
    return fd_ >= 0 && queued() == 0;
}

// Sends what is waiting, reads what has arrived, then parses it. Even when it returns false,
// messages parsed before the end may be waiting, so drain next() before giving up on the client.
bool WsClient::pump() {
    if (fd_ < 0) return false;
    if (queued() > 0 && !writeSome()) return false;
    for (;;) {
        uint8_t buf[16384];
        const ssize_t n = ioRecv(buf, sizeof buf, false);
        if (n == 0) {
            // Whole frames that came in just before the end are still turned into messages.
            parse();
            close();
            return false;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            parse();
            return fail(std::string("recv: ") + std::strerror(errno));
        }
        bytesIn_ += uint64_t(n);
        in_.insert(in_.end(), buf, buf + n);
        // On a plain socket a short read means it is drained, which saves a further call. TLS may
        // hold decrypted bytes that poll cannot see, so stopping early there could leave a message
        // lying until more data comes.
        if (!ssl_ && size_t(n) < sizeof buf) break; // TLS reads on until it would block
    }
    return parse();
}

// Takes whole frames from in_ starting at inAt_. If a header or payload is incomplete, inAt_ stays
// at the frame's start and the frame is read afresh once more bytes are in.
bool WsClient::parse() {
    for (;;) {
        const size_t avail = in_.size() - inAt_;
        const uint8_t* p = in_.data() + inAt_;
        if (avail < 2) break;
        const bool fin = p[0] & 0x80;
        const uint8_t op = p[0] & 0x0f;
        const bool masked = p[1] & 0x80;
        uint64_t len = p[1] & 0x7f;
        size_t at = 2;
        if (len == 126) {
            if (avail < 4) break;
            len = uint64_t(p[2]) << 8 | p[3];
            at = 4;
        } else if (len == 127) {
            if (avail < 10) break;
            len = 0;
            for (int i = 0; i < 8; ++i) len = len << 8 | p[2 + i];
            at = 10;
        }
        // Checked before the payload is waited for, so a huge announced length (over 64 MiB)
        // cannot make in_ grow towards it, and at + len below cannot overflow.
        if (len > (64u << 20)) return fail("a frame of " + std::to_string(len) + " bytes");
        uint8_t mask[4] = {};
        if (masked) {
            if (avail < at + 4) break;
            std::memcpy(mask, p + at, 4);
            at += 4;
        }
        if (avail < at + len) break;
        std::vector<uint8_t> payload(p + at, p + at + len);
        if (masked)
            for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i & 3];
        // The payload is already a copy, so the frame counts as consumed before it is handled.
        inAt_ += at + size_t(len);
        if (op == 9) { // ping: pong with the same data
            sendFrame(10, payload.data(), payload.size());
        } else if (op == 10) {
            // pong: nothing to do
        } else if (op == 8) {
            Message m;
            m.opcode = 8;
            // The code is two bytes, high one first: 0x03 0xF5 is 1013. 1005 stands for "no code
            // given" and must not be sent in a frame, so the reply uses 1000 in its place.
            m.closeCode = payload.size() >= 2 ? uint16_t(payload[0] << 8 | payload[1]) : 1005;
            m.data = std::move(payload);
            ready_.push_back(std::move(m));
            if (!ended_) sendClose(ready_.back().closeCode == 1005 ? 1000 : ready_.back().closeCode);
            // The closing handshake is done: the socket ends here (what was parsed stays readable).
            close();
            break;
        } else if (op == 0) {
            // Continuation frames carry opcode 0, so the message takes its type from partialOp_,
            // kept from the first fragment. Pings between fragments leave partial_ untouched.
            partial_.insert(partial_.end(), payload.begin(), payload.end());
            if (fin) {
                Message m;
                m.opcode = partialOp_;
                m.data = std::move(partial_);
                partial_.clear();
                ready_.push_back(std::move(m));
            }
        } else if (!fin) {
            partialOp_ = op;
            partial_ = std::move(payload);
        } else {
            Message m;
            m.opcode = op;
            m.data = std::move(payload);
            ready_.push_back(std::move(m));
        }
    }
    if (inAt_ == in_.size()) {
        in_.clear();
        inAt_ = 0;
    } else if (inAt_ > 65536) {
        in_.erase(in_.begin(), in_.begin() + ptrdiff_t(inAt_));
        inAt_ = 0;
    }
    return !ended_;
}

bool WsClient::next(Message& m) {
    if (ready_.empty()) return false;
    m = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

// Looks in ready_ before checking the socket, so messages parsed before the end are still handed
// out. A timeout of 0 still pumps once.
bool WsClient::wait(Message& m, int timeoutMs) {
    const int64_t until = nowMs() + timeoutMs;
    for (;;) {
        if (next(m)) return true;
        if (fd_ < 0) return false;
        pump();
        if (next(m)) return true;
        if (fd_ < 0) return false;
        const int64_t left = until - nowMs();
        if (left <= 0) return false;
        // POLLOUT is asked for only with bytes queued; an idle socket is nearly always writable,
        // and poll would return at once and spin.
        pollfd p{fd_, short(POLLIN | (queued() ? POLLOUT : 0)), 0};
        ::poll(&p, 1, int(left));
    }
}

} // namespace srv
