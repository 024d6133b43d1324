// The invented top list, the player's rank among the pretended players, and the score of a length.
#include "world/world.h"

#include <algorithm>
#include <cmath>

void World::buildLeaderboardEntries() {
    fake_top.clear();
    fake_top.reserve(51);
    for (int k = 0; k < 50; ++k) {
        LeaderEntry e;
        if (!fake_names.empty()) {
            size_t i = size_t(std::floor(rnd() * double(fake_names.size())));
            if (i >= fake_names.size()) i = fake_names.size() - 1;
            e.n = std::move(fake_names[i]);
            fake_names.erase(fake_names.begin() + std::ptrdiff_t(i));
        }
        e.v = 75 + std::pow(rnd(), 2.3) * 250;
        fake_top.push_back(std::move(e));
    }
    fake_me.n.clear();
    fake_me.v = 0;
    fake_me_pos = int32_t(fake_top.size());
    fake_top.push_back(fake_me);
}

int32_t World::scoreOfLength(double length) const {
    const int32_t n = int32_t(std::min(fpsls.size(), fmlts.size()));
    if (n == 0 || !(length >= 0)) return 0;
    double w = std::floor(length);
    if (w > n - 1) w = n - 1;
    const double f = length - w;
    return toInt32(lengthScore(size_t(w), f));
}

void World::updateLeaderboard() {
    if (fake_me_pos < 0 || fake_me_pos >= int32_t(fake_top.size())) return;

    // 1. The pretended player count wanders, kept near 500.
    if (rnd() < 0.33) {
        if (snake_count < 470)
            snake_count += 1;
        else if (snake_count > 530)
            snake_count -= 1;
        else
            snake_count += rnd() < 0.5 ? 1 : -1;
    }

    // 2. The invented players drift, short ones faster than long ones.
    const int32_t cap = std::min(toInt32(mscps) - 1, int32_t(fmlts.size()) - 1);
    for (int32_t i = int32_t(fake_top.size()) - 1; i >= 0; --i) {
        if (i == fake_me_pos) continue;
        LeaderEntry& e = fake_top[size_t(i)];
        if (cap >= 0) {
            int32_t k = toInt32(e.v);
            k = std::clamp(k, 0, cap);
            e.v += fmlts[size_t(k)] * (rnd() - 0.5);
        }
        e.v = std::clamp(e.v, 75.0, 325.0);
    }

    // 3. The player's own entry.
    if (snake) fake_me.v = snake->sct + (std::isnan(snake->fam) ? 0 : snake->fam);
    LeaderEntry& mine = fake_top[size_t(fake_me_pos)];
    mine.v = fake_me.v;
    if (mine.n != fake_me.n) mine.n = fake_me.n;

    // 4. Sorted ascending. The list is nearly sorted after a drift, so an insertion sort moves
    // few entries; it also keeps track of where the player's entry ends up.
    for (size_t i = 1; i < fake_top.size(); ++i) {
        size_t j = i;
        while (j > 0 && fake_top[j - 1].v > fake_top[j].v) {
            std::swap(fake_top[j - 1], fake_top[j]);
            if (int32_t(j) == fake_me_pos)
                fake_me_pos = int32_t(j - 1);
            else if (int32_t(j - 1) == fake_me_pos)
                fake_me_pos = int32_t(j);
            --j;
        }
    }

    // 5. Rank: below every invented player the rank is spread over the pretended crowd.
    const int32_t total = int32_t(fake_top.size());
    // The spread runs out at a length of 75; a longer player still under all fifty stays behind
    // them, at 51, and never reaches 0 or below.
    if (fake_me_pos == 0)
        rank = std::max<int32_t>(51, 51 + toInt32(std::floor((snake_count - 51) * (1 - fake_me.v / 75))));
    else
        rank = total - fake_me_pos;

    // 6-7. The heads-up display draws the ten longest again.
    wumsts = true;
    show({ShowEvent::Leaderboard});
}
