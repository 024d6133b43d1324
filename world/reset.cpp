// The world reset between games: what it empties and what it keeps.
#include "shell/controller.h"

void MyVonkPutta::RestartVonkGame() {
    // Food drawing: the batches stay for reuse, emptied and hidden.
    if (moving_food_batch) moving_food_batch->reset();
    has_moving_food = false;
    for (auto& b : food_batches) {
        if (b->batch) {
            b->batch->reset();
            b->batch->visible = false;
        }
        b->count = 0;
        b->used = false;
        b->shown = false;
    }
    // Snake drawing.
    if (snake_batch) snake_batch->reset();
    if (snake_add_batch) snake_add_batch->reset();
    // Heads-up batches: the leaderboard and the score line.
    if (highscore_batch) highscore_batch->reset();
    if (length_batch) length_batch->reset();
    // Touch steering and boost (input/touch.cpp).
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
