// The world's part of a frame: the clock's ticks and the game's steps in their order.
#include "world/world.h"

#include <algorithm>
#include <cmath>

void World::advanceClock() {
    ctm = stg->nowMs();
    if (ctm < ltm) ctm = ltm; // the clock went back
    vfr = (ctm - ltm) / 8;
    if (vfr > 5) vfr = 5;
    if (vfr < 1.56) vfr = 1.56;
    if (single_player) vfr *= 1.3;
    ltm = ctm;
    lfr = fr;
    fr += vfr;
    vfrb = toInt32(std::floor(fr)) - toInt32(std::floor(lfr));
    lfr2 = fr2;
    fr2 += 2 * vfr;
    vfrb2 = toInt32(std::floor(fr2)) - toInt32(std::floor(lfr2));
}

void World::viewPlayer(const PlayerView& v) {
    fpx1 = v.x - (v.hx + 24), fpy1 = v.y - (v.hy + 24);
    fpx2 = v.x + v.hx + 24, fpy2 = v.y + v.hy + 24;
    spx1 = v.x - (v.hx + 1500), spy1 = v.y - (v.hy + 1500);
    spx2 = v.x + v.hx + 1500, spy2 = v.y + v.hy + 1500;
}

void World::stepGame() {
    // The player's name label fades after a while.
    if (snake && snake->na > 0) {
        snake->fnfr += vfrb;
        if (snake->fnfr > 500) snake->na = std::max(0.0, snake->na - 0.001 * vfr);
    }

    // The game rules and the motion of the snakes; the skin chooser holds the snakes still.
    if (!choosing_skin && policy != WorldPolicy::Client) {
        // A room (world/room.h) differs in its players' commands, where food is seeded and
        // culled, and its top list, which the room makes itself.
        const bool room = policy == WorldPolicy::Room;
        if (single_player || room) {
            if (room) {
                applyCommands();
                seedFoodOverArena();
            } else {
                if (snake) applyCommand(*snake);
                seedFoodNearPlayer();
            }
            if (ctm - lcfsbtm > 1000) {
                lcfsbtm = ctm;
                cullFarSnakes();
            }
            if (!room && ctm - lfhsutm > 1500) {
                lfhsutm = ctm;
                updateLeaderboard();
            }
            if (ctm - lspfmtm > 100) {
                lspfmtm = ctm;
                if (room)
                    cullUnseenFood();
                else
                    cullFarFood();
                for (size_t i = snakes.size(); i-- > 0;) {
                    MyVonk& s = *snakes[i];
                    if (s.dead || s.collided) continue;
                    eatFood(s);
                    payBoost(s);
                }
                birthComputerSnakes();
                steerComputerSnakes();
            }
            boostRamp();
        }
        moveSnakes();
    }

    // The food grows in, flies into mouths and is filed into its cells, also in the chooser.
    updateFood();
}

namespace {

// Weights of a smoothing ring of n slots: a half cosine from 1 down to 0.
std::vector<double> halfCosineTable(int32_t n) {
    std::vector<double> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) t[size_t(i)] = 0.5 * (1 - std::cos(M_PI * double(n - 1 - i) / double(n - 1)));
    return t;
}

} // namespace

void World::buildSmoothingTables() {
    lfas = halfCosineTable(lfc);
    rfas = halfCosineTable(rfc);
    hfas = halfCosineTable(hfc);
}
