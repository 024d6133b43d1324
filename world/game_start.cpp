// Starting a single-player game and food seeding near the player.
#include "world/name.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

// The first `n` characters of UTF-8 text (never splits a character).
std::string firstCharacters(const std::string& s, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

void World::startSinglePlayer(const std::string& name, int32_t skin) {
    // 1. An empty world.
    RestartVonkGame();
    // 2. Arena and tuning of a game.
    tuneArena();
    // Body points for a full arena, made once so that a running game need not make any.
    stockPoints(1024);
    stockFood(3000, 96);
    // 3. A single-player game is on.
    playing = true;
    single_player = true;
    // 4. On-screen controls of the chosen scheme.
    show({ShowEvent::Controls});
    // 5. The pretended crowd.
    rank = 500;
    snake_count = 500 + toInt32(std::floor(rnd() * 32 - 16));
    // 6. A random starting heading.
    const double a = pi2 * rnd();
    // 7. The name, cut to 24 characters.
    my_nick = firstCharacters(name, kNameLength);
    // 8. The skin chosen, or a random ordinary one.
    if (skin < 0) skin = toInt32(std::floor(rnd() * 9));
    // 9-10. The player's snake: two body points behind the centre.
    MyVonk* s = newPlayerSnake(1, grd, grd, skin, a);
    s->ctl = Controller::Local;
    // 11. It is the player's; the camera starts on it; the arrow points its way.
    snake = s;
    view_xx = lvx = s->xx;
    view_yy = lvy = s->yy;
    s->nick = my_nick;
    // 12. Heading, speed and size at the start.
    startSnake(*s, a);
    // 13. The first food, in a square around the head.
    for (int k = 0; k < 100; ++k) {
        const double x = toInt32(s->xx + 1600 * (rnd() - 0.5));
        const double y = toInt32(s->yy + 1600 * (rnd() - 0.5));
        if (arenaDistance(x, y) < grd98) {
            const double size = 2 + std::pow(rnd(), 2.5) * 14.5;
            const int32_t colour = toInt32(std::floor(rnd() * 9));
            dropFood(x, y, size, false, colour);
        }
    }
    // 14. The player's leaderboard entry takes the name.
    fake_me.n = my_nick;
    // 15. The fade from the menu into the game begins.
    showGame();
}

void World::tuneArena() {
    grd = 21600;
    grd98 = grd * 0.98;
    sector_size = 450;
    spangdv = 4.8;
    nsp1 = 5.39;
    nsp2 = 0.4;
    nsp3 = 14;
    mamu = 0.033;
    cst = 0.43;
    setMscps(411);
}

MyVonk* World::newPlayerSnake(int32_t id, double x, double y, int32_t skin, double heading) {
    const double dx = std::cos(heading), dy = std::sin(heading);
    std::vector<MyvonkDari*> pts;
    pts.reserve(2);
    for (int k = 1; k <= 2; ++k)
        pts.push_back(layPoint(x - 42 * k * dx, y - 42 * k * dy, -42 * dx, -42 * dy));
    const double hx = pts[1]->xx, hy = pts[1]->yy;
    return newSnake(id, hx, hy, skin, heading, std::move(pts));
}

void World::startSnake(MyVonk& s, double heading) {
    s.eang = s.wang = heading;
    s.sp = nsp1;
    s.spang = std::min(1.0, s.sp / spangdv);
    s.fam = 0;
    applySizeRule(s);
    s.sep = s.wsep;
    snl(s);
}

void World::seedFoodNearPlayer() {
    if (!snake) return;
    const double r = rnd();
    const int32_t count = foods_cm1 + 1;
    if (count > 150 || !((count <= 25 && r < 0.3) || r < 0.1)) return;
    const int32_t colour = toInt32(std::floor(rnd() * 9));
    const double dirn = pi2 * rnd();
    const double dist = 300 + std::pow(rnd(), 0.3) * 950;
    const double x = toInt32(snake->xx + std::cos(dirn) * dist);
    const double y = toInt32(snake->yy + std::sin(dirn) * dist);
    if (!(arenaDistance(x, y) < grd98)) return;
    const double size = 2 + std::pow(rnd(), 2.5) * 14.5;
    dropFood(x, y, size, false, colour);
}
