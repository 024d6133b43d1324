// The web game: the same game as the desktop's, in a phone browser. main() hands over to the
// page's script (web/qs_web.js), which decodes the art and fonts and waits for a landscape
// page, then calls qs_web_start: the platform and the host are made and the frame loop runs on
// requestAnimationFrame.
//
// A few functions are exported for the page and its tests: qs_web_state (what the player sees,
// as JSON), qs_web_probe (pixels of the picture), qs_web_test_kill (the scripted death the
// desktop tests also use: the player's snake dies where it is and the game end runs) and
// qs_web_test_feed (owed growth, as eaten pellets give); qs_web_same_picture (the WebGL frame
// against the plain reference drawing of the same display tree).
#include "net/server_address.h"
#include "platform/png_file.h"
#include "platform/reference/picture_compare.h"
#include "platform/reference/plain_reference.h"
#include "platform/web/web_canvas.h"
#include "platform/web/web_platform.h"
#include "platform/web/web_sheet_cache.h"
#include "shell/keys.h"
#include "shell/online.h"
#include "shell/vonk.h"
#include "world/heading.h"

#include <emscripten.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::unique_ptr<plat::WebPlatform> g_platform;
std::unique_ptr<Vonk> g_host;
std::string g_json;

bool g_boostKeyHeld = false; // the boost key's touch on the boost button is down

void startGame(); // the host and the frame loop, once the platform is made

std::string num(double v) {
    if (!std::isfinite(v)) return "null";
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

std::string str(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20)
            out += ' ';
        else
            out += char(c);
    }
    return out + "\"";
}

} // namespace

int main() {
    EM_ASM({ QS.prepare(); });
    return 0; // the runtime stays alive for the frame loop
}

extern "C" {

// The page's ?server=: where PLAY ONLINE plays. 1 when it is a server address, 0 (and no server)
// when it is not.
EMSCRIPTEN_KEEPALIVE int qs_web_set_server(const char* written) {
    Vonk::onlineServer = net::serverUrl(written ? written : "");
    return Vonk::onlineServer.empty() ? 0 : 1;
}

// `seed` < 0: from the clock.
EMSCRIPTEN_KEEPALIVE void qs_web_start(double seed) {
    if (g_platform) return;
    uint64_t s = 0;
    if (seed >= 0 && std::isfinite(seed)) {
        s = uint64_t(seed);
    } else {
        s = uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    }
    std::string error;
    g_platform = plat::WebPlatform::create(s, &error);
    if (!g_platform) {
        EM_ASM({ QS.fail(UTF8ToString($0)); }, error.c_str());
        return;
    }
    // The game itself is made in a task of its own: the context's making is a long piece of
    // work already, and the page answers in between.
    emscripten_async_call([](void*) { startGame(); }, nullptr, 0);
}

} // extern "C"

namespace {

void startGame() {
    if (!g_platform || g_host) return;
    g_host = std::make_unique<Vonk>(*g_platform);
    g_host->firstFrame();
    // Once the start-up's pictures are all drawn (its frames are long by nature), the pixel
    // ratio follows the frame times, unless the page pins it (?ratio=device).
    if (g_host->main && !EM_ASM_INT({ return QS.fixedRatio() ? 1 : 0; }))
        g_host->main->external_oef = [] {
            if (g_host && g_host->main && g_host->main->picturesReady()) g_platform->adaptPixelRatio(true);
        };
    g_platform->onBoostKey = [](bool on) {
        if (g_host && g_host->main)
            holdBoostButton(*g_host->main, g_platform->stage(), KeyControls::kBoostId, on, g_boostKeyHeld);
    };
    // The page's figure for the end of the start-up: the frame after which every picture is drawn.
    g_platform->afterFrame = [] {
        static bool ready = false;
        if (ready || !g_host || !g_host->main || !g_host->main->built_game || !g_host->main->picturesReady())
            return;
        ready = true;
        EM_ASM({ QS.picturesReadyMs = performance.now(); });
    };
    g_platform->startLoop();
}

} // namespace

