// What the player sees, checked two ways on the real desktop game offscreen (GLES 2 on the
// software rasteriser), every input going through SDL's event queue as fingers and keys:
//  - whole scripted games, at many frames: the GPU frame read back against the reference drawing
//    of the same display tree (platform/reference), which knows nothing of batching or caching;
//  - key frames against the expected pictures in tests/e2e/frames, looked at by eye when made.
// A failing frame is written with the reference (or expected) picture and a difference image to
// QS_PICTURE_DIR (default: the test's temporary folder). QS_WRITE_FRAMES=DIR writes the key
// frames there instead of comparing them (to make the expected pictures, or docs/ screenshots);
// QS_PICTURE_VERBOSE prints the figures of every comparison.
#include "desktop_fixture.h"
#include "loop_room.h"
#include "platform/png_file.h"
#include "platform/reference/picture_compare.h"
#include "platform/reference/plain_reference.h"
#include "platform/reference/reference_drawing.h"
#include "shell/online.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

class Picture : public DesktopGameTest {
  protected:
    Picture() : DesktopGameTest("qs_picture", 7) {}
    int compared = 0;

    void tap(double x, double y) {
        finger(SDL_FINGERDOWN, 1, x, y);
        frames(1);
        finger(SDL_FINGERUP, 1, x, y);
        frames(1);
    }
    void tapButton(const BtnPtr& b) {
        double x = 0, y = 0;
        ASSERT_TRUE(buttonCentre(b, &x, &y));
        tap(x, y);
    }
    plat::TouchPoint boostPoint() { return c().boostButtonStagePoint(0); }

    static fs::path outDir() {
        const char* d = std::getenv("QS_PICTURE_DIR");
        fs::path p = d && *d ? fs::path(d) : fs::path(::testing::TempDir()) / "qs_pictures";
        fs::create_directories(p);
        return p;
    }

    // The frame as the GPU draws it, read back.
    std::vector<uint8_t> gpuFrame() {
        platform->renderScene();
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(platform->captureRgba(px, w, h));
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
        return px;
    }
    // The same tree drawn by the reference.
    std::vector<uint8_t> referenceFrame() {
        const plat::Scene& s = platform->scene();
        const plat::Viewport vp{s.viewportX, s.viewportY, s.viewportWidth, s.viewportHeight};
        plat::GlRenderer& r = platform->renderer();
        std::vector<uint8_t> px;
        plat::drawReference(
            *platform->drawnTree(), vp, kW, kH, r.clearColor,
            [&](const plat::Texture& t) { return r.pixelsOf(t); }, px);
        return px;
    }

    void writeFailure(const std::string& moment, const std::vector<uint8_t>& got,
                      const std::vector<uint8_t>& want, const char* wantName, const PictureDiff& d) {
        const fs::path dir = outDir();
        plat::writePngRgba((dir / (moment + ".got.png")).string(), kW, kH, got);
        plat::writePngRgba((dir / (moment + "." + wantName + ".png")).string(), kW, kH, want);
        plat::writePngRgba((dir / (moment + ".diff.png")).string(), kW, kH, d.image);
    }

    // The same by the plain reference, which the browser test uses.
    std::vector<uint8_t> plainFrame() {
        const plat::Scene& s = platform->scene();
        const plat::Viewport vp{s.viewportX, s.viewportY, s.viewportWidth, s.viewportHeight};
        plat::GlRenderer& r = platform->renderer();
        std::vector<uint8_t> px;
        plat::drawPlainReference(
            *platform->drawnTree(), vp, kW, kH, r.clearColor,
            [&](const plat::Texture& t) { return r.pixelsOf(t); }, px);
        return px;
    }

