// A small WebSocket client on plain POSIX sockets, for the load client and the server's tests:
// no Beast (it is slow to compile), non-blocking, many connections in one thread through poll,
// and able to do what a bad client does (stop reading, send garbage, oversized messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace srv {

// The authorities a wss client trusts (a PEM file; empty: the system's), for WsClient::useTls.
// Null with `error` said when the file cannot be read.
std::shared_ptr<SSL_CTX> wsClientTls(const std::string& caFile, std::string& error);

class WsClient {
  public:
    struct Message {
        uint8_t opcode = 0; // 1 text, 2 binary, 8 close
        std::vector<uint8_t> data;
        uint16_t closeCode = 0; // for a close: the code the server sent (1005 when it sent none)
    };

    WsClient() = default;
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;
    ~WsClient();

    // Connects to host:port and upgrades `path`, waiting at most timeoutMs. A receive buffer of
    // `rcvbuf` bytes when not 0 (a small one makes a client that stops reading stall its server
    // soon). False with error() set when the socket or the upgrade fails; an answer other than
    // 101 leaves its status in httpStatus().
    bool connect(const std::string& host, uint16_t port, const std::string& path = "/play",
                 int timeoutMs = 5000, int rcvbuf = 0);
    // wss: the connections from here on speak TLS, trusting `ctx`'s authorities and checking
    // that the server's certificate names the host connected to (a name or an address).
    void useTls(std::shared_ptr<SSL_CTX> ctx) { tls_ = std::move(ctx); }
    // Just the TCP connection, no upgrade (for the door's tests); with TLS, its handshake too.
    bool connectTcp(const std::string& host, uint16_t port, int timeoutMs = 5000, int rcvbuf = 0);

    // Queues a message and writes what the socket takes now; false once the socket has failed.
    bool sendBinary(const uint8_t* data, size_t size) { return sendFrame(2, data, size); }
    bool sendBinary(const std::vector<uint8_t>& v) { return sendFrame(2, v.data(), v.size()); }
    bool sendText(const std::string& s) {
        return sendFrame(1, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    bool sendClose(uint16_t code);
    bool sendRaw(const uint8_t* data, size_t size); // bytes as they are, after the upgrade
    bool flush(int timeoutMs);                      // waits until everything queued is written
    size_t queued() const { return out_.size() - outAt_; }

    // Reads what the socket has now and parses whole messages (answers pings). False when the
    // connection has ended (closed by either side, or failed).
    bool pump();
    // The next whole message, waiting at most timeoutMs; false on timeout or the end.
    bool wait(Message& m, int timeoutMs);
    // A message already parsed, without waiting.
    bool next(Message& m);

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0 && !ended_; }
    bool ended() const { return ended_; }
    int httpStatus() const { return httpStatus_; }
    const std::string& error() const { return error_; }
    const std::string& httpAnswer() const { return httpAnswer_; }
    uint64_t bytesIn() const { return bytesIn_; }
    void close();

  private:
    bool sendFrame(uint8_t opcode, const uint8_t* data, size_t size);
    bool writeSome();
    bool parse();
    bool fail(const std::string& e);
    bool handshake(const std::string& host, int64_t untilMs);
    // The socket's reads and writes, through TLS when it is on: > 0 bytes, 0 the end, -1 with
    // errno (EAGAIN when it would block).
    long ioRecv(void* buf, size_t n, bool peek);
    long ioSend(const void* buf, size_t n);

    int fd_ = -1;
    std::shared_ptr<SSL_CTX> tls_;
    SSL* ssl_ = nullptr;
    bool ended_ = false;
    std::string error_, httpAnswer_;
    int httpStatus_ = 0;
    std::vector<uint8_t> in_;
    size_t inAt_ = 0;
    std::vector<uint8_t> out_;
    size_t outAt_ = 0;
    std::vector<uint8_t> partial_; // a fragmented message so far
    uint8_t partialOp_ = 0;
    std::deque<Message> ready_;
    uint32_t maskState_ = 0x2545F491u;
    uint64_t bytesIn_ = 0;
};

} // namespace srv
