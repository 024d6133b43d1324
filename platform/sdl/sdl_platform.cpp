// The desktop platform on SDL2: window and GLES 2 context, events to stage handlers, the loop.
#include "platform/sdl/sdl_platform.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/desktop/desktop_services.h"
#include "platform/file_store.h"
#include "platform/png_file.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <SDL.h>

#if defined(__SANITIZE_ADDRESS__)
#define QS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QS_LEAK_CHECKED 1
#endif
#endif
#ifdef QS_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>
#endif

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {

namespace {

double steadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The runtime's version string: platform code and the SDL version, e.g. "LNX 2,26,5,0". Never
// "MAC...": that prefix means a desktop test runtime to the game and would double touch points.
std::string versionString() {
    const std::string name = SDL_GetPlatform();
    std::string code = "SDL";
    if (name == "Linux") code = "LNX";
    else if (name == "Windows") code = "WIN";
    else if (name == "Mac OS X") code = "OSX";
    else if (name == "Android") code = "AND";
    else if (name == "iOS") code = "IOS";
    SDL_version v;
    SDL_GetVersion(&v);
    return code + " " + std::to_string(v.major) + "," + std::to_string(v.minor) + "," + std::to_string(v.patch) + ",0";
}

std::string findAssetDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (char* base = SDL_GetBasePath()) {
        fs::path p = fs::path(base) / ".." / "assets";
        SDL_free(base);
        if (fs::is_directory(p, ec)) return fs::weakly_canonical(p, ec).string();
    }
    return QS_BUILD_ASSET_DIR;
}

#ifdef QS_LEAK_CHECKED
// The GL driver keeps a few allocations for the life of the process and is unloaded before the
// leak checker runs, which then cannot tell whose they were. Pin every library loaded so far
// (the driver among them), so its leaks carry its name and the suppressions below match them.
void pinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void pinLoadedLibraries() {}
#endif

} // namespace


// ---- stores -------------------------------------------------------------------------------------

std::unique_ptr<KeyValueStore> openDesktopStore(const std::string& dataDir, const std::string& name) {
    return plat::openFileStore(dataDir, name);
}

// ---- stage --------------------------------------------------------------------------------------

double SdlStage::nowMs() { return fixedClockMs ? *fixedClockMs : steadyMs() - clockOriginMs; }

void SdlStage::setKeepAwake(bool on) {
    keepAwake = on;
    if (on) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

// ---- platform -----------------------------------------------------------------------------------

SdlPlatform::SdlPlatform(const SdlOptions& o) : demo(o.demo), options_(o) {
    stage_.clockOriginMs = steadyMs() - 1000.0;
    uint64_t seed = o.seed;
    if (!o.hasSeed) {
        seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^
               (uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) << 17);
    }
    stage_.rng.reseed(seed);
}

std::unique_ptr<SdlPlatform> SdlPlatform::create(const SdlOptions& options, Failure* failure, std::string* error) {
    Failure f = Failure::None;
    std::string err;
    std::unique_ptr<SdlPlatform> p(new SdlPlatform(options));

    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driverAsked = asked && *asked;
    // Touches must not turn into mouse clicks nor clicks into touches: each is handled once.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        f = driverAsked ? Failure::Video : Failure::NoDisplay;
        err = std::string("cannot start SDL video: ") + SDL_GetError();
    } else {
        p->sdlStarted_ = true;
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        // SDL falls back to drawing nowhere when there is no display; only do that when asked to.
        if (!driverAsked && (driver == "offscreen" || driver == "dummy")) {
            f = Failure::NoDisplay;
            err = "no display found";
        }
    }
    if (f == Failure::None) {
        // SDL starts text input with the video; the name field starts it only while focused.
        SDL_StopTextInput();
        p->openWindow(&f, &err);
    }
    if (f != Failure::None) {
        if (failure) *failure = f;
        if (error) *error = err;
        return nullptr;
    }

    p->stage_.version = versionString();
    if (!options.dataDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.dataDir, ec);
        p->dataDir_ = options.dataDir;
    } else if (char* pref = SDL_GetPrefPath("QuorlSnake", "QuorlSnake")) {
        p->dataDir_ = pref;
        SDL_free(pref);
    }
    while (p->dataDir_.size() > 1 && (p->dataDir_.back() == '/' || p->dataDir_.back() == '\\')) p->dataDir_.pop_back();
    p->assetDir_ = options.assetDir.empty() ? findAssetDir() : options.assetDir;
    p->services_ = makeDesktopServices(p->dataDir_, options.dialogHelper);
    if (failure) *failure = Failure::None;
    return p;
}

