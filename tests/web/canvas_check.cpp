// The web canvas and stores checked in the browser, case for case as the cairo canvas and the
// file stores are checked on the desktop: pixels and premultiplication, colour transforms,
// shapes and gradients, copies, SVG clips, text in the bundled fonts, how often pixels are read
// back from the browser, and localStorage with damaged items. The page (canvas_check.html)
// runs it once the art and fonts are decoded; web.test.js reads the result.
#include "platform/web/web_canvas.h"
#include "platform/web/web_store.h"

#include <emscripten.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs five groups of checks on the web canvas and store and leaves the totals for the page to
// read. main only starts the asset preparation; when its promise resolves, JavaScript calls
// qs_check_run, which runs the groups in a fixed order on one shared canvas factory. A group
// reports through check, directly or by way of checkPixel, and a failure is only recorded, so the
// later checks still run. The counter and failure list are globals that nothing resets, and at the
// end they become a JSON object in window.qsCheck.
int g_checks = 0;
std::vector<std::string> g_failures;
std::string g_json;

void check(bool ok, const std::string& what) {
    ++g_checks;
    if (!ok) g_failures.push_back(what);
}

// Eight upper-case digits, AARRGGBB for a colour, so a failure message can be compared with the
// literals in the checks.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

void checkPixel(const plat::Canvas& c, int x, int y, uint32_t want, const std::string& what) {
    const uint32_t got = c.getPixel(x, y);
    check(got == want, what + ": pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + hex(got) +
                           ", wanted " + hex(want));
}

const std::string kFont = "/assets/LiberationSans-Regular.woff2";
const std::string kBold = "/assets/DejaVuSans-Bold.woff2";

void pixels(plat::CanvasFactory& f) {
    // The read-back count is a running total, so each test takes a baseline and compares the
    // difference.
    const int reads = plat::webCanvasReadBacks();
    auto c = f.makeCanvas(4, 3);
    checkPixel(*c, 1, 1, 0, "a new canvas is transparent");
    c->setPixel(1, 1, 0xFF336699);
    c->setPixel(2, 1, 0x80FF0000);
    c->setPixel(9, 9, 0xFFFFFFFF); // outside: ignored
    checkPixel(*c, 1, 1, 0xFF336699, "set then get");
    const plat::Bitmap b = c->toBitmap();
    check(b.width == 4 && b.height == 3, "bitmap size");
    // Straight red 0xFF at alpha 0x80 is stored as 255 * 128 / 255 = 0x80, hence 0x80800000.
    check(b.at(2, 1) == 0x80800000u, "bitmaps are premultiplied: " + hex(b.at(2, 1)));
    checkPixel(*c, -1, 0, 0, "outside reads 0");
    check(plat::webCanvasReadBacks() == reads, "pixel work on a canvas never drawn into reads nothing back");

    auto t = f.makeCanvas(3, 1, 0xFF080808);
    t->setPixel(1, 0, 0xFFFFFFFF);
    t->setPixel(2, 0, 0xFF0A6400);
    plat::ColorTransform ct;
    ct.redMultiplier = ct.greenMultiplier = ct.blueMultiplier = 0.6;
    ct.redOffset = ct.greenOffset = ct.blueOffset = 4;
    t->applyColorTransform({0, 0, 3, 1}, ct);
    // 8 * 0.6 = 4.8 drops to 4, and the offset 4 makes 8 again; rounding would give 9. White gives
    // 153 + 4 = 0x9D. Alpha has no multiplier or offset set here and must stay 0xFF.
    checkPixel(*t, 0, 0, 0xFF080808, "colour transform truncates 8.8");
    checkPixel(*t, 1, 0, 0xFF9D9D9D, "colour transform of white");
    checkPixel(*t, 2, 0, 0xFF0A4004, "colour transform per channel");
}

