// The world reset between games: what it empties and what it keeps.
#include "world/world.h"

void World::RestartVonkGame() {
    // The game's batches are emptied (they stay for reuse) and the touches let go.
    clearGameDrawing();
    has_moving_food = false;
    for (auto& b : food_batches) {
        b->count = 0;
        b->used = false;
        b->shown = false;
    }
    resetInput();
    // The world. Old snakes and pellets are freed; their body points do not go back to the pool.
    SnakePtr player = std::move(snake);
    for (const SnakePtr& s : snakes) retireSnake(s);
    retireSnake(player);
    snakes.clear();
    for (FoodPtr& f : foods) f.reset();
    foods.clear();
    foods_cm1 = -1;
    for (auto at = os.begin(); at != os.end();) releaseRegistryEntry(at++);
    rank = 0;
    snake_count = 0;
    playing = false;
    single_player = false;
    // The next drawing with a snake takes its zoom at once.
    gsc = 1.01;
}
