// Snake creation, the size rule, the drawn-length target, the length tables and the boost switch.
#include "world/smoothing.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kBodyReserve = 256; // body points a new record has room for

// Back to a new record's defaults, keeping the buffers of its lists and name.
void clearRecord(MyVonk& s) {
    std::vector<MyvonkDari*> pts = std::move(s.pts);
    std::vector<double> fls = std::move(s.fls), fchls = std::move(s.fchls);
    std::vector<int32_t> rbcs = std::move(s.rbcs);
    std::string nick = std::move(s.nick);
    s = MyVonk();
    pts.clear();
    fls.clear();
    fchls.clear();
    rbcs.clear();
    nick.clear();
    s.pts = std::move(pts);
    s.fls = std::move(fls);
    s.fchls = std::move(fchls);
    s.rbcs = std::move(rbcs);
    s.nick = std::move(nick);
}

// Room for the easing entries a point usually has at once, so that it never grows later.
void shapePoint(MyvonkDari& p) {
    p.exs.reserve(8);
    p.eys.reserve(8);
    p.efs.reserve(8);
    p.ems.reserve(8);
}

} // namespace

void World::shapeNewPoint(MyvonkDari& p) const {
    // A room draws nothing, so its points never ease: no room for easing entries.
    if (policy == WorldPolicy::Offline) shapePoint(p);
}

void World::retireSnake(MyVonk* s) {
    if (!s || !snake_pool.live(*s)) return;
    s->target_food = {};
    if (record_events) events.snakes.push_back({SnakeEvent::Left, s->uid, 0, 0, 0});
    if (s == snake) return; // the player's snake stays whole until `snake` lets go of it
    for (MyvonkDari* p : s->pts) freePoint(p);
    s->pts.clear();
    snake_pool.release(*s);
}

void World::stockPoints(size_t count) {
    point_pool.stock(count, [this](MyvonkDari& p) { shapeNewPoint(p); });
    // Room for as many free points in points_dp, so that its array does not grow in a game.
    if (points_dp.os.capacity() < count) points_dp.os.reserve(count);
}

MyvonkDari* World::newPoint() {
    MyvonkDari& p = point_pool.acquire([this](MyvonkDari& made) { shapeNewPoint(made); });
    p.xx = p.yy = kNaN;
    p.fx = p.fy = 0;
    p.eiu = 0;
    p.ebx = p.eby = kNaN;
    p.da = 0;
    p.dying = false;
    return &p;
}

MyvonkDari* World::layPoint(double x, double y, double ebx, double eby) {
    MyvonkDari* p = points_dp.get();
    if (!p) p = &point_pool.acquire([this](MyvonkDari& made) { shapeNewPoint(made); });
    p->eiu = 0;
    p->xx = x;
    p->yy = y;
    p->fx = p->fy = 0;
    p->da = 0;
    p->dying = false;
    p->ebx = ebx;
    p->eby = eby;
    return p;
}

void World::freePoint(MyvonkDari* p) {
    if (p) point_pool.release(*p);
}

