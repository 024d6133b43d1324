// The web platform (see web_platform.h): WebGL context, html5.h events, the frame loop and the
// HTML name field.
#include "platform/web/web_platform.h"
#include "platform/web/web_canvas.h"
#include "platform/web/web_http.h"
#include "platform/web/web_services.h"
#include "platform/web/web_sheet_cache.h"
#include "platform/web/web_store.h"
#include "platform/web/web_websocket.h"

#include <GLES2/gl2.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kCanvas = "#canvas";
// What a frame spends at most on sending sheets ahead of their use, and the rows sent at a time
// (a 2048-pixel sheet's 64 rows are half a megabyte); more while the first picture waits for them.
constexpr double kSendAheadMs = 4, kSendFirstAheadMs = 12;
constexpr int kSendAheadRows = 64;
// The start-up's slices (WebPlatform::startSlice): each does about this much work and one piece
// more, so that no task of the start is long (50 ms) even on a phone four times slower than this
// machine.
constexpr double kStartSliceMs = 4;

// clang-format off
EM_JS(void, qs_js_keep_awake, (int on), { QS.keepAwake(on); });
// The oldest name field event not yet taken: 1 focus, 2 blur, 3 input (its text in *text,
// malloc'd), 0 when there is none.
EM_JS(int, qs_js_take_field_event, (char** text), {
    var e = QS.fieldEvents.shift();
    if (!e) return 0;
    var n = lengthBytesUTF8(e[1]) + 1, p = _malloc(n);
    stringToUTF8(e[1], p, n);
    HEAP32[text >> 2] = p;
    return e[0];
});
EM_JS(void, qs_js_field_sync, (int shown, double x, double y, double k, double alpha, double fontSize, uint32_t color,
                               const char* text, int focused, int touchable, const char* placeholder),
      { QS.fieldSync(shown, x, y, k, alpha, fontSize, color, UTF8ToString(text), focused, touchable,
                     UTF8ToString(placeholder)); });
EM_JS(void, qs_js_graphics_lost, (int on), { QS.graphicsLost(on); });
EM_JS(int, qs_js_field_has_focus, (void), { return QS.field && document.activeElement === QS.field.el ? 1 : 0; });
EM_JS(void, qs_js_first_frame, (void), { QS.firstFrameDrawn(); });
// Whether the keyboard is the page's own (no field or button has the focus).
EM_JS(int, qs_js_page_has_keys, (void), {
    var a = document.activeElement;
    return !a || a === document.body || a === Module.canvas ? 1 : 0;
});
EM_JS(void, qs_js_canvas_corner, (double* left, double* top), {
    var r = Module.canvas.getBoundingClientRect();
    HEAPF64[left >> 3] = r.left;
    HEAPF64[top >> 3] = r.top;
});
EM_JS(int, qs_js_portrait, (void), { return QS.portrait() ? 1 : 0; });
// The next slice of the start-up, in a task of its own soon after this one (WebPlatform::startSlice).
EM_JS(void, qs_js_next_slice, (void), { QS.nextSlice(); });
EM_JS(void, qs_js_fail, (const char* why), { QS.fail(UTF8ToString(why)); });
// clang-format on

plat::WebPlatform* self(void* user) {
    return static_cast<plat::WebPlatform*>(user);
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
    return self(user)->touchEvent(type, e);
}
// A cancelled touch ends like a lifted one; the event itself cannot be cancelled, so it is not
// asked to be (that would be an error in the console).
EM_BOOL onTouchCancel(int type, const EmscriptenTouchEvent* e, void* user) {
    self(user)->touchEvent(type, e);
    return EM_FALSE;
}
EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
    return self(user)->mouseEvent(type, e);
}
EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
    return self(user)->keyEvent(type, e);
}
EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    self(user)->visibilityChanged(e->hidden);
    return EM_FALSE;
}
EM_BOOL onContextLost(int, const void*, void* user) {
    self(user)->lostContext();
    return EM_TRUE; // preventDefault: we want the context back
}
EM_BOOL onContextRestored(int, const void*, void* user) {
    self(user)->restoredContext();
    return EM_TRUE;
}
EM_BOOL onAnimationFrame(double, void* user) {
    self(user)->frame();
    return EM_TRUE;
}

} // namespace

