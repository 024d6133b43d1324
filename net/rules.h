// The rules hash: a number that differs whenever the rules a client predicts with differ from
// the server's. A HELLO carries the client's and the server refuses a mismatch (REJECT reason
// 1), so an old client is told to update instead of drifting from the server's snakes.
#pragma once

#include <cstdint>

class World;

namespace net {

// Raised by hand whenever a rule's code changes in a way its values below do not show (a new
// step, a changed formula).
constexpr uint32_t kRulesRevision = 1;

// FNV-1a over the values that shape motion and the rules: the body spacing, the speeds, the
// turning rate and its speed, the body's pull, the length table's size, the size rule's
// results for every length up to the table's end, the food cell, the revision above and the
// room's pace (world ticks a room tick, room tick period). Only values computed with + - * /
// go in, which every platform computes alike; the world's trigonometric tables stay out (the
// browser's and the desktop's libraries may round a last bit apart).
uint32_t rulesHash(World& w, uint32_t world_ticks, uint32_t tick_ns);

// The hash of the rooms' rules: a world set up as a room sets up its own (Room::setUpWorld),
// at the room's pace. The server and both clients call this one, so they agree by construction.
uint32_t roomRulesHash();

} // namespace net
