// Checks of the whole game state that hold after every frame and every touch, whatever the
// player does: shared by the fuzzers and the soak test. Each returns "" when all is well, else
// what is wrong.
#pragma once

#include "shell/controller.h"

#include <cmath>
#include <set>
#include <string>

namespace checks {

inline bool finite(double v) {
    return std::isfinite(v);
}

// The world: dense food list, snake list and index, body points and their pool.
inline std::string worldProblem(const MyVonkPutta& c) {
    if (c.foods_cm1 < -1 || c.foods_cm1 >= int32_t(c.foods.size())) return "foods_cm1 outside the food list";
    for (size_t i = 0; i < c.foods.size(); ++i) {
        const bool live = int32_t(i) <= c.foods_cm1;
        if (live != bool(c.foods[i])) return "food list not dense at " + std::to_string(i);
        if (!live) continue;
        const Mydtem& f = *c.foods[i];
        if (!finite(f.xx) || !finite(f.yy) || !finite(f.sz))
            return "pellet with a position or size not finite";
        if (f.eaten && !f.eaten_by) return "eaten pellet without its eater";
        if (f.food_batch) {
            bool known = false;
            for (const auto& b : c.food_batches) known = known || b == f.food_batch;
            if (!known) return "pellet filed in a batch the world does not have";
        }
    }
    std::set<int32_t> ids;
    for (MyVonk* s : c.snakes) {
        if (!s) return "empty slot in the snake list";
        if (s->dead) continue;
        if (!ids.insert(s->id).second) return "two living snakes with id " + std::to_string(s->id);
        if (!finite(s->xx) || !finite(s->yy) || !finite(s->ang) || !finite(s->sp))
            return "living snake " + std::to_string(s->id) + " with a head or speed not finite";
        if (s->pts.empty()) return "living snake without a body";
        for (MyvonkDari* p : s->pts)
            if (!p || !finite(p->xx) || !finite(p->yy)) return "body point missing or not finite";
        if (s->sct < 0 || size_t(s->sct) > s->pts.size()) return "sct does not match the body";
        if (!finite(s->fam)) return "owed growth not finite";
    }
    for (const auto& kv : c.os)
        if (!kv.second || kv.first != "s" + std::to_string(kv.second->id))
            return "snake index entry " + kv.first + " wrong";
    const MyVonkMarDone& pool = c.points_dp;
    if (pool.len != int32_t(pool.os.size()) || pool.end_pos < 0 || pool.end_pos > pool.len)
        return "point pool counts wrong";
    for (int32_t i = 0; i < pool.end_pos; ++i)
        if (!pool.os[size_t(i)]) return "point pool holds an empty slot below end_pos";
    return "";
}

// Touch steering, buttons, menu fades and the name.
inline std::string inputProblem(const MyVonkPutta& c) {
    if (c.finger_count < 0 || size_t(c.finger_count) > c.fingers.size())
        return "finger_count outside the fingers";
    if (!(c.cur_finger == -1 || (c.cur_finger >= 0 && c.cur_finger < c.finger_count)))
        return "cur_finger dangles";
    if (!schemeOfNumber(int32_t(c.control_mode))) return "control_mode not a scheme";
    if (!finite(c.xm) || !finite(c.ym)) return "steering target not finite";
    if (!(c.boost_a >= 0 && c.boost_a <= 0.6)) return "boost button opacity outside 0..0.6";
    if (!(c.jcfr >= 0 && c.jcfr <= 1)) return "menu fade outside 0..1";
    std::set<const Btn*> owners;
    for (const TouchRegion& r : c.touch_regions)
        if (!r.tgo || !owners.insert(r.tgo).second) return "touch region without a button, or twice for one";
    return "";
}

// Characters of UTF-8 text: bytes that do not continue a character.
inline size_t characters(const std::string& s) {
    size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

inline std::string anyProblem(const MyVonkPutta& c) {
    std::string w = worldProblem(c);
    return w.empty() ? inputProblem(c) : w;
}

} // namespace checks