namespace plat {

// ---- stage --------------------------------------------------------------------------------------

double WebStage::nowMs() {
    return emscripten_get_now() - clockOriginMs;
}

void WebStage::setKeepAwake(bool on) {
    keepAwake = on;
    qs_js_keep_awake(on ? 1 : 0);
}

// ---- platform -----------------------------------------------------------------------------------

WebPlatform::WebPlatform(uint64_t seed) {
    stage_.clockOriginMs = emscripten_get_now() - 1000.0; // the clock starts at 1000, as on the desktop
    stage_.rng.reseed(seed);
    stage_.version = "WEB " + std::to_string(__EMSCRIPTEN_major__) + "," +
                     std::to_string(__EMSCRIPTEN_minor__) + "," + std::to_string(__EMSCRIPTEN_tiny__) + ",0";
    services_ = makeWebServices();
}

std::unique_ptr<WebPlatform> WebPlatform::create(uint64_t seed, std::string* error) {
    std::unique_ptr<WebPlatform> p(new WebPlatform(seed));
    std::string err;
    if (!p->makeContext(&err)) {
        if (error) *error = err;
        return nullptr;
    }
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(kCanvas, &w, &h);
    p->stage_.stageWidth = w;
    p->stage_.stageHeight = h;
    p->ratio_.reset(emscripten_get_device_pixel_ratio()); // drawn at the device's until adaptPixelRatio
    // The page is the game's whole screen.
    p->stage_.fullScreenWidth = w;
    p->stage_.fullScreenHeight = h;
    p->scene_.sendsAhead = true;  // the frame loop sends the sheets a part a frame
    p->scene_.slicesStart = true; // and the start-up is built a piece a task (startSlice)
    // Drawn at the device's ratio until the ratio follows the frame times (once the start-up's
    // pictures are drawn).
    p->ratio_.reset(emscripten_get_device_pixel_ratio());

    emscripten_set_touchstart_callback(kCanvas, p.get(), EM_TRUE, onTouch);
    emscripten_set_touchmove_callback(kCanvas, p.get(), EM_TRUE, onTouch);
    emscripten_set_touchend_callback(kCanvas, p.get(), EM_TRUE, onTouch);
    emscripten_set_touchcancel_callback(kCanvas, p.get(), EM_TRUE, onTouchCancel);
    emscripten_set_mousedown_callback(kCanvas, p.get(), EM_TRUE, onMouse);
    // Moves and releases are followed outside the canvas too, so a drag that leaves it ends.
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, p.get(), EM_TRUE, onMouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, p.get(), EM_TRUE, onMouse);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, p.get(), EM_TRUE, onKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, p.get(), EM_TRUE, onKey);
    emscripten_set_visibilitychange_callback(p.get(), EM_TRUE, onVisibility);
    emscripten_set_webglcontextlost_callback(kCanvas, p.get(), EM_TRUE, onContextLost);
    emscripten_set_webglcontextrestored_callback(kCanvas, p.get(), EM_TRUE, onContextRestored);

    EmscriptenVisibilityChangeEvent vis;
    if (emscripten_get_visibility_status(&vis) == EMSCRIPTEN_RESULT_SUCCESS) p->hidden_ = vis.hidden;
    p->portrait_ = qs_js_portrait() != 0;
    p->active_ = !p->hidden_ && !p->portrait_;
    return p;
}

WebPlatform::~WebPlatform() {
    emscripten_cancel_main_loop();
    emscripten_html5_remove_all_event_listeners();
    if (context_) {
        emscripten_webgl_make_context_current(context_);
        renderer_.reset();
        emscripten_webgl_destroy_context(context_);
    }
}