void shapes(plat::CanvasFactory& f) {
    auto c = f.makeCanvas(64, 64);
    c->fillCircle(32, 32, 20, plat::Paint::solid(0xFFFFFFFF));
    // Taken after the drawing, so the one read-back expected below belongs to the first getPixel
    // and the later ones must reuse its result.
    const int reads = plat::webCanvasReadBacks();
    checkPixel(*c, 32, 32, 0xFFFFFFFF, "disc centre");
    checkPixel(*c, 2, 2, 0, "outside the disc");
    int partial = 0;
    for (int x = 0; x < 64; ++x) {
        const int a = int(c->getPixel(x, 32) >> 24);
        partial += a > 0 && a < 255;
    }
    // Row 32 crosses the outline on the left and on the right, so at least one partly covered
    // pixel is due on each side.
    check(partial >= 2, "the disc's edge is anti-aliased");
    check(plat::webCanvasReadBacks() == reads + 1, "many reads after one drawing read back once");

    auto g = f.makeCanvas(64, 64);
    g->fillRect({0, 0, 64, 64}, plat::Paint::radial(32, 32, 42, {{0, 0xFF404958}, {1, 0xFF13191E}}));
    const uint32_t centre = g->getPixel(32, 32);
    check(std::abs(int((centre >> 16) & 0xFF) - 0x40) <= 2 && std::abs(int(centre & 0xFF) - 0x58) <= 2,
          "radial centre colour " + hex(centre));
    // The corner pixel lies about 44.5 from the centre, past the radius of 42.
    checkPixel(*g, 0, 0, 0xFF13191E, "beyond the radius the outer colour holds");

    auto r = f.makeCanvas(100, 60);
    r->fillRoundRect({10, 10, 80, 40}, 20,
                     plat::Paint::linear(0, 0, 0, 60, {{0, 0xFFFFFFFF}, {1, 0xFF000000}}));
    check((r->getPixel(11, 11) >> 24) == 0, "rounded corner is empty");
    check((r->getPixel(50, 30) >> 24) == 0xFF, "inside the rounded rectangle");
    check((r->getPixel(50, 12) & 0xFF) > (r->getPixel(50, 48) & 0xFF), "gradient runs top to bottom");

    auto m = f.makeCanvas(40, 40);
    const plat::Paint white = plat::Paint::solid(0xFFFFFFFF);
    plat::Stroke s;
    s.width = 8;
    s.miterLimit = 16;
    // The stroke reaches 4 outside the path, so a mitred corner comes to (6, 6) and covers pixel
    // 7,7 in full. A bevel from (6, 10) to (10, 6) would leave that pixel out.
    m->drawPolygon({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, &white, &s);
    checkPixel(*m, 7, 7, 0xFF000000, "mitred corner is square, black");
    checkPixel(*m, 20, 20, 0xFFFFFFFF, "polygon fill");

    auto d = f.makeCanvas(50, 50);
    d->drawCanvas(*m, plat::Matrix::translate(5, 5), false);
    checkPixel(*d, 25, 25, 0xFFFFFFFF, "drawn canvas");
    // Moved by 5, pixel 12,12 shows the source's 7,7, the stroke corner checked above.
    checkPixel(*d, 12, 12, 0xFF000000, "drawn canvas, moved");
    auto e = f.makeCanvas(50, 50, 0xFF00FF00);
    e->copyPixels(*m, 0, 0);
    // The source is transparent at 1,1, so blending would have left the green fill there.
    checkPixel(*e, 1, 1, 0, "copy replaces, it does not blend");
    checkPixel(*e, 45, 45, 0xFF00FF00, "outside the copy the fill stays");
    // Pixels written here, then drawn over by the browser: both survive.
    e->fillRect({40, 0, 10, 10}, plat::Paint::solid(0xFFFF0000));
    checkPixel(*e, 1, 1, 0, "the copied pixels reached the browser");
    checkPixel(*e, 45, 5, 0xFFFF0000, "the browser's drawing came back");
}

void clips(plat::CanvasFactory& f) {
    check(f.loadClip("/assets/no_such_clip.svg") == nullptr, "a missing picture gives no clip");
    auto clip = f.loadClip("/assets/PowerBtn.svg");
    check(clip != nullptr, "the boost button picture was decoded before start");
    // Without the picture the rest of this group is skipped, the canvas copy included, so the
    // total of checks drops as well.
    if (!clip) return;
    const plat::Rect b = clip->bounds();
    // The desktop reports (40, 40, 300, 300): the disc without the glow its filter spreads.
    check(std::abs(b.x - 40) <= 1 && std::abs(b.y - 40) <= 1 && std::abs(b.width - 300) <= 1 &&
              std::abs(b.height - 300) <= 1,
          "boost button bounds " + std::to_string(b.x) + "," + std::to_string(b.y) + " " +
              std::to_string(b.width) + "x" + std::to_string(b.height));
    auto c = f.makeCanvas(380, 380);
    c->drawClip(*clip, plat::Matrix::translate(0, 0), true);
    check((c->getPixel(190, 190) >> 24) == 0xFF, "the picture is drawn");
    const plat::Rect only{0, 0, 100, 380};
    auto d = f.makeCanvas(380, 380);
    d->drawClip(*clip, plat::Matrix::translate(0, 0), true, &only);
    // Pixel 190,190 was opaque in the unclipped drawing; here it lies right of the clip's edge at
    // x = 100.
    checkPixel(*d, 190, 190, 0, "clipped away");

    auto src = f.makeCanvas(10, 10, 0xFF2040A0);
    auto snap = f.clipFromCanvas(*src);
    // Repainting the source after the clip was made shows whether the clip kept its own pixels:
    // 8,8 maps to 3,3 of the source and must still be the old blue.
    src->fillRect({0, 0, 10, 10}, plat::Paint::solid(0xFFFFFFFF));
    auto onto = f.makeCanvas(20, 20);
    onto->drawClip(*snap, plat::Matrix::translate(5, 5), false);
    checkPixel(*onto, 8, 8, 0xFF2040A0, "a clip of a canvas is a copy, taken when made");
    checkPixel(*onto, 2, 2, 0, "outside the copied clip");
}

void text(plat::CanvasFactory& f) {
    plat::TextFormat t;
    t.fontFile = kFont;
    t.size = 52;
    // Liberation Sans advances: "M" 1706/2048 em, "i" 455/2048 em.
    check(std::abs(f.measureText("M", t).width - 52 * 1706.0 / 2048) < 0.05,
          "advance of M in the bundled font");
    check(std::abs(f.measureText("i", t).width - 52 * 455.0 / 2048) < 0.05,
          "advance of i in the bundled font");
    const double line = f.measureText("Hello", t).height;
    check(line > 52 && line < 70, "line height " + std::to_string(line));

    plat::TextFormat b;
    b.fontFile = kBold;
    b.size = 45;
    b.wrap = true;
    b.align = plat::TextFormat::Align::Center;
    b.boxWidth = 300;
    const plat::TextExtent wrapped = f.measureText("Joystick Control", b);
    // Two lines should be about twice as high as one; 1.8 leaves some slack.
    check(wrapped.height > 1.8 * f.measureText("Joystick", b).height, "wrapped in two lines");
    check(wrapped.width <= 300, "wrapped within the box");

    auto c = f.makeCanvas(200, 80);
    t.argb = 0xFFFFFFFF;
    c->drawText("I", t, 10, 10);
    int lit = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 200; ++x) lit += (c->getPixel(x, y) >> 24) > 128;
    check(lit > 100, "the glyph was drawn");
    checkPixel(*c, 5, 5, 0, "nothing drawn beside the glyph");
}