    // The GPU frame against the reference drawing, now (and against the plain one too).
    void sameAsReference(const std::string& moment, bool plainToo = false) {
        const std::vector<uint8_t> got = gpuFrame();
        ++compared;
        for (const bool plain : {false, true}) {
            if (plain && !plainToo) break;
            const std::vector<uint8_t> want = plain ? plainFrame() : referenceFrame();
            const PictureDiff d = comparePictures(got, want, kW, kH);
            const char* name = plain ? "plain" : "reference";
            if (std::getenv("QS_PICTURE_VERBOSE"))
                std::printf("%-28s %-9s differing %6d  in patches %5d  worst %3d\n", moment.c_str(), name,
                            d.differing, d.patch, d.worst);
            if (!samePicture(d, kW, kH)) {
                writeFailure(moment, got, want, name, d);
                ADD_FAILURE() << "the frame at \"" << moment << "\" is not the " << name
                              << " drawing of its tree: " << d.differing << " pixels differ, " << d.patch
                              << " of them in patches (first at " << d.x << ", " << d.y << "), worst by "
                              << d.worst << "; pictures in " << outDir();
            }
        }
    }

    // A key frame against its expected picture (or written, with QS_WRITE_FRAMES set).
    void keyFrame(const std::string& moment) {
        const std::vector<uint8_t> got = gpuFrame();
        if (const char* dir = std::getenv("QS_WRITE_FRAMES"); dir && *dir) {
            fs::create_directories(dir);
            EXPECT_TRUE(plat::writePngRgba((fs::path(dir) / (moment + ".png")).string(), kW, kH, got));
            return;
        }
        const fs::path expected = fs::path(QS_FRAMES_DIR) / (moment + ".png");
        int w = 0, h = 0;
        std::vector<uint8_t> want;
        ASSERT_TRUE(plat::readPngRgba(expected.string(), w, h, want)) << "no expected picture " << expected;
        ASSERT_EQ(w, kW);
        ASSERT_EQ(h, kH);
        const PictureDiff d = comparePictures(got, want, kW, kH);
        if (std::getenv("QS_PICTURE_VERBOSE"))
            std::printf("%-28s expected  differing %6d  in patches %5d  worst %3d\n", moment.c_str(),
                        d.differing, d.patch, d.worst);
        if (!samePicture(d, kW, kH)) {
            writeFailure(moment, got, want, "expected", d);
            ADD_FAILURE() << "the key frame \"" << moment << "\" changed: " << d.differing
                          << " pixels differ, " << d.patch << " in patches (first at " << d.x << ", " << d.y
                          << "); pictures in " << outDir();
        }
    }

    // Shown: visible, not transparent, and so is every layer up to the scene's root.
    bool shown(const plat::DisplayObject* o) {
        const plat::DisplayObject* root = platform->scene().root.get();
        for (; o; o = o->parent) {
            if (!o->visible || !(o->alpha > 0)) return false;
            if (o == root) return true;
        }
        return false;
    }
    bool arrowShown() { return shown(c().arrow_batch.get()) && c().arrow_batch->numQuads() > 0; }
    // The controls as the player must see them for the scheme of the running game.
    void controlsAsTheScheme(const std::string& moment) {
        MyVonkPutta& g = c();
        const int mode = g.choosing_skin ? 0 : int(g.control_mode); // the chooser hides them all
        EXPECT_EQ(shown(g.boost_ii.get()), mode == 2 || mode == 3) << "boost button at " << moment;
        EXPECT_EQ(shown(g.joystick_bg_ii.get()), mode == 3) << "joystick base at " << moment;
        EXPECT_EQ(shown(g.joystick_ii.get()), mode == 3) << "joystick knob at " << moment;
    }
};