bool WebPlatform::makeContext(std::string* error) {
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.alpha = EM_FALSE; // an opaque canvas: the page composites it without blending
    a.depth = EM_FALSE;
    a.stencil = EM_FALSE;
    // Multisampling smooths only the edges of the quads, and every picture fades out to
    // transparent before its quad ends, so it changes nothing that is seen; at two or more pixels
    // to a CSS pixel it would only multiply the cost of every pixel drawn.
    a.antialias = emscripten_get_device_pixel_ratio() < 2 ? EM_TRUE : EM_FALSE;
    a.premultipliedAlpha = EM_TRUE;
    a.preserveDrawingBuffer = EM_FALSE;
    a.majorVersion = 1;
    a.minorVersion = 0;
    // The renderer draws with WebGL 1 alone (16-bit indices, no extension); turning every
    // extension on costs a software rasteriser tens of milliseconds before the first frame.
    a.enableExtensionsByDefault = EM_FALSE;
    context_ = emscripten_webgl_create_context(kCanvas, &a);
    if (context_ <= 0 && a.antialias) {
        a.antialias = EM_FALSE; // some GPUs refuse multisampling; draw without it
        context_ = emscripten_webgl_create_context(kCanvas, &a);
    }
    if (context_ <= 0) {
        *error = "this browser cannot make a WebGL context";
        context_ = 0;
        return false;
    }
    emscripten_webgl_make_context_current(context_);
    // The shaders compile and link beside the page where the browser can (the status is asked
    // once the game is built: WebPlatform::startSlice); elsewhere the first ask waits for them.
    const bool parallel =
        emscripten_webgl_enable_extension(context_, "KHR_parallel_shader_compile") == EM_TRUE;
    std::string rerr;
    renderer_ = GlRenderer::create(&rerr, true);
    if (renderer_) renderer_->parallelCompile = parallel;
    if (!renderer_) {
        *error = "cannot set up the renderer: " + rerr;
        return false;
    }
    return true;
}

WebSocketConnector* WebPlatform::webSockets() {
    if (!sockets_) sockets_ = makeWebConnector();
    return sockets_.get();
}

HttpClient* WebPlatform::http() {
    if (!http_) http_ = makeFetchHttp();
    return http_.get();
}

CanvasFactory* WebPlatform::canvasFactory() {
    if (!canvas_) canvas_ = makeWebCanvasFactory();
    return canvas_.get();
}

SheetCache* WebPlatform::sheetCache() {
    if (!sheets_) sheets_ = openWebSheetCache();
    return sheets_.get();
}

std::unique_ptr<KeyValueStore> WebPlatform::openStore(const std::string& name) {
    return openLocalStore(name);
}

// ---- activity -----------------------------------------------------------------------------------

void WebPlatform::endAllTouches() {
    if (mouseDown_) {
        mouseDown_ = false;
        if (stage_.onTouchEnd) stage_.onTouchEnd({0, -1, -1});
    }
    for (const int id : touchIds_.endAll())
        if (stage_.onTouchEnd) stage_.onTouchEnd({id, -1, -1});
    const bool boosted = boostKey_ || boostMouse_;
    boostKey_ = boostMouse_ = false;
    if (boosted && onBoostKey) onBoostKey(false);
}

void WebPlatform::updateActive() {
    // Without a context nothing is seen: the game waits as it does behind a hidden page.
    const bool on = !hidden_ && !portrait_ && !contextLost_;
    if (on == active_) return;
    active_ = on;
    if (!on) {
        endAllTouches(); // touches do not survive leaving the page: none stays stuck
        if (stage_.onDeactivate) stage_.onDeactivate();
    } else if (stage_.onActivate) {
        stage_.onActivate();
    }
}

void WebPlatform::visibilityChanged(bool hidden) {
    hidden_ = hidden;
    updateActive();
}

void WebPlatform::setPortrait(bool portrait) {
    portrait_ = portrait;
    updateActive();
}

// ---- input --------------------------------------------------------------------------------------

double WebPlatform::toStageX(double cssX) const {
    double w = 0, h = 0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    // Measured from the corner of the scene's viewport, the game's area of the canvas.
    return (w > 0 ? cssX * double(stage_.stageWidth) / w : cssX) - scene_.viewportX;
}