void stores() {
    // This empties the whole origin's storage, not just the store named Check.
    EM_ASM({ localStorage.clear(); });
    {
        auto s = plat::openLocalStore("Check");
        check(!s->has("best_score"), "a new store is empty");
        s->set("best_score", "1234");
        s->set("odd\tkey", "line\nbreak \xC3\xA9");
        check(s->flush(), "flush writes");
    }
    {
        // A second store object, opened after the first has gone out of scope, has to get the
        // values from localStorage.
        auto s = plat::openLocalStore("Check");
        check(s->get("best_score") == "1234", "a value survives reopening");
        check(s->get("odd\tkey") == "line\nbreak \xC3\xA9", "escapes and non-ASCII bytes survive");
    }
    // Damaged: one byte of the text changed; foreign: a character that is no byte.
    EM_ASM({
        var v = localStorage.getItem("QuorlSnake.store.Check");
        localStorage.setItem("QuorlSnake.store.Check", v.replace("1234", "9234"));
    });
    // 9234 has the length and form of a proper score, so form alone cannot show the damage.
    check(!plat::openLocalStore("Check")->has("best_score"), "a damaged item is not trusted");
    EM_ASM({ localStorage.setItem("QuorlSnake.store.Check", String.fromCharCode(0x4e00) + " not ours"); });
    check(!plat::openLocalStore("Check")->has("best_score"), "a foreign item is not trusted");
    {
        auto s = plat::openLocalStore("Check");
        s->set("best_score", "77");
        check(s->flush(), "a good store replaces a bad one");
        // Opened while `s` is still alive, so it is flush, not the destructor, that must have
        // written the item.
        check(plat::openLocalStore("Check")->get("best_score") == "77", "and reads back");
    }
    EM_ASM({ localStorage.clear(); });
}

} // namespace

// main returns before the assets are ready, so the runtime has to stay alive for the later call.
// If the preparation fails, the checks do not run and window.qsCheck stays unset.
int main() {
    EM_ASM({ QS.prepareAssets('/assets').then(function() { Module._qs_check_run(); }); });
    return 0;
}

// C linkage gives JavaScript the plain name _qs_check_run, and the keep-alive mark stops the
// linker from dropping a function that no C++ code calls.
extern "C" EMSCRIPTEN_KEEPALIVE void qs_check_run() {
    auto f = plat::makeWebCanvasFactory();
    pixels(*f);
    shapes(*f);
    clips(*f);
    text(*f);
    stores();
    g_json = "{\"checks\":" + std::to_string(g_checks) + ",\"failures\":[";
    for (size_t i = 0; i < g_failures.size(); ++i) {
        g_json += i ? ",\"" : "\"";
        // Quotes and backslashes become spaces so that a message cannot end its JSON string early.
        // Control characters pass through, and JSON.parse rejects them, so check labels must not
        // contain any.
        for (char ch : g_failures[i]) g_json += ch == '"' || ch == '\\' ? ' ' : ch;
        g_json += "\"";
    }
    g_json += "]}";
    // Set last and in one step, so once window.qsCheck exists its result is complete.
    EM_ASM({ window.qsCheck = JSON.parse(UTF8ToString($0)); }, g_json.c_str());
}