// Two games and the screens between them, compared with the reference drawing at every stage.
TEST_F(Picture, WholeGamesAreDrawnAsTheirTreeSays) {
    open();
    if (!platform) return;
    MyVonkPutta& g = c();
    sameAsReference("menu", true);

    // A name, typed into the field.
    plat::SdlNameField& nf = platform->sdlNameField();
    tap(nf.x + 90 * nf.scale, nf.y);
    ASSERT_TRUE(nf.focused);
    text("Quorl");
    frames(1);
    sameAsReference("typing");
    key(SDL_KEYDOWN, SDLK_RETURN);
    frames(1);

    // The first game, arrow scheme: the menu fades out.
    tapButton(g.offlinebtn);
    ASSERT_TRUE(g.playing && g.snake);
    frames(3);
    sameAsReference("menu fading out");
    ASSERT_TRUE(until([&] { return g.jcfr == 1; }));
    frames(5);
    sameAsReference("game started");
    controlsAsTheScheme("game started");
    EXPECT_FALSE(arrowShown());

    // Steering: a finger down and dragged; the arrow shows while it is held.
    finger(SDL_FINGERDOWN, 1, 300, 200);
    frames(2);
    for (int y = 220; y <= 380; y += 40) {
        finger(SDL_FINGERMOTION, 1, 300, y);
        frames(2);
    }
    EXPECT_TRUE(arrowShown());
    sameAsReference("steering");
    // Boost with a second finger on the button while the first steers.
    g.snake->fam = 6;
    const plat::TouchPoint bp = boostPoint();
    finger(SDL_FINGERDOWN, 2, bp.x, bp.y);
    frames(12);
    EXPECT_TRUE(g.boosting);
    sameAsReference("steering and boosting", true);
    controlsAsTheScheme("boosting");
    finger(SDL_FINGERUP, 2, bp.x, bp.y);
    finger(SDL_FINGERUP, 1, 300, 380);
    frames(2);
    sameAsReference("arrow flying off");
    frames(120);
    EXPECT_FALSE(arrowShown()) << "the arrow is gone after its finger lifted";
    sameAsReference("swimming");

    // A new steering finger held into the death: the arrow goes with the snake.
    finger(SDL_FINGERDOWN, 1, 500, 300);
    frames(10);
    EXPECT_TRUE(arrowShown());
    ASSERT_TRUE(dieAtTheEdge());
    frames(2);
    EXPECT_FALSE(arrowShown()) << "the arrow outlived the snake";
    sameAsReference("after the death", true);
    ASSERT_TRUE(until([&] { return g.dead_mtm != -1 && g.jcfr < 0.7 && g.jcfr > 0.3; }, 5000));
    sameAsReference("menu fading in", true);
    finger(SDL_FINGERUP, 1, 500, 300);
    ASSERT_TRUE(until([&] { return !g.playing && g.jcfr == 0 && g.dead_mtm == -1; }, 8000));
    frames(3);
    sameAsReference("end screen");

    // The skin chooser: open, step, confirm.
    tapButton(g.skinbtn);
    ASSERT_TRUE(until([&] { return g.choosing_skin && g.jcfr == 1; }, 3000));
    frames(10);
    sameAsReference("skin chooser", true);
    controlsAsTheScheme("skin chooser"); // no controls: nothing steers while choosing
    tapButton(g.nextskinbtn);
    frames(5);
    sameAsReference("next skin");
    tapButton(g.skinokbtn);
    ASSERT_TRUE(until([&] { return !g.choosing_skin && g.jcfr == 0 && g.dead_mtm == -1; }, 5000));
    frames(3);
    sameAsReference("back from the chooser");

    // The settings panel: the joystick.
    tapButton(g.settingsbtn);
    frames(30);
    sameAsReference("settings", true);
    tapButton(g.sfjbtn);
    frames(5);
    sameAsReference("joystick picked");
    tapButton(g.settingsokbtn);
    frames(30);
    ASSERT_EQ(g.control_mode, ControlScheme::Joystick);

    // The second game, joystick scheme: nothing of the first game shows again.
    tapButton(g.offlinebtn);
    ASSERT_TRUE(g.playing && g.snake);
    ASSERT_TRUE(until([&] { return g.jcfr == 1; }));
    frames(5);
    sameAsReference("joystick game");
    controlsAsTheScheme("joystick game");
    EXPECT_FALSE(arrowShown()) << "no arrow in the joystick scheme";
    finger(SDL_FINGERDOWN, 1, 200, 150);
    frames(20);
    g.snake->fam = 6;
    const plat::TouchPoint bp2 = boostPoint();
    finger(SDL_FINGERDOWN, 2, bp2.x, bp2.y);
    frames(15);
    EXPECT_TRUE(g.boosting);
    sameAsReference("joystick and boost held", true);
    EXPECT_FALSE(arrowShown());
    finger(SDL_FINGERUP, 2, bp2.x, bp2.y);
    finger(SDL_FINGERUP, 1, 200, 150);
    frames(200);
    sameAsReference("joystick game later");
    ASSERT_TRUE(dieAtTheEdge());
    ASSERT_TRUE(until([&] { return !g.playing && g.jcfr == 0 && g.dead_mtm == -1; }, 8000));
    frames(3);
    sameAsReference("second end screen");
    EXPECT_GE(compared, 20);
}