double WebPlatform::toStageY(double cssY) const {
    double w = 0, h = 0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    return (h > 0 ? cssY * double(stage_.stageHeight) / h : cssY) - scene_.viewportY;
}

bool WebPlatform::touchEvent(int type, const void* event) {
    const auto* e = static_cast<const EmscriptenTouchEvent*>(event);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        const TouchPoint at{0, toStageX(double(t.targetX)), toStageY(double(t.targetY))};
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
            if (!active_ || starting()) continue; // a paused game, or one not shown yet, takes no new touch
            const auto begun = touchIds_.begin(t.identifier);
            if (begun.ends && stage_.onTouchEnd) stage_.onTouchEnd({*begun.ends, at.x, at.y});
            ++counters_.touchesBegun;
            if (stage_.onTouchBegin) stage_.onTouchBegin({begun.id, at.x, at.y});
        } else {
            const bool end = type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL;
            const std::optional<int> id = end ? touchIds_.ended(t.identifier) : touchIds_.moved(t.identifier);
            auto& handler = end ? stage_.onTouchEnd : stage_.onTouchMove;
            if (id && handler) handler({*id, at.x, at.y});
        }
    }
    return EM_TRUE; // no scrolling, zooming or mouse events made of touches
}

bool WebPlatform::mouseEvent(int type, const void* event) {
    const auto* e = static_cast<const EmscriptenMouseEvent*>(event);
    // The window's events come in page coordinates: measure from the canvas's corner.
    double left = 0, top = 0;
    qs_js_canvas_corner(&left, &top);
    const double sx = toStageX(double(e->clientX) - left), sy = toStageY(double(e->clientY) - top);
    const bool boostBefore = boostKey_ || boostMouse_;
    bool handled = false;
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
        if (!active_ || starting()) {
            // a paused game, or one not shown yet, takes no new press
        } else if (e->button == 0 && !mouseDown_) {
            mouseDown_ = true;
            ++counters_.touchesBegun;
            if (stage_.onTouchBegin) stage_.onTouchBegin({0, sx, sy});
            handled = true;
        } else if (e->button == 2) {
            boostMouse_ = true;
            handled = true;
        }
    } else if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
        if (mouseDown_ && stage_.onTouchMove) stage_.onTouchMove({0, sx, sy});
    } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
        if (e->button == 0 && mouseDown_) {
            mouseDown_ = false;
            if (stage_.onTouchEnd) stage_.onTouchEnd({0, sx, sy});
        } else if (e->button == 2) {
            boostMouse_ = false;
        }
    }
    const bool boostAfter = boostKey_ || boostMouse_;
    if (boostAfter != boostBefore && onBoostKey) onBoostKey(boostAfter);
    // A press on the canvas is ours (no text selection, no focus change); the window's moves
    // and releases go on to the rest of the page.
    return handled;
}

bool WebPlatform::keyEvent(int type, const void* event) {
    const auto* e = static_cast<const EmscriptenKeyboardEvent*>(event);
    if (std::strcmp(e->code, "Space") != 0 && std::strcmp(e->key, " ") != 0) return EM_FALSE;
    // A space typed into the name, or pressing a dialog's button, is not the boost; nor is one
    // pressed before the game is shown.
    if (nameField_.focused || !qs_js_page_has_keys()) return EM_FALSE;
    if (starting() && type == EMSCRIPTEN_EVENT_KEYDOWN) return EM_TRUE;
    const bool before = boostKey_ || boostMouse_;
    boostKey_ = type == EMSCRIPTEN_EVENT_KEYDOWN;
    const bool after = boostKey_ || boostMouse_;
    if (after != before && onBoostKey) onBoostKey(after);
    return EM_TRUE; // no page scroll on space
}

// ---- GL context ---------------------------------------------------------------------------------

void WebPlatform::lostContext() {
    if (contextLost_) return;
    contextLost_ = true;
    ++counters_.contextLosses;
    renderer_->contextLost();
    qs_js_graphics_lost(1);
    updateActive();
}

void WebPlatform::restoredContext() {
    emscripten_webgl_make_context_current(context_);
    if (renderer_->contextRestored()) {
        contextLost_ = false;
        ++counters_.contextRestores;
        qs_js_graphics_lost(0);
        updateActive();
    }
}

