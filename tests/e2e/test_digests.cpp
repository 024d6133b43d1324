// Whole games played through the stage's touch handlers, with a digest of the world every few
// frames and of the display tree every frame, compared with digests recorded earlier
// (tests/e2e/digests.golden). Any change of behaviour, however small, changes a digest: a
// refactoring that means to change nothing must leave every line of the file as it is.
//
// The script plays like a player: it opens the settings panel and picks the arrow or the
// joystick scheme, dresses the snake in another skin now and then, taps play, steers for the
// nearest other snake (so that it dies before long), boosts in bursts, lifts its fingers when
// the snake dies and starts again once the menu is back.
//
//   QS_RECORD_DIGESTS=1 build/debug/tests/e2e/test_digests   writes the golden file anew
//
// The test reads only the controller's own fields, the host and the headless platform.
#include "platform/headless/headless.h"
#include "shell/vonk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A 64-bit running digest: eight bytes at a time, mixed after every word.
struct Digest {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(uint64_t w) {
        h ^= w;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
    }
    void num(double v) {
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN(); // one NaN for all
        uint64_t w;
        std::memcpy(&w, &v, 8);
        word(w);
    }
    void i(int64_t v) { word(uint64_t(v)); }
    void b(bool v) { word(v ? 0xB1 : 0xB0); }
    void str(const std::string& s) {
        i(int64_t(s.size()));
        bytes(s.data(), s.size());
    }
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, c + k, 8);
            word(w);
        }
        uint64_t tail = 0;
        if (n > k) std::memcpy(&tail, c + k, n - k);
        word(tail ^ (uint64_t(n - k) << 56));
    }
    template <class T> void nums(const std::vector<T>& v) {
        i(int64_t(v.size()));
        for (const T& x : v) num(double(x));
    }
};

void digestPoint(Digest& d, const MyvonkDari& p) {
    d.num(p.xx), d.num(p.yy), d.num(p.fx), d.num(p.fy), d.i(p.eiu);
    for (int32_t k = 0; k < p.eiu && size_t(k) < p.exs.size(); ++k)
        d.num(p.exs[size_t(k)]), d.num(p.eys[size_t(k)]), d.num(p.efs[size_t(k)]), d.num(p.ems[size_t(k)]);
    d.num(p.ebx), d.num(p.eby), d.num(p.da), d.b(p.dying);
}

void digestSnake(Digest& d, const MyVonk& s) {
    d.i(s.id), d.num(s.xx), d.num(s.yy), d.str(s.nick);
    d.num(s.ang), d.num(s.wang), d.num(s.eang), d.i(s.dir), d.num(s.sp), d.num(s.tsp), d.num(s.ssp);
    d.num(s.fsp), d.num(s.msp), d.num(s.normal_speed), d.b(s.accelerating), d.num(s.acceleration_amount);
    d.num(s.last_poop_tm), d.num(s.spang), d.num(s.scang), d.num(s.sfr), d.i(s.msl);
    d.i(int64_t(s.pts.size()));
    for (const auto& p : s.pts) digestPoint(d, *p);
    d.i(s.sct), d.num(s.fam), d.num(s.tl), d.num(s.fl), d.nums(s.fls), d.i(s.flpos), d.i(s.fltg);
    d.num(s.cfl), d.num(s.chl), d.num(s.fchl), d.nums(s.fchls), d.i(s.fpos), d.i(s.ftg);
    d.num(s.sc), d.num(s.sc13), d.num(s.lsz), d.num(s.wsep), d.num(s.sep);
    d.num(s.ehang), d.num(s.wehang), d.num(s.ehl), d.i(s.edir), d.num(s.rex), d.num(s.rey);
    d.b(s.dead), d.num(s.dead_amt), d.num(s.alive_amt), d.b(s.collided), d.b(s.iiv), d.b(s.hlt);
    d.num(s.ltipx), d.num(s.ltipy), d.num(s.na), d.i(s.fnfr);
    d.num(s.cowardice), d.b(s.violent), d.num(s.stop_violence_after_tm), d.b(s.excited);
    d.num(s.stop_excitement_after_tm), d.num(s.change_target_after_mtm);
    d.num(s.last_avoidance_dir_change_mtm), d.num(s.avoidance_dir);
    d.i(s.rcv), d.i(s.cv), d.nums(s.rbcs), d.i(s.rbl), d.i(s.arrow_color), d.i(s.rr), d.i(s.gg), d.i(s.bb);
    d.i(s.cs), d.i(s.ec), d.num(s.ppa), d.i(s.ppc), d.num(s.pma), d.num(s.swell);
}

