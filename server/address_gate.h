// Connections per address: how many may be open at once and how fast new ones may come. A
// connection storm from one address is refused at the door, before any request is read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace srv {

class AddressGate {
  public:
    struct Settings {
        int maxOpen = 64;             // open connections an address may hold
        double perSecond = 20;        // new connections a second, sustained
        double burst = 100;           // new connections at once above the rate
        size_t maxAddresses = 100000; // addresses remembered; idle ones are forgotten first
    };
    enum class Refusal { None, TooMany, TooFast };

    explicit AddressGate(Settings s) : s_(s) {}

    // A place for one connection from `address` (its text form), held while the ticket lives;
    // empty when the address has too many open or comes too fast (then `*why` says which).
    // `nowMs` is a steady clock. Thread-safe.
    std::shared_ptr<void> admit(const std::string& address, int64_t nowMs, Refusal* why);

    // The key an address is counted under: an IPv4 address as it is, an IPv6 address by its
    // first 64 bits (one subscriber's network), an IPv4-mapped IPv6 address as the IPv4 one.
    static std::string keyOf(const std::string& address);

    size_t addresses() const;

  private:
    struct Entry {
        int open = 0;
        double tokens = 0;
        int64_t lastMs = 0;
    };
    void release(const std::string& key);
    void forgetIdle(int64_t nowMs);

    Settings s_;
    mutable std::mutex m_;
    std::unordered_map<std::string, Entry> entries_;
    int64_t lastSweepMs_ = -1000000; // when idle addresses were last forgotten
};

} // namespace srv
