// Connections per address (see address_gate.h).
#include "server/address_gate.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace srv {

std::string AddressGate::keyOf(const std::string& address) {
    in6_addr a6{};
    if (inet_pton(AF_INET6, address.c_str(), &a6) != 1) return address; // IPv4 or a name: as it is
    static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(a6.s6_addr, mapped, 12) == 0) {
        inet_ntop(AF_INET, a6.s6_addr + 12, text, sizeof text);
        return text;
    }
    std::memset(a6.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &a6, text, sizeof text);
    return std::string(text) + "/64";
}

std::shared_ptr<void> AddressGate::admit(const std::string& address, int64_t nowMs, Refusal* why) {
    const std::string key = keyOf(address);
    std::lock_guard<std::mutex> lock(m_);
    if (entries_.size() >= s_.maxAddresses && nowMs - lastSweepMs_ >= 1000) forgetIdle(nowMs);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= s_.maxAddresses) { // a storm from very many addresses: no room to count
            if (why) *why = Refusal::TooFast;
            return nullptr;
        }
        it = entries_.emplace(key, Entry{0, s_.burst, nowMs}).first;
    }
    Entry& e = it->second;
    e.tokens = std::min(s_.burst, e.tokens + double(nowMs - e.lastMs) * s_.perSecond / 1000.0);
    e.lastMs = nowMs;
    if (e.open >= s_.maxOpen) {
        if (why) *why = Refusal::TooMany;
        return nullptr;
    }
    if (e.tokens < 1) {
        if (why) *why = Refusal::TooFast;
        return nullptr;
    }
    e.tokens -= 1;
    ++e.open;
    if (why) *why = Refusal::None;
    // The ticket's deleter gives the place back; the gate outlives every connection.
    return std::shared_ptr<void>(reinterpret_cast<void*>(1), [this, key](void*) { release(key); });
}

void AddressGate::release(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.open > 0) --it->second.open;
}

void AddressGate::forgetIdle(int64_t nowMs) {
    // An address with nothing open whose bucket has filled again is as good as new. At most one
    // sweep a second: under a storm from very many addresses the rest are refused meanwhile.
    lastSweepMs_ = nowMs;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const Entry& e = it->second;
        const double tokens = e.tokens + double(nowMs - e.lastMs) * s_.perSecond / 1000.0;
        if (e.open == 0 && tokens >= s_.burst)
            it = entries_.erase(it);
        else
            ++it;
    }
}

size_t AddressGate::addresses() const {
    std::lock_guard<std::mutex> lock(m_);
    return entries_.size();
}

} // namespace srv
