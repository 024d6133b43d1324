// One player's connection (see client.h).
#include "server/client.h"

#include "server/lobby.h"
#include "server/room_host.h"

#include "net/codec.h"

namespace srv {

void Client::reject(net::RejectReason why) {
    // Nothing else is written before a welcome, so the slot is free; a REJECT is all there is.
    if (peer_->claim()) {
        net::Writer w;
        w.bytes.swap(peer_->out());
        w.clear();
        net::Reject r;
        r.reason = why;
        r.rules = lobby_.rulesHash();
        net::encode(w, r);
        w.bytes.swap(peer_->out());
        peer_->send();
    }
    peer_->close(kCloseNormal);
}

void Client::setRoom(std::shared_ptr<RoomHost> room) {
    std::lock_guard<std::mutex> lock(roomMutex_);
    room_ = std::move(room);
}

void Client::onMessage(const uint8_t* data, size_t size) {
    if (closed_) return;
    const net::Error e = net::decodeClient(data, size, msg_);
    if (!helloSeen_) {
        helloSeen_ = true;
        if (e == net::Error::Version) return reject(net::RejectReason::Version);
        if (e != net::Error::None || msg_.type != net::MsgType::Hello)
            return reject(net::RejectReason::BadHello);
        if (msg_.hello.rules != lobby_.rulesHash()) return reject(net::RejectReason::Version);
        lobby_.place(shared_from_this(), msg_.hello);
        return;
    }
    if (e != net::Error::None) return peer_->close(kCloseBadMessage);
    switch (msg_.type) {
    case net::MsgType::Hello:
        return peer_->close(kCloseSecondHello);
    case net::MsgType::Input: {
        std::lock_guard<std::mutex> lock(inbox.m);
        inbox.input = msg_.input; // the latest wins: the room applies one a tick
        inbox.hasInput = true;
        return;
    }
    case net::MsgType::TimeAsk: {
        // Answered at once when no packet is in flight (a round trip then measures the network,
        // not the wait for a tick); else with the next packet.
        std::shared_ptr<RoomHost> room;
        {
            std::lock_guard<std::mutex> lock(roomMutex_);
            room = room_;
        }
        if (room && welcomed.load(std::memory_order_acquire) && peer_->claim()) {
            net::Writer w;
            w.bytes.swap(peer_->out());
            w.clear();
            net::TimeReply r;
            r.client_ms = msg_.time.client_ms;
            r.server_us = uint64_t(steadyNowNs() / 1000);
            r.tick = room->tickNow();
            net::encode(w, r);
            w.bytes.swap(peer_->out());
            peer_->send();
            return;
        }
        std::lock_guard<std::mutex> lock(inbox.m);
        inbox.time = msg_.time;
        inbox.hasTime = true;
        return;
    }
    default:
        return peer_->close(kCloseBadMessage);
    }
}

void Client::onClosed() {
    closed_ = true;
    std::shared_ptr<RoomHost> room;
    {
        std::lock_guard<std::mutex> lock(roomMutex_);
        room = std::move(room_);
    }
    if (room) room->gone(shared_from_this());
}

} // namespace srv