// The attract mode's autopilot plays two games in a row, each cut short at the arena's edge: the
// score line, the rank and the end-of-game lines change, sampled every 100 frames.
TEST_F(Picture, AutopilotGamesAreDrawnAsTheirTreeSays) {
    open(true);
    if (!platform) return;
    MyVonkPutta& g = c();
    int games = 0, inGame = 0;
    bool wasPlaying = false;
    for (int f = 0; f < 4000 && games <= 2; ++f) {
        ASSERT_TRUE(turn());
        if (g.playing && !wasPlaying) ++games, inGame = 0;
        wasPlaying = g.playing;
        if (f % 100 == 0) sameAsReference("autopilot frame " + std::to_string(f));
        // Each game is cut short at the edge after ten seconds.
        if (g.playing && g.snake && !g.snake->dead && ++inGame == 600) {
            ASSERT_TRUE(dieAtTheEdge());
            sameAsReference("autopilot game " + std::to_string(games) + " over");
        }
        if (games == 2 && inGame == 300) break;
    }
    EXPECT_GE(games, 2);
}

// An online game against a room server in the test's own process: the others with their names,
// the room's top list, the round trip and the small map, compared with the reference drawing
// every 50 frames while the own snake turns and boosts.
TEST_F(Picture, AnOnlineGameIsDrawnAsItsTreeSays) {
    open();
    if (!platform) return;
    RoomConfig cfg;
    cfg.seed = 8;
    cfg.snakes = 40;
    cfg.food = 9000;
    cfg.food_max = 12000;
    for (int k = 0; k < 60; ++k) cfg.names.push_back("Player " + std::to_string(k));
    LoopRoom room([this] { return clockMs; }, cfg);
    room.delay_ms = 40;
    platform->useWebSockets(&room);
    Vonk::onlineServer = "ws://loop.test:7000/play";
    struct Undo { // whatever happens, the next test plays offline
        plat::SdlPlatform* p;
        ~Undo() {
            p->useWebSockets(nullptr);
            Vonk::onlineServer.clear();
        }
    } undo{platform.get()};
    MyVonkPutta& g = c();
    auto step = [&](int n) {
        for (int i = 0; i < n; ++i) {
            room.pump();
            ASSERT_TRUE(turn());
        }
    };
    tapButton(g.playbtn);
    for (int n = 0; n < 30 && (room.clients.empty() || !room.clients.back().id); ++n) step(1);
    ASSERT_FALSE(room.clients.empty());
    room.placeNear(room.clients.back().id, 300);
    step(90);
    ASSERT_TRUE(g.online);
    ASSERT_EQ(g.online->state(), OnlineGame::State::Playing);
    for (int k = 0; k < 8; ++k) {
        const auto here = c().boostButtonStagePoint(0);
        finger(SDL_FINGERDOWN, 2, kW * 0.7, kH * (k % 2 ? 0.2 : 0.8));
        if (k % 3 == 1) finger(SDL_FINGERDOWN, 3, here.x, here.y);
        step(50);
        sameAsReference("online frame " + std::to_string(k));
        finger(SDL_FINGERUP, 2, kW * 0.7, kH * (k % 2 ? 0.2 : 0.8));
        if (k % 3 == 1) finger(SDL_FINGERUP, 3, here.x, here.y);
    }
    if (const char* dir = std::getenv("QS_WRITE_FRAMES"))
        plat::writePngRgba((fs::path(dir) / "online_game.png").string(), kW, kH, gpuFrame());
    EXPECT_FALSE(g.online_status.empty()) << "the round trip is shown";

    // Killed by a snake of the room: the end screen comes, then the menu over the room, seen
    // through its backdrop, with the camera on the killer.
    ASSERT_NE(room.placeOnBody(room.clients.back().id), 0);
    for (int n = 0; n < 60 && g.online->state() == OnlineGame::State::Playing; ++n) step(1);
    ASSERT_EQ(g.online->state(), OnlineGame::State::Dead);
    step(60);
    sameAsReference("online, the menu fading in over the killer");
    for (int n = 0; n < 400 && g.dead_mtm != -1; ++n) step(1);
    for (int k = 0; k < 3; ++k) {
        step(40);
        sameAsReference("online, the menu over the killer " + std::to_string(k));
    }
    if (const char* dir = std::getenv("QS_WRITE_FRAMES"))
        plat::writePngRgba((fs::path(dir) / "online_watching.png").string(), kW, kH, gpuFrame());
    g.leaveOnline();
}

} // namespace