bool SdlPlatform::openWindow(Failure* failure, std::string* error) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int w = options_.windowWidth, h = options_.windowHeight;
    if (options_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the screen's size from the start: without a window manager to make it full
        // screen, the window keeps the size it was made with while SDL reports the screen's.
        SDL_Rect b;
        if (SDL_GetDisplayBounds(0, &b) == 0 && b.w > 0 && b.h > 0) x = b.x, y = b.y, w = b.w, h = b.h;
    }

    // Ask for the multisampling wanted, then halve it until a window and context can be made.
    int want = std::max(0, std::min(options_.samples, 16));
    std::string lastError;
    Failure lastFailure = Failure::Window;
    for (int s = want;; s = s > 2 ? s / 2 : 0) {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, s > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, s);
        window_ = SDL_CreateWindow(options_.title.c_str(), x, y, w, h, flags);
        if (window_) {
            context_ = SDL_GL_CreateContext(window_);
            if (context_) break;
            lastError = std::string("cannot make an OpenGL ES 2 context: ") + SDL_GetError();
            lastFailure = Failure::Context;
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        } else {
            lastError = std::string("cannot open a window: ") + SDL_GetError();
            lastFailure = Failure::Window;
        }
        if (s == 0) {
            *failure = lastFailure;
            *error = lastError;
            return false;
        }
    }
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    pinLoadedLibraries();
    updatePacing();

    std::string rerr;
    renderer_ = GlRenderer::create(&rerr);
    if (!renderer_) {
        *failure = Failure::Renderer;
        *error = "cannot set up the renderer: " + rerr;
        return false;
    }
    samples_ = renderer_->samples();
    updateSizes();
    return true;
}

SdlPlatform::~SdlPlatform() {
    if (context_ && window_) SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    renderer_.reset(); // frees GPU objects while the context is current
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(window_);
    if (sdlStarted_) SDL_Quit();
}

void SdlPlatform::updateSizes() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    stage_.stageWidth = w;
    stage_.stageHeight = h;
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        stage_.fullScreenWidth = mode.w;
        stage_.fullScreenHeight = mode.h;
    } else {
        stage_.fullScreenWidth = w;
        stage_.fullScreenHeight = h;
    }
}

void SdlPlatform::updatePacing() {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    refreshHz_ = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? std::max(0, mode.refresh_rate) : 0;
    const FramePacing p = framePacingFor(refreshHz_);
    // SDL_GL_SetSwapInterval fails where the swap cannot wait (Xvfb, many virtual machines);
    // then the sleep alone keeps the rate. Where it can, the sleep stays a little shorter than the
    // display's frame and only steps in should the swap return at once after all.
    vsync_ = options_.vsync && SDL_GL_SetSwapInterval(p.swapInterval) == 0;
    if (!vsync_) SDL_GL_SetSwapInterval(0);
    pacer_.setFrameMs(vsync_ ? p.frameMs * 0.9 : p.frameMs);
}

void SdlPlatform::paceFrame() {
    const double wait = pacer_.waitMs(steadyMs());
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    pacer_.frameStarted(steadyMs());
}

CanvasFactory* SdlPlatform::canvasFactory() {
    if (!canvas_) canvas_ = makeCairoCanvasFactory();
    return canvas_.get();
}

std::unique_ptr<KeyValueStore> SdlPlatform::openStore(const std::string& name) {
    if (dataDir_.empty()) return nullptr;
    return openDesktopStore(dataDir_, name);
}

// ---- events -------------------------------------------------------------------------------------

bool SdlPlatform::pollEvents() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handleEvent(ev);
    return !quit_;
}

// Window points to the game's: drawable pixels from the corner of the scene's viewport, which
// is the game's area of the window (a band across it when the game is letterboxed).
double SdlPlatform::mouseToStageX(int x) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    return (ww > 0 ? double(x) * double(stage_.stageWidth) / double(ww) : double(x)) - scene_.viewportX;
}

double SdlPlatform::mouseToStageY(int y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    return (wh > 0 ? double(y) * double(stage_.stageHeight) / double(wh) : double(y)) - scene_.viewportY;
}

