// Pellet pictures into quad batches. The world drawing owns the pictures; until it provides
// them a pellet adds no quad, and the food rules keep their bookkeeping all the same.
#include "shell/controller.h"

void MyVonkPutta::addFoodImage(plat::QuadBatch&, const Mydtem&, double, double, double, double) {}