void digestFood(Digest& d, const Mydtem& f) {
    d.num(f.xx), d.num(f.yy), d.num(f.rx), d.num(f.ry), d.i(f.sx), d.i(f.sy), d.num(f.rsp);
    d.i(f.cv), d.i(f.cv2), d.num(f.sz), d.num(f.rad), d.num(f.lrrad), d.num(f.fr), d.b(f.eaten);
    d.num(f.eaten_fr);
}

// Everything the game keeps: the world, the player's input and the screens' state.
uint64_t worldDigest(const MyVonkPutta& c) {
    Digest d;
    d.num(c.fr), d.num(c.fr2), d.num(c.ctm), d.num(c.ccfr);
    d.i(int64_t(c.snakes.size()));
    for (const auto& s : c.snakes) digestSnake(d, *s);
    d.b(bool(c.snake));
    if (c.snake) digestSnake(d, *c.snake);
    std::vector<std::string> keys;
    for (const auto& kv : c.os) keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) d.str(k);
    d.i(c.foods_cm1);
    for (int32_t k = 0; k <= c.foods_cm1; ++k) digestFood(d, *c.foods[size_t(k)]);
    d.i(c.points_dp.len), d.i(c.points_dp.end_pos);
    d.i(int64_t(c.food_batches.size()));
    for (const auto& fb : c.food_batches)
        d.i(fb->xx), d.i(fb->yy), d.i(fb->count), d.b(fb->regenerating), d.b(fb->shown), d.b(fb->used);
    d.b(c.playing), d.b(c.single_player), d.b(c.has_moving_food), d.num(c.mscps);
    d.num(c.fpx1), d.num(c.fpy1), d.num(c.fpx2), d.num(c.fpy2), d.num(c.spx1), d.num(c.spy1);
    d.num(c.spx2), d.num(c.spy2), d.num(c.last_fake_snake_creation_tm), d.num(c.allow_violence_after_tm);
    d.num(c.lcfsbtm), d.num(c.lfhsutm), d.num(c.lspfmtm), d.str(c.my_nick), d.i(c.rank), d.i(c.snake_count);
    d.str(c.fake_me.n), d.num(c.fake_me.v);
    for (const auto& e : c.fake_top) d.str(e.n), d.num(e.v);
    d.num(c.jcfr), d.num(c.dead_mtm), d.b(c.want_ad), d.b(c.whichAdd), d.num(c.final_score), d.b(c.wumsts);
    d.num(c.gsc), d.num(c.dgsc), d.num(c.view_xx), d.num(c.view_yy), d.num(c.view_ang), d.num(c.view_dist);
    d.num(c.bgx), d.num(c.bgy), d.i(c.sgc);
    d.i(int64_t(c.control_mode)), d.num(c.xm), d.num(c.ym), d.num(c.lsxm), d.num(c.lsym), d.num(c.twang);
    d.b(c.control_touch_down), d.b(c.boosting), d.num(c.boost_a), d.i(c.finger_count), d.i(c.cur_finger);
    for (int32_t k = 0; k < c.finger_count; ++k) {
        const MyVonkVelu& f = c.fingers[size_t(k)];
        d.num(f.xx), d.num(f.yy), d.num(f.rx), d.num(f.ry), d.num(f.a), d.num(f.dead_fr), d.b(f.dead);
        d.b(f.accel), d.num(f.accel_a), d.num(f.accel_fr);
    }
    d.b(c.choosing_skin), d.b(c.ending_skin), d.num(c.cska), d.b(c.settings_shown), d.num(c.stgsa);
    for (const auto& b : c.btns) d.b(b->disabled), d.b(b->down), d.num(b->uv), d.num(b->wuv);
    return d.h;
}

