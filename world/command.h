// What a controller wants of one snake: the one input the world's steering and boost read.
// Every snake is driven by one controller (the player's touches and keys, the computer's
// rules, or a remote player's messages), and each of them fills the same command.
#pragma once

#include "base/num.h"

#include <cstdint>

// Who fills a snake's command.
enum class Controller : uint8_t {
    Local,    // the player on this device: touches, keys, pads or the autopilot
    Computer, // the computer's steering rules
    Remote,   // a player on the network, through the room server
};

struct SnakeCommand {
    double heading = kNaN; // wanted heading, radians; NaN keeps the last wish
    bool boost = false;    // boost held
    uint32_t seq = 0;      // the controller's count of commands; a remote player's run in order
};

// A controller's next command: a new wanted heading (NaN for none) and the boost held.
inline void issue(SnakeCommand& c, double heading, bool boost) {
    c.heading = heading;
    c.boost = boost;
    ++c.seq;
}

// A heading as it travels on the network: 65536 steps to a turn.
inline uint16_t headingToWire(double radians) {
    return uint16_t(angleIndex(radians, 10430.3783504705));
}
inline double headingFromWire(uint16_t steps) {
    return double(steps) * 0.0000958737992428526;
}
