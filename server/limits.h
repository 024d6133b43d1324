// The room server's limits: what one client, one address and one room may take. Every figure
// a bad client can run into is here, with the answer it gets (docs in README "Online play").
#pragma once

#include <cstddef>
#include <cstdint>

namespace srv {

// Close codes the server sends on a WebSocket (RFC 6455 codes, and 4000-4999 for the game's own).
enum CloseCode : uint16_t {
    kCloseNormal = 1000,      // the game is over for this connection
    kCloseGoingAway = 1001,   // the server is shutting down
    kCloseUnsupported = 1003, // a text message: the protocol is binary
    kClosePolicy = 1008,      // a message where none may come (after a REJECT)
    kCloseTooBig = 1009,      // a message past kMaxMessageBytes (sent by the WebSocket layer)
    kCloseSilent = 4000,      // nothing heard for kSilentMs
    kCloseFlood = 4001,       // more messages than the rate allows
    kCloseSecondHello = 4002, // a HELLO on a connection that already had one
    kCloseNotReading = 4003,  // a write waited kStallMs: the client stopped reading
    kCloseBadMessage = 4004,  // a message that does not decode
    kCloseReplaced = 4005,    // the same snake was resumed on another connection
};

struct Limits {
    // One connection.
    size_t maxMessageBytes = 512;  // largest message a client may send (a HELLO is far smaller)
    double messagesPerSecond = 50; // sustained message rate: inputs at most once a tick, TIME
    double messageBurst = 100;     // messages allowed at once above the rate
    int64_t silentMs = 5000;       // a client heard from for this long is dropped
    int64_t stallMs = 10000;       // a write that has not finished for this long: not reading
    int64_t handshakeMs = 5000;    // the HTTP request and the WebSocket handshake, each
    size_t maxHttpHeaderBytes = 8192;
    // One address (IPv4, or the /64 of an IPv6 address).
    int maxOpenPerAddress = 64;      // open connections
    double newPerAddressSecond = 20; // new connections a second, sustained
    double newPerAddressBurst = 100; // new connections at once above that
    // One player.
    int64_t resumeMs = 15000;       // a resume token holds the snake this long after its socket ends
    size_t maxNameChars = 24;       // a name is cut to this many characters
    size_t sendBufferBytes = 65536; // the socket's send buffer: ticks queue no deeper than this
};

} // namespace srv