// The display tree as a renderer sees it. Textures are told apart by the order they are met in.
struct TreeDigest {
    Digest d;
    std::unordered_map<const plat::Texture*, int64_t> seen;
    void texture(const plat::Texture* t) {
        if (!t) return d.i(-1);
        auto it = seen.find(t);
        if (it == seen.end()) it = seen.emplace(t, int64_t(seen.size())).first;
        d.i(it->second), d.i(t->width), d.i(t->height);
    }
    void walk(const plat::DisplayObject& o) {
        d.i(int64_t(o.kind)), d.b(o.visible);
        if (!o.visible) return;
        d.num(o.x), d.num(o.y), d.num(o.scaleX), d.num(o.scaleY), d.num(o.rotation), d.num(o.alpha);
        switch (o.kind) {
        case plat::DisplayObject::Kind::Layer: {
            const auto& l = static_cast<const plat::Layer&>(o);
            d.i(int64_t(l.children.size()));
            for (const auto& ch : l.children) walk(*ch);
            break;
        }
        case plat::DisplayObject::Kind::Image: {
            const auto& im = static_cast<const plat::Image&>(o);
            texture(im.tex.texture.get());
            d.num(im.tex.x), d.num(im.tex.y), d.num(im.tex.width), d.num(im.tex.height);
            d.num(im.pivotX), d.num(im.pivotY), d.i(im.color), d.i(int64_t(im.blend));
            break;
        }
        case plat::DisplayObject::Kind::QuadBatch: {
            const auto& q = static_cast<const plat::QuadBatch&>(o);
            texture(q.texture.get());
            d.i(int64_t(q.blend)), d.i(int64_t(q.vertices.size()));
            d.bytes(q.vertices.data(), q.vertices.size() * sizeof(plat::Vertex));
            break;
        }
        }
    }
};

uint64_t displayDigest(plat::HeadlessPlatform& p) {
    TreeDigest t;
    t.walk(*p.sceneImpl.root);
    const plat::NameField& nf = p.nameFieldImpl;
    t.d.str(nf.text), t.d.num(nf.alpha), t.d.num(nf.scale), t.d.b(nf.inOverlay);
    return t.d.h;
}

// One scripted run: a stage size, a seed and a rhythm of frame lengths.
struct GameRun {
    const char* name;
    int width, height;
    uint64_t seed;
    int frames;
};

constexpr int kWorldEvery = 5;  // frames between two world digests
constexpr int kLineEvery = 100; // frames between two lines of the golden file

struct Player {
    plat::HeadlessPlatform platform;
    std::unique_ptr<Vonk> host;
    MyVonkPutta* c = nullptr;
    int frame = 0;
    uint64_t seed;

    // What the script has done, so the test can tell that it played what it meant to.
    size_t maxSnakes = 0;
    int games = 0, deaths = 0, boosts = 0, skinChanges = 0, arrowGames = 0, joystickGames = 0, restarts = 0;

    // Scripted steps: a queue of actions, each waiting some frames before it.
    enum class Step { Wait, Tap, Begin, End };
    int busyUntil = 0;
    bool steerDown = false, boostDown = false;
    double steerX = 0, steerY = 0; // root units
    int steerSince = 0, boostSince = 0, gameFrames = 0;
    bool inGame = false, deathSeen = false;
    int menuPhase = 0; // where the script is in setting up the next game

    static constexpr int kSteerId = 11, kBoostId = 12, kTapId = 13;

    Player(const GameRun& r) : platform(r.width, r.height, r.seed), seed(r.seed) {}

    double unit() const { return (c->is_mac ? 2 : 1) * c->force_game_scale; }
    void begin(int id, double rx, double ry) { platform.stageImpl.touchBegin(id, rx / unit(), ry / unit()); }
    void move(int id, double rx, double ry) { platform.stageImpl.touchMove(id, rx / unit(), ry / unit()); }
    void end(int id, double rx, double ry) { platform.stageImpl.touchEnd(id, rx / unit(), ry / unit()); }

    // Frame lengths: mostly 16 to 32 ms, a long frame now and then.
    double frameMs() const {
        if (frame % 487 == 486) return 90;
        return 16 + double((uint64_t(frame) * 7 + seed) % 5) * 4;
    }

    // The centre of a button's touch area, root units; false when it has none or is disabled.
    bool buttonCentre(const BtnPtr& b, double& x, double& y) {
        if (!b || b->disabled) return false;
        // Touch areas are refreshed by a touch's start: one on an empty spot of the screen first.
        begin(kTapId, 1, 1);
        end(kTapId, 1, 1);
        for (const TouchRegion& r : c->touch_regions)
            if (r.tgo == b.get()) {
                x = (r.r.left + r.r.right) / 2;
                y = (r.r.top + r.r.bottom) / 2;
                return true;
            }
        return false;
    }
    bool tap(const BtnPtr& b) {
        double x, y;
        if (!buttonCentre(b, x, y)) return false;
        begin(kTapId, x, y);
        end(kTapId, x, y);
        return true;
    }