void SdlPlatform::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (!on) {
        // Touches and held keys do not survive leaving the app: end them so none stays stuck.
        if (mouseDown_) {
            mouseDown_ = false;
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            if (stage_.onTouchEnd) stage_.onTouchEnd({0, mouseToStageX(mx), mouseToStageY(my)});
        }
        auto fingers = std::move(fingers_);
        fingers_.clear();
        for (auto& [key, id] : fingers)
            if (stage_.onTouchEnd) stage_.onTouchEnd({id, -1, -1});
        // A held boost is let go like the touches, before the game hears of the deactivation.
        boostKey_ = boostMouse_ = false;
        reportBoost();
        if (nameField_.focused) nameField_.setFocus(false);
        if (stage_.onDeactivate) stage_.onDeactivate();
    } else {
        if (stage_.onActivate) stage_.onActivate();
    }
}

void SdlPlatform::reportBoost() {
    const bool held = boostKey_ || boostMouse_;
    if (held == boostReported_) return;
    boostReported_ = held;
    if (onBoostKey) onBoostKey(held);
}

void SdlPlatform::touchFromFinger(const SDL_Event& ev) {
    const SDL_TouchFingerEvent& t = ev.tfinger;
    if (t.touchId == SDL_MOUSE_TOUCHID) return; // a mouse pretending to be a finger
    const std::pair<int64_t, int64_t> key{int64_t(t.touchId), int64_t(t.fingerId)};
    // Normalised to the window and not clamped: a finger sliding off the edge goes on counting.
    const TouchPoint at{0, double(t.x) * stage_.stageWidth - scene_.viewportX,
                        double(t.y) * stage_.stageHeight - scene_.viewportY};
    auto it = fingers_.find(key);
    if (ev.type == SDL_FINGERDOWN) {
        if (it == fingers_.end() && nameField_.tap(at.x, at.y)) return; // the field took the tap
        if (it != fingers_.end()) { // a second down without an up: end the old touch first
            if (stage_.onTouchEnd) stage_.onTouchEnd({it->second, at.x, at.y});
            fingers_.erase(it);
        }
        const int id = nextTouchId_;
        nextTouchId_ = nextTouchId_ == INT_MAX ? 1 : nextTouchId_ + 1;
        fingers_.emplace(key, id);
        if (stage_.onTouchBegin) stage_.onTouchBegin({id, at.x, at.y});
    } else if (it != fingers_.end()) { // moves and ends of touches we never saw begin are dropped
        const int id = it->second;
        if (ev.type == SDL_FINGERUP) fingers_.erase(it);
        auto& handler = ev.type == SDL_FINGERUP ? stage_.onTouchEnd : stage_.onTouchMove;
        if (handler) handler({id, at.x, at.y});
    }
}

void SdlPlatform::handleEvent(const SDL_Event& ev) {
    if (nameField_.handleEvent(ev)) return; // keys and text of the focused name field
    switch (ev.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
        quit_ = true;
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        setActive(false);
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        setActive(true);
        break;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
            setActive(false);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
            setActive(true);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const int w = stage_.stageWidth, h = stage_.stageHeight;
            updateSizes();
            if ((w != stage_.stageWidth || h != stage_.stageHeight) && stage_.onResize) stage_.onResize();
            redrawWanted_ = true;
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
            // Without a compositor an uncovered window shows whatever covered it until drawn again.
            redrawWanted_ = true;
            break;
#if SDL_VERSION_ATLEAST(2, 0, 18)
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            updatePacing(); // moved to a screen of another rate
            break;
#endif
        default:
            break;
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        touchFromFinger(ev);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (ev.button.which == SDL_TOUCH_MOUSEID) break;
        if (ev.button.button == SDL_BUTTON_LEFT && !mouseDown_) {
            if (nameField_.tap(mouseToStageX(ev.button.x), mouseToStageY(ev.button.y))) break; // its release is not a touch either
            mouseDown_ = true;
            if (stage_.onTouchBegin) stage_.onTouchBegin({0, mouseToStageX(ev.button.x), mouseToStageY(ev.button.y)});
        } else if (ev.button.button == SDL_BUTTON_RIGHT) {
            boostMouse_ = true;
        }
        break;
    case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
        if (stage_.onTouchMove) stage_.onTouchMove({0, mouseToStageX(ev.motion.x), mouseToStageY(ev.motion.y)});
        break;
    case SDL_MOUSEBUTTONUP:
        if (ev.button.which == SDL_TOUCH_MOUSEID) break;
        if (ev.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            if (stage_.onTouchEnd) stage_.onTouchEnd({0, mouseToStageX(ev.button.x), mouseToStageY(ev.button.y)});
        } else if (ev.button.button == SDL_BUTTON_RIGHT) {
            boostMouse_ = false;
        }
        break;
    case SDL_KEYDOWN:
        if (ev.key.keysym.sym == SDLK_SPACE && !nameField_.focused) boostKey_ = true;
        break;
    case SDL_KEYUP:
        if (ev.key.keysym.sym == SDLK_SPACE) boostKey_ = false;
        break;
    default:
        break;
    }
    reportBoost();
}

