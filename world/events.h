// What a step of the world did, as plain records read after the step (the world never calls
// out for them). The world appends to `WorldState::events` while `record_events` is on (the
// room turns it on; the offline game leaves it off, so its step does exactly what it did).
#pragma once

#include <cstdint>
#include <vector>

// A snake came into the world, died, or left it.
struct SnakeEvent {
    enum Kind : uint8_t {
        Born, // a computer snake was born or a player joined
        Died, // it hit a body or the arena's edge; its body fades where it lies, then it leaves
        Left, // its record left the world: faded after a death, culled unseen, or its player left
    };
    Kind kind = Born;
    int32_t id = 0;      // the snake's id (the one it was born with, also after its death)
    int32_t killer = 0;  // Died: the id of the snake whose body it hit, 0 for the arena's edge
    int32_t score = 0;   // Died: its final score, as the offline game's end shows it
    int32_t remains = 0; // Died: pellets dropped along its body
};

// A pellet appeared, was eaten or went away. `pellet` is the pellet's id (World::pelletId):
// an id is given to a new pellet only after the old one's Removed, in the order of the list.
struct PelletEvent {
    enum Kind : uint8_t {
        Added,   // seeded, dropped by a boosting snake, or remains of a dead one
        Eaten,   // a snake ate it: it flies into the mouth and is Removed when it arrives
        Removed, // gone: arrived in a mouth, or culled
    };
    Kind kind = Added;
    uint32_t pellet = 0;
    int32_t eater = 0; // Eaten: the id of the snake that ate it
};

struct WorldEvents {
    std::vector<SnakeEvent> snakes;   // in the order they happened
    std::vector<PelletEvent> pellets; // in the order they happened
    bool top_changed = false;         // the room's top list differs from the last step's

    void clear() {
        snakes.clear();
        pellets.clear();
        top_changed = false;
    }
};
