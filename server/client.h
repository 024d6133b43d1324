// One player's connection as the server's game side sees it: the handler of its socket (the
// hello, its checks and the answer to a bad one) and the inbox its room reads each tick.
#pragma once

#include "server/transport.h"

#include "net/protocol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace srv {

class Lobby;
class RoomHost;

// What the socket's strand hands its room: the latest input and TIME question, read once a tick.
// Newer replaces older, so a flood of inputs costs the room nothing.
struct Inbox {
    std::mutex m;
    bool hasInput = false;
    net::Input input;
    bool hasTime = false;
    net::TimeAsk time;
};

class Client final : public PeerHandler, public std::enable_shared_from_this<Client> {
  public:
    Client(std::shared_ptr<Peer> peer, Lobby& lobby) : peer_(std::move(peer)), lobby_(lobby) {}

    void onMessage(const uint8_t* data, size_t size) override;
    void onClosed() override;

    Peer& peer() { return *peer_; }
    Inbox inbox;
    std::atomic<bool> welcomed{false}; // its room has sent the WELCOME (set on the room's strand)

    // Sends a REJECT (the only message on this connection) and closes it. Any strand.
    void reject(net::RejectReason why);
    // Which room holds this player, once its hello is placed (the lobby sets it).
    void setRoom(std::shared_ptr<RoomHost> room);

  private:
    void onHello(const net::Hello& hello);

    std::shared_ptr<Peer> peer_;
    Lobby& lobby_;
    std::mutex roomMutex_;           // room_ is set on the lobby's call, read when the socket ends
    std::shared_ptr<RoomHost> room_; // the room once placed
    bool helloSeen_ = false;         // a hello came (socket strand only)
    bool closed_ = false;            // the socket ended (socket strand only)
    net::ClientMessage msg_;         // decoding scratch
};

} // namespace srv