MyVonk* World::newSnake(int32_t id, double x, double y, int32_t skin, double heading,
                        std::vector<MyvonkDari*>&& points) {
    // A released record (its lists keep their room), else a new one.
    MyVonk* s = &snake_pool.acquire([&](MyVonk& made) {
        made.pts.reserve(kBodyReserve);
        size_t longest = 1;
        for (const std::vector<int32_t>& pattern : rbcs_pre) longest = std::max(longest, pattern.size());
        made.rbcs.reserve(longest);
    });
    clearRecord(*s);
    s->id = s->uid = id;
    s->xx = x;
    s->yy = y;
    // Codes past the ordinary skins wrap, except the hidden one and the two that the chooser
    // steps through on its way down from it (40 and 41 have patterns of their own): a snake
    // wears the skin the player picked.
    if (skin != 42 && skin > max_skin_cv + 2) skin %= 8;
    setSkin(*s, skin);
    const int32_t c = s->cv;
    s->fnfr = 0;
    s->na = 1;
    s->chl = 0;
    s->tsp = 0;
    s->sfr = 0;
    // Body colour: the skin's first colour lifted by a little noise per channel.
    auto channel = [&](const std::vector<int32_t>& table) {
        int32_t base = c >= 0 && size_t(c) < table.size() ? table[size_t(c)] : 0;
        return std::min(255, base + toInt32(std::floor(rnd() * 20)));
    };
    s->rr = channel(rrs);
    s->gg = channel(ggs);
    s->bb = channel(bbs);
    s->cs = s->rr * 65536 + s->gg * 256 + s->bb;
    s->sc = 1;
    s->sc13 = 1;
    s->lsz = 29;
    s->ssp = nsp1 + nsp2 * s->sc;
    s->fsp = s->ssp + 0.1;
    s->msp = nsp3;
    s->sep = s->wsep = bsep;
    // Smoothing rings of the drawing.
    s->fchls.assign(size_t(rfc), 0.0);
    s->fpos = 0;
    s->ftg = 0;
    s->fchl = 0;
    s->fls.assign(size_t(lfc), 0.0);
    s->flpos = 0;
    s->fl = 0;
    s->fltg = 0;
    s->ehang = s->wehang = heading;
    s->ehl = 1;
    s->rex = s->rey = 0;
    s->msl = 42;
    s->fam = 0;
    s->ang = s->eang = s->wang = heading;
    s->sp = 2;
    // The points move into the record's own buffer when it has room (a reused record keeps its
    // buffer); otherwise the caller gets back the record's spare, empty one.
    if (s->pts.capacity() >= points.size()) {
        s->pts.clear();
        for (MyvonkDari* p : points) s->pts.push_back(p);
    } else {
        s->pts.swap(points);
    }
    points.clear();
    s->sct = int32_t(s->pts.size());
    if (!s->pts.empty() && s->pts.front()->dying) s->sct -= 1;
    s->tl = s->sct + s->fam;
    s->cfl = s->tl;
    s->lsz = 29;
    s->scang = 1;
    s->normal_speed = nsp1 + nsp2 * s->sc;
    s->dead_amt = 0;
    s->alive_amt = 0;
    s->ltipx = s->xx + std::cos(s->ang) * s->sc * 29 / 2;
    s->ltipy = s->yy + std::sin(s->ang) * s->sc * 29 / 2;
    s->hlt = true;
    snakes.insert(snakes.begin(), s);
    if (record_events) events.snakes.push_back({SnakeEvent::Born, id, 0, 0, 0});
    std::string key = "s" + std::to_string(id);
    auto at = os.find(key);
    if (at != os.end())
        at->second = s;
    else
        os.emplace(std::move(key), s);
    return s;
}

void World::applySizeRule(MyVonk& s) {
    s.sc = std::min(6.0, 1 + (s.sct - 2) / 106.0);
    s.sc13 = std::pow(s.sc, 1.3);
    s.lsz = 29 * s.sc;
    const double q = (7 - s.sc) / 6;
    s.scang = 0.13 + 0.87 * q * q;
    s.normal_speed = nsp1 + nsp2 * s.sc;
    s.ssp = s.normal_speed;
    s.fsp = s.ssp + 0.1;
    s.wsep = bsep * s.sc;
    mwsep = 4.5 / gsc;
    if (s.wsep < mwsep) s.wsep = mwsep;
}

void World::snl(MyVonk& s) {
    const double o = s.tl;
    s.tl = s.sct + std::min(1.0, s.fam);
    // Only snakes in view ease their drawn length towards the new target.
    if (s.iiv) feedRing(s.fls, s.flpos, s.fltg, s.fl, s.tl - o, lfas);
    if (&s == snake) wumsts = true;
}

void World::setMscps(double n) {
    if (mscps == n) return;
    const int32_t count = toInt32(n);
    if (count < 1 || double(count) != n) return; // only whole positive sizes make a table
    mscps = n;
    fmlts.assign(size_t(count) + 1, 0.0);
    fpsls.assign(size_t(count) + 1, 0.0);
    for (int32_t i = 0; i < count; ++i) fmlts[size_t(i)] = std::pow(1 - i / n, 2.25);
    fmlts[size_t(count)] = fmlts[size_t(count) - 1];
    fpsls[0] = 0;
    for (int32_t i = 1; i <= count; ++i) fpsls[size_t(i)] = fpsls[size_t(i) - 1] + 1 / fmlts[size_t(i) - 1];
    fmlts.insert(fmlts.end(), 2048, fmlts.back());
    fpsls.insert(fpsls.end(), 2048, fpsls.back());
}

double World::growthFactor(double length) const {
    if (fmlts.empty()) return 1;
    int32_t k = toInt32(length);
    const int32_t cap = std::min(toInt32(mscps) - 1, int32_t(fmlts.size()) - 1);
    if (k > cap) k = cap;
    if (k < 0) k = 0;
    return fmlts[size_t(k)];
}

int32_t World::shownLength(const MyVonk& s) const {
    if (fpsls.empty()) return 0;
    const size_t k = size_t(std::clamp<int32_t>(s.sct, 0, int32_t(fpsls.size()) - 1));
    return toInt32(lengthScore(k, s.fam));
}