namespace {

// The rule itself: a frame that shows one letter more, as small as a stale digit of the score
// line or a full stop, is not the same picture; the same frame drawn again is.
TEST_F(Picture, OneStrayLetterIsADifferentPicture) {
    open();
    if (!platform) return;
    MyVonkPutta& g = c();
    tapButton(g.offlinebtn);
    ASSERT_TRUE(until([&] { return g.jcfr == 1; }));
    frames(10);
    const std::vector<uint8_t> before = gpuFrame();
    EXPECT_TRUE(samePicture(comparePictures(before, gpuFrame(), kW, kH), kW, kH));
    for (const char* letter : {"Y", "1", "."}) {
        auto stray = std::make_shared<plat::QuadBatch>();
        g.drawText(letter, *stray, 0, -100, 20, 0xFFFFFF, 1, 0);
        g.stats_layer->addChild(stray);
        const PictureDiff d = comparePictures(gpuFrame(), before, kW, kH);
        EXPECT_FALSE(samePicture(d, kW, kH)) << "a stray \"" << letter << "\" of size 20: " << d.differing
                                             << " pixels differ, " << d.patch << " in patches";
        g.stats_layer->removeChild(stray.get());
    }
}

// The moments a player meets, each against its expected picture. The names are the files in
// tests/e2e/frames (and, for those the README shows, in docs/).
TEST_F(Picture, KeyFramesLookAsExpected) {
    open();
    if (!platform) return;
    MyVonkPutta& g = c();
    platform->sdlNameField().text = "Quorl";
    frames(2);
    keyFrame("menu");

    // An arrow game, a finger steering and another holding the boost.
    tapButton(g.offlinebtn);
    ASSERT_TRUE(until([&] { return g.jcfr == 1; }));
    frames(60);
    finger(SDL_FINGERDOWN, 1, 300, 200);
    frames(2);
    for (int y = 220; y <= 340; y += 40) {
        finger(SDL_FINGERMOTION, 1, 300, y);
        frames(2);
    }
    g.snake->fam = 8;
    const plat::TouchPoint bp = boostPoint();
    finger(SDL_FINGERDOWN, 2, bp.x, bp.y);
    frames(15);
    ASSERT_TRUE(g.boosting);
    ASSERT_TRUE(arrowShown());
    keyFrame("fresh_game");
    finger(SDL_FINGERUP, 2, bp.x, bp.y);
    ASSERT_TRUE(dieAtTheEdge());
    frames(1);
    keyFrame("after_death");
    finger(SDL_FINGERUP, 1, 300, 340);
    ASSERT_TRUE(until([&] { return !g.playing && g.jcfr == 0 && g.dead_mtm == -1; }, 8000));
    frames(3);
    keyFrame("game_over");

    tapButton(g.skinbtn);
    ASSERT_TRUE(until([&] { return g.choosing_skin && g.jcfr == 1; }, 3000));
    frames(40);
    keyFrame("skin_chooser");
    tapButton(g.skinokbtn);
    ASSERT_TRUE(until([&] { return !g.choosing_skin && g.jcfr == 0 && g.dead_mtm == -1; }, 5000));

    tapButton(g.settingsbtn);
    frames(30);
    tapButton(g.sfjbtn);
    frames(30);
    keyFrame("settings");
    tapButton(g.settingsokbtn);
    frames(30);

    // A joystick game: the knob pushed by a finger, the boost held.
    tapButton(g.offlinebtn);
    ASSERT_TRUE(until([&] { return g.jcfr == 1; }));
    frames(30);
    finger(SDL_FINGERDOWN, 1, 200, 150);
    frames(20);
    g.snake->fam = 8;
    finger(SDL_FINGERDOWN, 2, bp.x, bp.y);
    frames(15);
    ASSERT_TRUE(g.boosting);
    keyFrame("joystick_game");
    finger(SDL_FINGERUP, 2, bp.x, bp.y);
    finger(SDL_FINGERUP, 1, 200, 150);
    ASSERT_TRUE(dieAtTheEdge());
    ASSERT_TRUE(until([&] { return !g.playing && g.jcfr == 0 && g.dead_mtm == -1; }, 8000));

    // The mirrored layout (stored, so the next start reads it), in both schemes.
    g.setSo("flipped_controls", "yes");
    game->flushSettings();
    open();
    MyVonkPutta& m = c();
    ASSERT_TRUE(m.flipped_controls);
    tapButton(m.offlinebtn);
    ASSERT_TRUE(until([&] { return m.jcfr == 1; }));
    frames(30);
    const plat::TouchPoint fp = boostPoint();
    ASSERT_LT(fp.x, kW / 2) << "the boost button sits on the left";
    finger(SDL_FINGERDOWN, 1, 600, 150);
    frames(20);
    m.snake->fam = 8;
    finger(SDL_FINGERDOWN, 2, fp.x, fp.y);
    frames(15);
    ASSERT_TRUE(m.boosting);
    keyFrame("mirrored_joystick_game");
    finger(SDL_FINGERUP, 2, fp.x, fp.y);
    finger(SDL_FINGERUP, 1, 600, 150);
    ASSERT_TRUE(dieAtTheEdge());
    ASSERT_TRUE(until([&] { return !m.playing && m.jcfr == 0 && m.dead_mtm == -1; }, 8000));
    tapButton(m.settingsbtn);
    frames(30);
    tapButton(m.sfabtn);
    frames(5);
    tapButton(m.settingsokbtn);
    frames(30);
    ASSERT_EQ(m.control_mode, ControlScheme::Arrow);
    tapButton(m.offlinebtn);
    ASSERT_TRUE(until([&] { return m.jcfr == 1; }));
    frames(30);
    finger(SDL_FINGERDOWN, 1, 500, 200);
    frames(2);
    finger(SDL_FINGERMOTION, 1, 560, 120);
    frames(4);
    m.snake->fam = 8;
    finger(SDL_FINGERDOWN, 2, fp.x, fp.y);
    frames(15);
    ASSERT_TRUE(m.boosting);
    keyFrame("mirrored_game");
}

} // namespace
