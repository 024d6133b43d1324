// The web platform: the page's canvas with a WebGL 1 context drawn by the shared GLES 2
// renderer, one game frame per requestAnimationFrame, touches from emscripten/html5.h on the
// canvas, the Canvas2D canvas, localStorage stores, the HTML name field and dialogs.
//
// Input: every finger is a touch with its own id (1 and up), taken from the browser's touch
// identifiers and converted from CSS pixels to stage pixels (the stage's width / rect.width). The
// left mouse button is one more finger with id 0, for desktop browsers; the right mouse button
// and the space bar report through `onBoostKey`. Touch callbacks return true, so the browser
// neither scrolls, zooms nor makes mouse events of them.
//
// The page is active while it is visible and held in landscape; leaving either ends every touch
// and reports onDeactivate, coming back reports onActivate.
//
// A lost WebGL context is accepted (the loss event's default is prevented, so the browser
// restores it); while it is away the game runs on without drawing, and on restore the renderer
// rebuilds its objects and uploads every texture again from its kept bitmap.
#pragma once

#include "base/random.h"
#include "platform/frame_change.h"
#include "platform/gl/gl_renderer.h"
#include "platform/pixel_ratio.h"
#include "platform/platform.h"
#include "platform/touch_ids.h"

#include <functional>
#include <memory>
#include <string>

namespace plat {

class WebStage : public Stage {
  public:
    double nowMs() override;
    double random() override { return rng.next(); }
    void setKeepAwake(bool on) override; // the screen wake lock, where the browser has one

    Random rng{1};
    double clockOriginMs = 0;
};

// What the page counted, for its tests and for measuring the first frame.
struct WebCounters {
    int framesRun = 0;   // frames the game ran
    int framesDrawn = 0; // of those, the frames rendered to the canvas (a frame with nothing new is not)
    int contextLosses = 0;
    int contextRestores = 0;
    int touchesBegun = 0;
    double firstFrameMs = -1; // performance.now() when the first frame was drawn
};

class WebPlatform : public Platform {
  public:
    // Makes the WebGL context on "#canvas" and the renderer; nullptr with the reason in `error`
    // when the browser has no WebGL.
    static std::unique_ptr<WebPlatform> create(uint64_t seed, std::string* error = nullptr);
    ~WebPlatform() override;
    WebPlatform(const WebPlatform&) = delete;
    WebPlatform& operator=(const WebPlatform&) = delete;

    // plat::Platform
    Stage& stage() override { return stage_; }
    Scene& scene() override { return scene_; }
    std::unique_ptr<KeyValueStore> openStore(const std::string& name) override;
    std::string assetDir() const override { return "/assets"; }
    NameField& nameField() override { return nameField_; }
    Services& services() override { return *services_; }
    CanvasFactory* canvasFactory() override;
    SheetCache* sheetCache() override;         // the browser's IndexedDB, read before the start
    WebSocketConnector* webSockets() override; // the browser's sockets, made on first use
    HttpClient* http() override;               // the browser's fetch, made on first use

    // Starts one frame per requestAnimationFrame; returns at once.
    void startLoop();
    // One turn: service answers and name field events, the game's frame, the picture (when it
    // is not the one on the canvas already: see frame_change.h), the field.
    void frame();
    // Draws the scene now and reads a rectangle of it (RGBA rows from the top). False when the
    // context is lost.
    bool readPixels(int x, int y, int w, int h, std::vector<uint8_t>& rgba);
    // One piece of the start-up in a task of its own (the page's message loop calls it): the
    // game's build (Scene::onBuildSlice), then the sheets the first frame draws from, a part at
    // a time; the next slice is asked for until the first frame can be drawn.
    void startSlice();
    // The start-up is under way: no frame of the game runs, and no touch or key reaches it.
    bool starting() const { return bool(scene_.onBuildSlice) || (counters_.framesDrawn == 0 && slicing_); }
    // The page turned to portrait (true) or back to landscape.
    void setPortrait(bool portrait);
    // From now on (true) the canvas is drawn at a lower pixel ratio while frames come late, and
    // at the device's again when they keep time (pixel_ratio.h); false: at the device's always.
    // The stage keeps its size in the device's pixels: only the drawing buffer shrinks, and the
    // page scales it up to the same place.
    void adaptPixelRatio(bool on);
    double pixelRatio() const { return ratio_.ratio(); } // what the canvas is drawn at now
    const PixelRatioControl& pixelRatioControl() const { return ratio_; }
    PixelRatioControl& pixelRatioControl() { return ratio_; }

    GlRenderer& renderer() { return *renderer_; }
    const WebCounters& counters() const { return counters_; }
    bool contextLost() const { return contextLost_; }
    bool active() const { return active_; }

    std::function<void(bool)> onBoostKey; // right mouse button or space bar held (true) or let go
    std::function<void()> afterFrame;     // at the end of every animation frame

    // Event entry points of the html5.h callbacks (public for them; not for the game).
    bool touchEvent(int type, const void* event);
    bool mouseEvent(int type, const void* event);
    bool keyEvent(int type, const void* event);
    void visibilityChanged(bool hidden);
    void lostContext();
    void restoredContext();

  private:
    explicit WebPlatform(uint64_t seed);
    bool makeContext(std::string* error);
    void updateActive();
    void endAllTouches();
    void takeFieldEvents();
    void syncField();
    void applyPixelRatio();
    double toStageX(double cssX) const;
    double toStageY(double cssY) const;

    WebStage stage_;
    Scene scene_;
    NameField nameField_;
    std::unique_ptr<Services> services_;
    std::unique_ptr<CanvasFactory> canvas_;
    std::unique_ptr<SheetCache> sheets_;
    std::unique_ptr<WebSocketConnector> sockets_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<GlRenderer> renderer_;
    int context_ = 0; // EMSCRIPTEN_WEBGL_CONTEXT_HANDLE
    bool contextLost_ = false;
    bool hidden_ = false, portrait_ = false, active_ = true;
    bool mouseDown_ = false, boostKey_ = false, boostMouse_ = false;
    TouchIds<long> touchIds_; // of the fingers by the browser's touch identifier
    WebCounters counters_;
    FrameChange shown_; // what the last frame drawn showed
    PixelRatioControl ratio_{1};
    bool adaptRatio_ = false;
    double lastFrameMs_ = -1; // when the last frame began
    bool lastDrawn_ = false;  // the last frame drew
    bool slicing_ = false;    // a slice of the start-up is asked for (startSlice)
    void sendAhead(double budgetMs);
};

} // namespace plat