// ---- name field ---------------------------------------------------------------------------------

void WebPlatform::takeFieldEvents() {
    char* text = nullptr;
    for (int kind = qs_js_take_field_event(&text); kind != 0; kind = qs_js_take_field_event(&text)) {
        const std::string value = text ? text : "";
        std::free(text);
        text = nullptr;
        if (kind == 1) {
            if (nameField_.focused) continue;
            nameField_.focused = true;
            if (nameField_.onFocusIn) nameField_.onFocusIn();
        } else if (kind == 2) {
            if (!nameField_.focused) continue; // the game dropped the focus itself
            nameField_.focused = false;
            if (nameField_.onFocusOut) nameField_.onFocusOut();
        } else if (kind == 3) {
            // The whole text as the browser has it, less what the field does not allow.
            nameField_.text.clear();
            nameField_.insertText(decodeUtf8(value));
        }
    }
}

void WebPlatform::syncField() {
    const NameField& f = nameField_;
    const bool shown = f.inOverlay && f.visible && active_;
    const bool placeholder = !f.focused && !f.placeholder.empty() && f.text == f.placeholder;
    // The field is placed in the game's area of the canvas (see toStageX).
    qs_js_field_sync(shown ? 1 : 0, f.x + scene_.viewportX, f.y + scene_.viewportY, f.scale,
                     std::clamp(f.alpha, 0.0, 1.0), f.fontSize, f.textColor, f.text.c_str(),
                     f.focused ? 1 : 0, f.touchable ? 1 : 0, placeholder ? f.placeholder.c_str() : "");
}

// ---- frames -------------------------------------------------------------------------------------

void WebPlatform::startLoop() {
    emscripten_request_animation_frame_loop(onAnimationFrame, this);
}

void WebPlatform::adaptPixelRatio(bool on) {
    if (on == adaptRatio_) return;
    adaptRatio_ = on;
    ratio_.reset(emscripten_get_device_pixel_ratio());
    lastFrameMs_ = -1;
    applyPixelRatio();
}

// The drawing buffer to the ratio's share of the stage; the next frame draws it whole.
void WebPlatform::applyPixelRatio() {
    const double k = ratio_.ratio() / ratio_.deviceRatio();
    renderer_->drawScale = std::isfinite(k) && k > 0 && k < 1 ? k : 1;
    const int w = renderer_->scaledSize(stage_.stageWidth), h = renderer_->scaledSize(stage_.stageHeight);
    int cw = 0, ch = 0;
    emscripten_get_canvas_element_size(kCanvas, &cw, &ch);
    if (cw != w || ch != h) emscripten_set_canvas_element_size(kCanvas, w, h);
    shown_.forget();
}