    // The heading towards the nearest point of another living snake, or a slow circle.
    double wantedHeading() const {
        const MyVonk& me = *c->snake;
        double best = 1e300, ang = std::fmod(frame * 0.004, 6.283185307179586);
        for (const auto& s : c->snakes) {
            if (s == c->snake || s->dead || s->pts.empty()) continue;
            const MyvonkDari& p = *s->pts[s->pts.size() / 2];
            const double dx = p.xx - me.xx, dy = p.yy - me.yy, d2 = dx * dx + dy * dy;
            if (d2 < best) best = d2, ang = std::atan2(dy, dx);
        }
        return ang + 0.25 * std::sin(frame * 0.05); // weave a little
    }

    void steer() {
        const double a = wantedHeading();
        if (c->control_mode == ControlScheme::Joystick) {
            const double x = c->mww2 + c->jsx + 60 * std::cos(a), y = c->mhh2 + c->jsy + 60 * std::sin(a);
            if (!steerDown) {
                begin(kSteerId, c->mww2 + c->jsx, c->mhh2 + c->jsy);
                steerDown = true;
                steerSince = frame;
            }
            move(kSteerId, x, y);
            steerX = x, steerY = y;
        } else {
            if (!steerDown) {
                steerX = c->mww2 - 150, steerY = c->mhh2 + 60; // left of the centre, clear of the boost zone
                begin(kSteerId, steerX, steerY);
                steerDown = true;
                steerSince = frame;
            }
            if (c->cur_finger >= 0 && c->cur_finger < c->finger_count) {
                const MyVonkVelu& f = c->fingers[size_t(c->cur_finger)];
                // The arrow's tip moves with the finger from where it started.
                steerX = f.sx + c->mww2 + 110 * std::cos(a) - f.ofx;
                steerY = f.sy + c->mhh2 + 110 * std::sin(a) - f.ofy;
                move(kSteerId, steerX, steerY);
            }
        }
        if (frame - steerSince > 240) { // lift the finger now and then
            end(kSteerId, steerX, steerY);
            steerDown = false;
        }
    }

    void boost() {
        const int phase = (frame + int(seed) * 37) % 360;
        if (!boostDown && phase < 70) {
            begin(kBoostId, c->mww2 + c->bsx, c->mhh2 + c->bsy);
            boostDown = true;
            ++boosts;
        } else if (boostDown && phase >= 70) {
            end(kBoostId, c->mww2 + c->bsx, c->mhh2 + c->bsy);
            boostDown = false;
        }
    }

    void liftAll() {
        if (steerDown) end(kSteerId, steerX, steerY);
        if (boostDown) end(kBoostId, c->mww2 + c->bsx, c->mhh2 + c->bsy);
        steerDown = boostDown = false;
    }

    // The menu: settings (every game), the skin chooser (every third game), then play.
    void menu() {
        if (frame < busyUntil) return;
        const int wanted = games % 2 == 0 ? 2 : 3;
        switch (menuPhase) {
        case 0:
            if (tap(c->settingsbtn)) busyUntil = frame + 40;
            menuPhase = 1;
            break;
        case 1:
            tap(wanted == 2 ? c->scheme_btns[schemeRow(ControlScheme::Arrow)]
                            : c->scheme_btns[schemeRow(ControlScheme::Joystick)]);
            busyUntil = frame + 10;
            menuPhase = 2;
            break;
        case 2:
            tap(c->settingsokbtn);
            busyUntil = frame + 40;
            menuPhase = games % 3 == 1 ? 3 : 6;
            break;
        case 3:
            if (tap(c->skinbtn)) busyUntil = frame + 50;
            menuPhase = 4;
            break;
        case 4: {
            const int steps = 1 + games % 4;
            for (int k = 0; k < steps; ++k) skinChanges += tap(games % 2 ? c->prevskinbtn : c->nextskinbtn);
            busyUntil = frame + 20;
            menuPhase = 5;
            break;
        }
        case 5:
            tap(c->skinokbtn);
            busyUntil = frame + 60;
            menuPhase = 6;
            break;
        case 6:
            if (tap(games % 4 == 3 ? c->offlinebtn : c->playbtn)) {
                (c->control_mode == ControlScheme::Arrow ? arrowGames : joystickGames) += 1;
                ++games;
                restarts += games > 1;
                inGame = true;
                deathSeen = false;
                gameFrames = 0;
                menuPhase = 0;
                busyUntil = frame + 5;
            }
            break;
        }
    }

