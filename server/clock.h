// The clocks of the server: the steady clock every deadline is on, and the wall clock of scores.
#pragma once

#include <chrono>
#include <cstdint>

namespace srv {

constexpr int64_t kNsPerMs = 1000000;

inline int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline int64_t unixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace srv