void WebPlatform::frame() {
    // The time since the last frame tells whether drawing it kept the display's time; frames
    // that drew nothing, or that ran behind a hidden page, tell nothing.
    const double now = emscripten_get_now();
    if (adaptRatio_ && lastDrawn_ && lastFrameMs_ >= 0 && active_ && !contextLost_ &&
        ratio_.frame(now - lastFrameMs_))
        applyPixelRatio();
    lastFrameMs_ = now;
    lastDrawn_ = false;
    services_->poll();
    takeFieldEvents();
    // The game's frames run from its first drawn one on: until then its build, its shaders and
    // the sheets of its first frame go on in slices of their own (startSlice).
    const bool ran = !scene_.rootDelivered || !starting() ? scene_.tick() : false;
    if (ran) ++counters_.framesRun;
    if (!slicing_ && (scene_.onBuildSlice || (counters_.framesDrawn == 0 && !scene_.texturesAhead.empty()))) {
        slicing_ = true;
        qs_js_next_slice();
    }
    // The sheets go to the GPU a part a frame (a whole sheet and its mip-maps at once is a long
    // task on a phone); the first picture waits for the sheets it is drawn from.
    if (!slicing_) sendAhead(counters_.framesDrawn == 0 ? kSendFirstAheadMs : kSendAheadMs);
    const bool sheetsComing = counters_.framesDrawn == 0 && !scene_.texturesAhead.empty();
    const Viewport vp{scene_.viewportX, scene_.viewportY, scene_.viewportWidth, scene_.viewportHeight};
    // A frame that would show the picture already on the canvas does no GL work at all.
    const bool drawing =
        ran && !contextLost_ && !sheetsComing &&
        shown_.changed(*scene_.root, FrameTarget{vp, stage_.stageWidth, stage_.stageHeight,
                                                 renderer_->clearColor, renderer_->generation()});
    // The sheets are packed from the second frame on: the first is drawn sooner, and a sheet it
    // draws is uploaded from its bitmap, then packed, instead of packed and unpacked again.
    if ((counters_.framesDrawn > 0 || !drawing) && scene_.texturesAhead.empty()) {
        for (const TexturePtr& t : scene_.texturesToKeep) renderer_->keepBitmap(t);
        scene_.texturesToKeep.clear();
    }
    if (drawing) {
        renderer_->render(*scene_.root, vp, stage_.stageWidth, stage_.stageHeight);
        if (++counters_.framesDrawn == 1) qs_js_first_frame();
        lastDrawn_ = true;
    }
    syncField();
    if (afterFrame) afterFrame();
}

void WebPlatform::sendAhead(double budgetMs) {
    if (contextLost_ || scene_.texturesAhead.empty()) return;
    const double start = emscripten_get_now();
    std::vector<Scene::AheadTexture>& ahead = scene_.texturesAhead;
    size_t done = 0;
    while (done < ahead.size() && emscripten_get_now() - start < budgetMs)
        if (renderer_->uploadAhead(ahead[done].texture, ahead[done].version, kSendAheadRows)) ++done;
    ahead.erase(ahead.begin(), ahead.begin() + std::ptrdiff_t(done));
}

void WebPlatform::startSlice() {
    slicing_ = false;
    bool more = false; // the first frame waits for another slice
    if (scene_.onBuildSlice) {
        // The build runs on the stage's clock; a piece never starts past the slice's time.
        const std::function<bool(double)> build = scene_.onBuildSlice;
        build(kStartSliceMs);
        more = true; // built or not, the shaders and the sheets come next
    } else if (counters_.framesDrawn == 0 && !contextLost_) {
        // The shaders, left to link beside the page, are asked for once the build is done (each
        // ask is a round trip), then the sheets the first frame draws from go up.
        const GlRenderer::Linking link = renderer_->finishLinking(false);
        if (link == GlRenderer::Linking::Failed) {
            const std::string why = "cannot set up the renderer: " + renderer_->lastError();
            qs_js_fail(why.c_str());
            return;
        }
        if (link == GlRenderer::Linking::Ready) sendAhead(kStartSliceMs);
        more = link == GlRenderer::Linking::Pending || !scene_.texturesAhead.empty();
    }
    // Until the first frame can be drawn, the next slice comes as soon as the page allows; the
    // frames go on meanwhile and draw once all is there.
    if (more) {
        slicing_ = true;
        qs_js_next_slice();
    }
}

bool WebPlatform::readPixels(int x, int y, int w, int h, std::vector<uint8_t>& rgba) {
    if (contextLost_) return false;
    const Viewport vp{scene_.viewportX, scene_.viewportY, scene_.viewportWidth, scene_.viewportHeight};
    renderer_->render(*scene_.root, vp, stage_.stageWidth, stage_.stageHeight);
    // The rectangle is in the stage's pixels; at a lower pixel ratio the buffer has fewer.
    if (renderer_->drawScale < 1) {
        const double k = renderer_->drawScale;
        const int x1 = int(std::lround((x + w) * k)), y1 = int(std::lround((y + h) * k));
        x = int(std::lround(x * k)), y = int(std::lround(y * k));
        w = std::max(1, x1 - x), h = std::max(1, y1 - y);
    }
    return renderer_->readPixels(x, y, w, h, renderer_->scaledSize(stage_.stageHeight), rgba);
}

} // namespace plat