    void script() {
        if (frame < 10) return; // touches count from the 8th frame on
        if (inGame) {
            if (!c->playing && c->jcfr == 0 && c->dead_mtm == -1) { // back at the menu
                inGame = false;
                busyUntil = frame + 30;
                return;
            }
            if (frame < busyUntil || !c->snake) return;
            if (c->snake->dead) {
                if (!deathSeen) ++deaths;
                deathSeen = true;
                liftAll();
                return;
            }
            ++gameFrames;
            steer();
            boost();
        } else {
            menu();
        }
    }

    // Plays the run; one line (frame, world digest, display digest) every kLineEvery frames.
    std::vector<std::string> play(const GameRun& r) {
        host = std::make_unique<Vonk>(platform);
        host->firstFrame();
        c = host->main.get();
        platform.sceneImpl.tick();
        Digest world, display;
        std::vector<std::string> lines;
        for (frame = 0; frame < r.frames; ++frame) {
            script();
            maxSnakes = std::max(maxSnakes, c->snakes.size());
            platform.frame(frameMs());
            if (frame % kWorldEvery == 0) world.word(worldDigest(*c));
            display.word(displayDigest(platform));
            if ((frame + 1) % kLineEvery == 0) {
                std::ostringstream o;
                o << r.name << " frame " << frame + 1 << " world " << std::hex << world.h << " display "
                  << display.h;
                lines.push_back(o.str());
            }
        }
        return lines;
    }
};

const GameRun kRuns[] = {
    {"wide", 854, 480, 3, 6000},
    {"tall", 480, 854, 11, 5000},
    {"small", 640, 360, 29, 5000},
    {"large", 1600, 900, 1234567, 5000},
};

std::map<std::string, std::vector<std::string>> readGolden() {
    std::map<std::string, std::vector<std::string>> out;
    std::ifstream in(QS_DIGEST_FILE);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out[line.substr(0, line.find(' '))].push_back(line);
    return out;
}

// In record mode each run rewrites its own lines, so the runs may record one at a time.
void writeGolden(const std::string& name, const std::vector<std::string>& lines) {
    auto all = readGolden();
    all[name] = lines;
    std::ofstream out(QS_DIGEST_FILE);
    out << "# Digests of scripted games (tests/e2e/test_digests.cpp); QS_RECORD_DIGESTS=1 rewrites them.\n";
    for (const GameRun& r : kRuns)
        for (const auto& l : all[r.name]) out << l << "\n";
}

class Digests : public ::testing::TestWithParam<GameRun> {};

TEST_P(Digests, MatchTheRecordedGames) {
    const GameRun& r = GetParam();
    Player p(r);
    const auto lines = p.play(r);
    // The script did play what the digests are meant to guard.
    EXPECT_GE(p.games, 3) << r.name;
    EXPECT_GE(p.deaths, 2) << r.name;
    EXPECT_GE(p.restarts, 2) << r.name;
    EXPECT_GE(p.boosts, 3) << r.name;
    EXPECT_GE(p.arrowGames, 1) << r.name;
    EXPECT_GE(p.joystickGames, 1) << r.name;
    EXPECT_GE(p.maxSnakes, 5u) << r.name;
    std::cout << r.name << ": " << p.games << " games, " << p.deaths << " deaths, " << p.boosts << " boosts, "
              << p.skinChanges << " skin steps, up to " << p.maxSnakes << " snakes\n";

    const char* rec = std::getenv("QS_RECORD_DIGESTS");
    if (rec && std::string(rec) == "1") {
        writeGolden(r.name, lines);
        GTEST_SKIP() << "recorded " << lines.size() << " lines into " << QS_DIGEST_FILE;
    }
    const auto golden = readGolden()[r.name];
    ASSERT_EQ(golden.size(), lines.size())
        << "no recorded digests for " << r.name << " in " << QS_DIGEST_FILE;
    for (size_t k = 0; k < lines.size(); ++k)
        ASSERT_EQ(golden[k], lines[k]) << "first difference at line " << k + 1 << " of " << r.name;
}

INSTANTIATE_TEST_SUITE_P(Games, Digests, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<GameRun>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
