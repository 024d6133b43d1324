// Snake creation, the size rule, the drawn-length target and the length tables.
#include "shell/controller.h"

SnakePtr MyVonkPutta::newSnake(int32_t id, double x, double y, int32_t skin, double heading,
                               std::vector<PointPtr> points) {
    auto s = std::make_shared<MyVonk>();
    s->id = id;
    s->xx = x;
    s->yy = y;
    s->ang = s->wang = s->eang = heading;
    s->pts = std::move(points);
    snakes.insert(snakes.begin(), s);
    os["s" + std::to_string(id)] = s;
    return s;
}
void MyVonkPutta::applySizeRule(MyVonk&) {}
void MyVonkPutta::snl(MyVonk&) {}
void MyVonkPutta::setMscps(double) {}
void MyVonkPutta::setAcceleration(bool) {}