extern "C" {

// A slice of the start-up, called by the page in a task of its own (QS.nextSlice).
EMSCRIPTEN_KEEPALIVE void qs_web_start_slice() {
    if (g_platform) g_platform->startSlice();
}

EMSCRIPTEN_KEEPALIVE void qs_web_set_portrait(int portrait) {
    if (g_platform) g_platform->setPortrait(portrait != 0);
}

// What the player sees and what is stored, as one JSON object.
EMSCRIPTEN_KEEPALIVE const char* qs_web_state() {
    g_json = "{";
    auto field = [](const char* k, const std::string& v) {
        if (g_json.size() > 1) g_json += ",";
        g_json += str(k) + ":" + v;
    };
    field("started", g_platform ? "true" : "false");
    if (g_platform && g_host && g_host->main) {
        const MyVonkPutta& c = *g_host->main;
        const plat::WebCounters& n = g_platform->counters();
        field("built", c.built_game ? "true" : "false");
        field("picturesReady", c.built_game && c.picturesReady() ? "true" : "false");
        field("playing", c.playing ? "true" : "false");
        field("singlePlayer", c.single_player ? "true" : "false");
        field("menuShown",
              c.login_layer && c.login_layer->visible && c.login_layer->alpha > 0.99 ? "true" : "false");
        field("deadWait", c.dead_mtm != -1 ? "true" : "false");
        field("alive", c.snake && !c.snake->dead ? "true" : "false");
        field("ang", c.snake ? num(c.snake->ang) : "null");
        field("wang", c.snake ? num(c.snake->wang) : "null");
        field("speed", c.snake ? num(c.snake->sp) : "null");
        field("accelerating", c.snake && c.snake->accelerating ? "true" : "false");
        field("sct", c.snake ? num(c.snake->sct) : "null");
        field("boosting", c.boosting ? "true" : "false");
        int held = 0;
        for (int32_t i = 0; i < c.finger_count; ++i) held += !c.fingers[size_t(i)].dead;
        field("steeringFingers", num(held));
        field("xm", num(c.xm));
        field("ym", num(c.ym));
        field("controlMode", num(double(c.control_mode)));
        const plat::TouchPoint boost = c.boostButtonStagePoint(0);
        field("boostX", num(boost.x));
        field("boostY", num(boost.y));
        field("unitsPerPixel", num(c.force_game_scale));
        field("score", c.snake ? num(c.shownLength(*c.snake)) : "null");
        field("finalScoreLine", str(c.final_score_line));
        field("bestScoreLine", str(c.best_score_line));
        field("stageWidth", num(g_platform->stage().stageWidth));
        field("stageHeight", num(g_platform->stage().stageHeight));
        field("framesRun", num(n.framesRun));     // frames the game ran
        field("framesDrawn", num(n.framesDrawn)); // of those, the frames drawn (only what changed)
        field("touchesBegun", num(n.touchesBegun));
        field("contextLosses", num(n.contextLosses));
        field("contextRestores", num(n.contextRestores));
        field("contextLost", g_platform->contextLost() ? "true" : "false");
        const plat::RenderStats& rs = g_platform->renderer().stats();
        field("textureUploads", num(rs.textureUploads));
        // The pictures this start drew (none when its sheets were kept by an earlier start).
        field("picturesDrawn", num(c.pictures_drawn));
        field("keepingSheets", c.keepingSheets() ? "true" : "false");
        // What the last frame drew: draw calls, quads, and the pixels its quads cover (by their
        // bounding boxes), also in viewports' worth.
        // (The renderer counts in the drawing buffer's pixels: fewer at a lowered pixel ratio.)
        const double drawScale = g_platform->renderer().drawScale;
        const double vpPixels =
            double(g_platform->scene().viewportWidth > 0 ? g_platform->scene().viewportWidth
                                                         : g_platform->stage().stageWidth) *
            double(g_platform->scene().viewportHeight > 0 ? g_platform->scene().viewportHeight
                                                          : g_platform->stage().stageHeight) *
            drawScale * drawScale;
        field("drawCalls", num(rs.drawCalls));
        field("quadsDrawn", num(rs.quads));
        field("pixelsCovered", num(rs.pixelsCovered));
        field("pixelsAdded", num(rs.pixelsAdded));
        field("screensCovered", num(vpPixels > 0 ? rs.pixelsCovered / vpPixels : 0));
        field("fullScreenQuads", num(rs.fullScreenQuads));
        field("screensMipmapped", num(vpPixels > 0 ? rs.pixelsMipmapped / vpPixels : 0));
        // The pixel ratio drawn at now, the device's, and the steps taken down and up so far.
        const plat::PixelRatioControl& pr = g_platform->pixelRatioControl();
        field("pixelRatio", num(pr.ratio()));
        field("deviceRatio", num(pr.deviceRatio()));
        field("ratioLowered", num(pr.lowered()));
        field("ratioRaised", num(pr.raised()));
        field("drawScale", num(drawScale));
        field("liveTextures", num(double(g_platform->renderer().liveTextures())));
        field("canvasReadBacks", num(plat::webCanvasReadBacks()));
        field("active", g_platform->active() ? "true" : "false");
        field("nameText", str(g_platform->nameField().text));
        field("nameX", num(g_platform->nameField().x));
        field("nameY", num(g_platform->nameField().y));
        field("nameFocused", g_platform->nameField().focused ? "true" : "false");
        field("nameInOverlay", g_platform->nameField().inOverlay ? "true" : "false");
        // Online play: the game's state, the names drawn over the others, the own snake's id in
        // the room and the times it came back after a broken link; the line on screen.
        const char* online = "none";
        std::string names = "[", seen = "[";
        if (c.online) {
            switch (c.online->state()) {
            case OnlineGame::State::Joining:
                online = "joining";
                break;
            case OnlineGame::State::Playing:
                online = "playing";
                break;
            case OnlineGame::State::Dead:
                online = "dead";
                break;
            case OnlineGame::State::Ended:
                online = "ended";
                break;
            }
            for (const MyVonk* s : c.snakes) {
                if (s == c.snake || s->dead || s->nick.empty()) continue;
                if (names.size() > 1) names += ",";
                names += str(s->nick);
                // On the screen: the head inside the drawn part of the world.
                const double hw = c.ww / 2 / c.gsc, hh = c.hh / 2 / c.gsc;
                if (std::fabs(s->xx - c.view_xx) < hw * 0.9 && std::fabs(s->yy - c.view_yy) < hh * 0.8) {
                    if (seen.size() > 1) seen += ",";
                    seen += str(s->nick);
                }
            }
        }
        field("online", str(online));
        field("onlineNames", names + "]");
        field("onlineOnScreen", seen + "]");
        field("menuAlpha", num(c.login_layer ? c.login_layer->alpha : 0));
        field("onlineSnake", num(c.online ? double(c.online->connection().welcome().snake_id) : 0));
        field("onlineResumes", num(c.online ? double(c.online->connection().resumes()) : 0));
        field("onlineReject", num(c.online ? double(int(c.online->connection().reject().reason)) : 0));
        field("onlineNotice", str(c.online_notice));
        field("x", c.snake ? num(c.snake->xx) : "null");
        field("y", c.snake ? num(c.snake->yy) : "null");
        field("arenaCentre", num(c.grd));
        // The game server's stored boards as the menu draws them ("name score" a row), and the
        // quads drawn of them and of an online game's place.
        auto rows = [](const std::vector<net::BoardRow>& board) {
            std::string out = "[";
            for (const net::BoardRow& r : board) {
                if (out.size() > 1) out += ",";
                out += str(r.name + " " + std::to_string(r.score));
            }
            return out + "]";
        };
        field("boardsToday", rows(c.boards_shown.today));
        field("boardsAllTime", rows(c.boards_shown.allTime));
        field("boardsQuads", num(c.boards_batch ? double(c.boards_batch->vertices.size() / 4) : 0));
        field("placeToday", num(double(c.place_today)));
        field("placeAllTime", num(double(c.place_all_time)));
    }
    g_json += "}";
    return g_json.c_str();
}

// Draws the picture now and reads the rectangle: JSON with the mean colour and the number of
// pixels brighter than 48 in some channel; null when the picture cannot be read.
EMSCRIPTEN_KEEPALIVE const char* qs_web_probe(int x, int y, int w, int h) {
    std::vector<uint8_t> rgba;
    if (!g_platform || w <= 0 || h <= 0 || !g_platform->readPixels(x, y, w, h, rgba)) return "null";
    double r = 0, g = 0, b = 0;
    int lit = 0;
    const size_t n = rgba.size() / 4;
    for (size_t i = 0; i < n; ++i) {
        r += rgba[i * 4], g += rgba[i * 4 + 1], b += rgba[i * 4 + 2];
        lit += rgba[i * 4] > 48 || rgba[i * 4 + 1] > 48 || rgba[i * 4 + 2] > 48;
    }
    const double k = n ? 1.0 / double(n) : 0;
    g_json = "{\"mean\":[" + num(r * k) + "," + num(g * k) + "," + num(b * k) + "],\"lit\":" + num(lit) +
             ",\"pixels\":" + num(double(n)) + "}";
    return g_json.c_str();
}

// Draws the picture now, reads it back and draws the plain reference of the same tree: JSON with
// the comparison (`same`, pixels `differing`, in `patch`es, the `worst` channel difference);
// with `keep` set the three pictures are written to /pictures/{got,reference,diff}.png of the
// page's file system. null when the picture cannot be read.
EMSCRIPTEN_KEEPALIVE const char* qs_web_same_picture(int keep) {
    if (!g_platform) return "null";
    plat::Scene& scene = g_platform->scene();
    plat::GlRenderer& r = g_platform->renderer();
    const int sw = g_platform->stage().stageWidth, sh = g_platform->stage().stageHeight;
    std::vector<uint8_t> got, want;
    if (sw <= 0 || sh <= 0 || !scene.root || !g_platform->readPixels(0, 0, sw, sh, got)) return "null";
    for (size_t i = 3; i < got.size(); i += 4) got[i] = 255;
    // At a lowered pixel ratio the buffer is smaller than the stage: the reference draws the tree
    // scaled the same way (held by a scaled layer that does not become its parent).
    const double k = r.drawScale < 1 ? r.drawScale : 1;
    const int w = r.scaledSize(sw), h = r.scaledSize(sh);
    static plat::LayerPtr scaled = std::make_shared<plat::Layer>();
    scaled->children.assign(1, scene.root);
    scaled->scaleX = scaled->scaleY = k;
    auto at = [&](int v) { return int(std::lround(v * k)); };
    const plat::Viewport vp{at(scene.viewportX), at(scene.viewportY),
                            scene.viewportWidth > 0 ? r.scaledSize(scene.viewportWidth) : 0,
                            scene.viewportHeight > 0 ? r.scaledSize(scene.viewportHeight) : 0};
    plat::drawPlainReference(
        *scaled, vp, w, h, r.clearColor, [&](const plat::Texture& t) { return r.pixelsOf(t); }, want);
    scaled->children.clear();
    const PictureDiff d = comparePictures(got, want, w, h);
    if (keep) {
        EM_ASM({
            try {
                FS.mkdir('/pictures');
            } catch (e) {
            }
        });
        plat::writePngRgba("/pictures/got.png", w, h, got);
        plat::writePngRgba("/pictures/reference.png", w, h, want);
        plat::writePngRgba("/pictures/diff.png", w, h, d.image);
    }
    g_json = std::string("{\"same\":") + (samePicture(d, w, h) ? "true" : "false") +
             ",\"differing\":" + num(d.differing) + ",\"patch\":" + num(d.patch) +
             ",\"worst\":" + num(d.worst) + ",\"x\":" + num(d.x) + ",\"y\":" + num(d.y) +
             ",\"width\":" + num(w) + ",\"height\":" + num(h) + "}";
    return g_json.c_str();
}

// The checksums of the atlas sheets' pixels once every picture is on them, comma-separated ("" before
// then): a start that took its pictures from the kept ones must give the sheets a drawing gives.
EMSCRIPTEN_KEEPALIVE const char* qs_web_sheets_digest() {
    g_json.clear();
    if (!g_platform || !g_host || !g_host->main || !g_host->main->picturesReady()) return "";
    for (const plat::TexturePtr& t : g_host->main->sprite_textures) {
        const std::shared_ptr<const plat::Bitmap> px = g_platform->renderer().pixelsOf(*t);
        if (!g_json.empty()) g_json += ",";
        if (!px) {
            g_json += "none";
            continue;
        }
        uint32_t sum[4];
        plat::keptSheetsChecksum(px->pixels.data(), px->pixels.size(), sum);
        char hex[40];
        std::snprintf(hex, sizeof hex, "%08x%08x%08x%08x", sum[0], sum[1], sum[2], sum[3]);
        g_json += hex;
    }
    return g_json.c_str();
}

// The sheets an earlier start kept, as the page read them: room for them (`words` 32-bit
// words; 0 when that is too many), which the page fills, then whether they are whole and of this
// build and browser, so that the game takes them and the page need not decode the art.
EMSCRIPTEN_KEEPALIVE uint32_t* qs_web_sheets_room(double words) {
    const bool fits = words > 0 && words <= double(plat::kMaxKeptSheetBytes / 4);
    return plat::webKeptSheetsBuffer(fits ? size_t(words) : 0); // 0: the room given back
}

EMSCRIPTEN_KEEPALIVE int qs_web_sheets_take() {
    return plat::webTakeKeptSheets(atlasKey("/assets")) ? 1 : 0;
}

// The page has copied the sheets the game handed it for writing.
EMSCRIPTEN_KEEPALIVE void qs_web_sheets_written() {
    plat::webKeptSheetsWritten();
}

// The scripted death: the player's snake dies where it is and the game end runs.
// Asks the renderer to count what each frame covers (screensCovered and the rest of the state).
EMSCRIPTEN_KEEPALIVE void qs_web_measure_cover(int on) {
    if (g_platform) g_platform->renderer().measureCover = on != 0;
}

// The frame rate the pixel ratio keeps (60 unless told): a lower one lets a browser test on a
// busy machine tell frames on time from late ones.
EMSCRIPTEN_KEEPALIVE void qs_web_keep_frame_rate(double fps) {
    if (g_platform && fps > 0) g_platform->pixelRatioControl().keepFrameTime(1000 / fps);
}

EMSCRIPTEN_KEEPALIVE int qs_web_test_kill() {
    if (!g_host || !g_host->main) return 0;
    MyVonkPutta& c = *g_host->main;
    if (!c.snake || c.snake->dead || !c.single_player) return 0;
    c.snake->dead = true;
    c.endSinglePlayer();
    return 1;
}

// Owed growth for the player's snake, as eaten pellets give it (a fresh snake is too short to
// boost for long).
// The heading the player's command asks for (radians), as a finger would set it: the online
// browser test steers the two pages' snakes towards each other with it.
EMSCRIPTEN_KEEPALIVE int qs_web_test_heading(double heading) {
    if (!g_host || !g_host->main || !std::isfinite(heading)) return 0;
    MyVonkPutta& c = *g_host->main;
    c.command.heading = wrapHeading(heading);
    ++c.command.seq;
    if (c.snake) c.snake->cmd = c.command;
    return 1;
}

EMSCRIPTEN_KEEPALIVE int qs_web_test_feed(double growth) {
    if (!g_host || !g_host->main || !std::isfinite(growth) || growth < 0) return 0;
    MyVonkPutta& c = *g_host->main;
    if (!c.snake || c.snake->dead) return 0;
    c.snake->fam += growth;
    return 1;
}

} // extern "C"
