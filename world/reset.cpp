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
    // The world. Old snakes and pellets go back to their pools, and so do the snakes' body
    // points (to the point pool, not to `points_dp`).
    MyVonk* player = snake;
    snake = nullptr;
    for (MyVonk* s : snakes) retireSnake(s);
    retireSnake(player);
    snakes.clear();
    for (int32_t i = 0; i <= foods_cm1; ++i) food_pool.release(*foods[size_t(i)]);
    foods.clear();
    foods_cm1 = -1;
    os.clear();
    rank = 0;
    snake_count = 0;
    playing = false;
    single_player = false;
    // The next drawing with a snake takes its zoom at once.
    gsc = 1.01;
}
