// Food: creation, culling, eating, growth, the eaten animation and batching.
#include "shell/controller.h"

void MyVonkPutta::cullFarFood() {}
void MyVonkPutta::eatFood(MyVonk&) {}
void MyVonkPutta::updateFood() {}

Mydtem& MyVonkPutta::newFood(double x, double y, double size, bool fast, int32_t colour) {
    auto f = std::make_shared<Mydtem>();
    f->xx = f->rx = x;
    f->yy = f->ry = y;
    f->sz = size;
    f->rsp = fast ? 2 : 1;
    f->cv = colour;
    ++foods_cm1;
    if (size_t(foods_cm1) == foods.size()) foods.push_back(f);
    else foods[size_t(foods_cm1)] = f;
    return *f;
}