// ---- frames -------------------------------------------------------------------------------------

void SdlPlatform::renderScene() {
    if (!frame_) {
        // The root is held without becoming its parent: to the game it stays the top of the tree.
        frame_ = std::make_shared<Layer>();
        frame_->children.push_back(scene_.root);
        frame_->children.push_back(nameField_.overlay);
    }
    frame_->children[0] = scene_.root;
    for (const TexturePtr& t : scene_.texturesToKeep) renderer_->keepBitmap(t);
    scene_.texturesToKeep.clear();
    nameField_.prepare(canvasFactory(), assetDir_ + "/LiberationSans-Regular.ttf", stage_.nowMs());
    const Viewport vp{scene_.viewportX, scene_.viewportY, scene_.viewportWidth, scene_.viewportHeight};
    renderer_->render(*frame_, vp, stage_.stageWidth, stage_.stageHeight);
}

bool SdlPlatform::runFrame() {
    [[maybe_unused]] const bool starting = !scene_.rootDelivered; // this frame delivers the root to the game
    if (!scene_.tick()) return false;
    // A context that lost our objects (a GPU reset, a context made anew under us) is replaced
    // and every texture goes back from its bitmap; until that works the frame is not drawn.
    if (!renderer_->contextAlive()) {
        ++contextLosses_;
        if (!recreateContext()) return true;
    }
    renderScene();
#if defined(__GLIBC__)
    // The start-up's pictures were drawn on worker threads and copied onto the sheets, and the
    // sheets packed: give the pages their freed memory sat on back to the system.
    if (starting && scene_.rootDelivered) malloc_trim(0);
#endif
    return true;
}

void SdlPlatform::present() { SDL_GL_SwapWindow(window_); }

bool SdlPlatform::loopOnce() {
    if (options_.paceFrames && scene_.running) paceFrame();
    if (!pollEvents()) return false;
    nameField_.originX = scene_.viewportX;
    nameField_.originY = scene_.viewportY;
    nameField_.sync(window_);
    if (runFrame()) {
        present();
        redrawWanted_ = false;
    } else {
        // Paused: no frames. The picture stays as the last frame left it, drawn again where the
        // window lost it; then sleep until something happens.
        if (redrawWanted_ && scene_.rootDelivered && renderer_->contextAlive()) {
            renderScene();
            present();
        }
        redrawWanted_ = false;
        SDL_WaitEventTimeout(nullptr, 50);
    }
    return !quit_;
}

bool SdlPlatform::captureRgba(std::vector<uint8_t>& rgba, int& width, int& height) {
    width = stage_.stageWidth;
    height = stage_.stageHeight;
    return renderer_->readPixels(0, 0, width, height, height, rgba);
}

bool SdlPlatform::writePng(const std::string& path) {
    renderScene();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!captureRgba(rgba, w, h)) return false;
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // the screen is opaque
    return writePngRgba(path, w, h, rgba);
}

int runAlertDialogHelper(int argc, const char* const* argv) {
    // argv: program, flag, title, message, buttons.
    if (argc < 5 || argc > 4 + 8) return 255;
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (int i = 4; i < argc; ++i) {
        SDL_MessageBoxButtonData b{};
        b.buttonid = i - 4;
        b.text = argv[i];
        if (i == 4) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == argc - 1) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back(b);
    }
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = argv[2];
    box.message = argv[3];
    box.numbuttons = int(buttons.size());
    box.buttons = buttons.data();
    int pressed = -1;
    // This process does nothing else, so the box may block it until it is answered.
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0 || pressed >= box.numbuttons) return 255;
    return pressed;
}

bool SdlPlatform::recreateContext() {
    renderer_->contextLost();
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) return false;
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
    updatePacing();
    return renderer_->contextRestored();
}

} // namespace plat
