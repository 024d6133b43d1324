// The desktop platform on SDL2: window and GLES 2 context, events to stage handlers, the loop.
#include "platform/sdl/sdl_platform.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/desktop/beast_http.h"
#include "platform/desktop/beast_websocket.h"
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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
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
    if (name == "Linux")
        code = "LNX";
    else if (name == "Windows")
        code = "WIN";
    else if (name == "Mac OS X")
        code = "OSX";
    else if (name == "Android")
        code = "AND";
    else if (name == "iOS")
        code = "IOS";
    SDL_version v;
    SDL_GetVersion(&v);
    return code + " " + std::to_string(v.major) + "," + std::to_string(v.minor) + "," +
           std::to_string(v.patch) + ",0";
}

#ifdef QS_LEAK_CHECKED
// The GL driver keeps a few allocations for the life of the process and is unloaded before the
// leak checker runs, which then cannot tell whose they were. Pin every library loaded so far
// (the driver among them), so its leaks carry its name and the suppressions below match them.
void pinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void pinLoadedLibraries() {}
#endif

// A store that reads the player's saves and keeps every change in memory: what attract mode
// uses, so a game the autopilot plays leaves the saves as they were.
class UnwrittenStore : public KeyValueStore {
  public:
    // `written`: what flush() answers (attract mode's changes are meant to go nowhere; without
    // saving they go nowhere against the player's wish).
    UnwrittenStore(std::unique_ptr<KeyValueStore> saved, bool written)
        : saved_(std::move(saved)), written_(written) {}
    bool has(const std::string& k) const override { return changed_.count(k) || (saved_ && saved_->has(k)); }
    std::string get(const std::string& k) const override {
        auto it = changed_.find(k);
        if (it != changed_.end()) return it->second;
        return saved_ ? saved_->get(k) : std::string();
    }
    void set(const std::string& k, const std::string& v) override { changed_[k] = v; }
    bool flush() override { return written_; }

  private:
    std::unique_ptr<KeyValueStore> saved_;
    bool written_;
    std::map<std::string, std::string> changed_;
};

// Makes the folder the saves go to; "" when saves can be kept there, else why not. Never throws:
// a name too long, a loop of links or a folder that may not be entered is a reason like any other.
std::string prepareDataDir(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT && ec) return ec.message();
        return err == ENOENT ? "it cannot be made" : std::strerror(err);
    }
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    // Whether a file can be made there: the only sure test (permission bits do not tell root's
    // rights, nor a read-only mount). The test file is never truncated, never followed through a
    // link and never waited on (a named pipe); anything but a plain file of that name means no
    // saving, so that the one line said at start-up stays true.
    const std::string probe = dir + "/.quorlsnake-probe";
    const int fd =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) return "its test file .quorlsnake-probe is a link";
        if (err == EISDIR) return "a folder named .quorlsnake-probe is in the way";
        if (err == ENXIO) return "its test file .quorlsnake-probe is not a plain file";
        return std::string("nothing can be written there (") + std::strerror(err) + ")";
    }
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!plain) return "its test file .quorlsnake-probe is not a plain file";
    ::unlink(probe.c_str());
    return "";
}

// The player's data folder for the saves, as the XDG rule gives it: $XDG_DATA_HOME when it is an
// absolute path (a relative one is ignored), else the home folder's .local/share; "" when there
// is no home folder at all.
std::string defaultDataDir() {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::string h = home && home[0] == '/' ? home : "";
        if (h.empty())
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
                h = pw->pw_dir;
        if (h.empty()) return "";
        base = h + "/.local/share";
    }
    return base + "/QuorlSnake/QuorlSnake";
}

} // namespace

std::string findAssetDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (char* base = SDL_GetBasePath()) {
        // Installed: bin/quorlsnake and share/quorlsnake/; in the build tree: app/ and assets/.
        const fs::path dir(base);
        SDL_free(base);
        for (const fs::path& p : {dir / ".." / "share" / "quorlsnake", dir / ".." / "assets"})
            if (fs::is_regular_file(p / "fake_names.txt", ec)) return fs::weakly_canonical(p, ec).string();
    }
    return QS_BUILD_ASSET_DIR;
}

// ---- stores -------------------------------------------------------------------------------------

std::unique_ptr<KeyValueStore> openDesktopStore(const std::string& dataDir, const std::string& name) {
    return plat::openFileStore(dataDir, name);
}

// ---- stage --------------------------------------------------------------------------------------

double SdlStage::nowMs() {
    return fixedClockMs ? *fixedClockMs : steadyMs() - clockOriginMs;
}

void SdlStage::setKeepAwake(bool on) {
    keepAwake = on;
    if (on)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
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

std::unique_ptr<SdlPlatform> SdlPlatform::create(const SdlOptions& options, Failure* failure,
                                                 std::string* error) {
    Failure f = Failure::None;
    std::string err;
    std::unique_ptr<SdlPlatform> p(new SdlPlatform(options));

    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const bool driverAsked = asked && *asked;
    // Touches must not turn into mouse clicks nor clicks into touches: each is handled once.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The window's class (app id) names the menu entry; a class set in the environment wins.
    // SDL 2 reads these from the environment only, not as hints.
    setenv("SDL_VIDEO_X11_WMCLASS", options.appId.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.appId.c_str(), 0);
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
    if (f == Failure::None) {
        // Pads are a bonus: without them the game plays on. Their events are taken whatever the
        // window's focus and dropped here while the game is paused, so none is lost at refocus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); // plugged-in pads arrive as added devices
    }
    if (f != Failure::None) {
        if (failure) *failure = f;
        if (error) *error = err;
        return nullptr;
    }

    p->stage_.version = versionString();
    p->dataDir_ = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    while (p->dataDir_.size() > 1 && p->dataDir_.back() == '/') p->dataDir_.pop_back();
    p->dataDirProblem_ = p->dataDir_.empty()
                             ? "there is no home folder (HOME is not set, and the system lists none)"
                             : prepareDataDir(p->dataDir_);
    p->saving_ = p->dataDirProblem_.empty();
    p->assetDir_ = options.assetDir.empty() ? findAssetDir() : options.assetDir;
    // A data folder that is no folder at all has no settings override to read either.
    struct stat st {};
    const std::string servicesDir =
        !p->dataDir_.empty() && ::stat(p->dataDir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? p->dataDir_
                                                                                             : "";
    p->services_ = options.services
                       ? options.services(servicesDir)
                       : makeDesktopServices(servicesDir, options.dialogHelper, options.demo, p->saving_);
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
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad.controller));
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
    refreshHz_ =
        display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? std::max(0, mode.refresh_rate) : 0;
    const FramePacing p = framePacingFor(refreshHz_);
    // SDL_GL_SetSwapInterval fails where the swap cannot wait (Xvfb, many virtual machines);
    // then the sleep alone keeps the rate. Where it can, the sleep stays a little shorter than the
    // display's frame and only steps in should the swap return at once after all.
    vsync_ = options_.vsync && SDL_GL_SetSwapInterval(p.swapInterval) == 0;
    if (!vsync_) SDL_GL_SetSwapInterval(0);
    pacer_.setFrameMs(vsync_ ? p.frameMs * 0.9 : p.frameMs);
    displayFrameMs_ = p.frameMs;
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

WebSocketConnector* SdlPlatform::webSockets() {
    if (otherSockets_) return otherSockets_;
    if (!sockets_) {
        BeastOptions o;
        o.caFile = options_.serverCaFile;
        sockets_ = makeBeastConnector(o);
    }
    return sockets_.get();
}

HttpClient* SdlPlatform::http() {
    if (!http_) http_ = makeBeastHttp(options_.serverCaFile); // the same authorities as the sockets
    return http_.get();
}

PictureCache* SdlPlatform::pictureCache() {
    if (!pictures_ && saving_) pictures_ = openFilePictureCache(dataDir_ + "/cache", cairoCanvasIdentity());
    return pictures_.get();
}

std::unique_ptr<KeyValueStore> SdlPlatform::openStore(const std::string& name) {
    if (dataDir_.empty()) return nullptr;
    // Without saving (a folder where nothing can be written, or something in the way of the
    // test file) the saves there are still read, and nothing is written.
    if (demo || !saving_) return std::make_unique<UnwrittenStore>(openDesktopStore(dataDir_, name), saving_);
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
        for (const int id : touchIds_.endAll())
            if (stage_.onTouchEnd) stage_.onTouchEnd({id, -1, -1});
        // A held boost, keys and stick are let go like the touches, before the game hears of
        // the deactivation.
        boostKey_ = boostMouse_ = boostPad_ = false;
        for (auto& [id, pad] : pads_) pad.south = pad.trigger = false;
        reportBoost();
        while (!heldSources_.empty())
            gameKey(heldSources_.begin()->second, false, heldSources_.begin()->first);
        if (stickPad_ != -1 && onStick) onStick(0, 0);
        stickPad_ = -1;
        if (nameField_.focused) nameField_.setFocus(false);
        if (stage_.onDeactivate) stage_.onDeactivate();
    } else {
        if (stage_.onActivate) stage_.onActivate();
    }
}

void SdlPlatform::reportBoost() {
    const bool held = boostKey_ || boostMouse_ || boostPad_;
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
    if (ev.type == SDL_FINGERDOWN) {
        if (!touchIds_.live(key) && nameField_.tap(at.x, at.y)) return; // the field took the tap
        const auto begun = touchIds_.begin(key);
        if (begun.ends && stage_.onTouchEnd) stage_.onTouchEnd({*begun.ends, at.x, at.y});
        if (stage_.onTouchBegin) stage_.onTouchBegin({begun.id, at.x, at.y});
    } else {
        const bool up = ev.type == SDL_FINGERUP;
        const std::optional<int> id = up ? touchIds_.ended(key) : touchIds_.moved(key);
        auto& handler = up ? stage_.onTouchEnd : stage_.onTouchMove;
        if (id && handler) handler({*id, at.x, at.y});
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
            if (nameField_.tap(mouseToStageX(ev.button.x), mouseToStageY(ev.button.y)))
                break; // its release is not a touch either
            mouseDown_ = true;
            if (stage_.onTouchBegin)
                stage_.onTouchBegin({0, mouseToStageX(ev.button.x), mouseToStageY(ev.button.y)});
        } else if (ev.button.button == SDL_BUTTON_RIGHT) {
            boostMouse_ = true;
        }
        break;
    case SDL_MOUSEMOTION:
        if (ev.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
        if (stage_.onTouchMove)
            stage_.onTouchMove({0, mouseToStageX(ev.motion.x), mouseToStageY(ev.motion.y)});
        break;
    case SDL_MOUSEBUTTONUP:
        if (ev.button.which == SDL_TOUCH_MOUSEID) break;
        if (ev.button.button == SDL_BUTTON_LEFT && mouseDown_) {
            mouseDown_ = false;
            if (stage_.onTouchEnd)
                stage_.onTouchEnd({0, mouseToStageX(ev.button.x), mouseToStageY(ev.button.y)});
        } else if (ev.button.button == SDL_BUTTON_RIGHT) {
            boostMouse_ = false;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = ev.type == SDL_KEYDOWN;
        const int source = int(ev.key.keysym.sym);
        if (down && (nameField_.focused || ev.key.repeat)) break; // keys typed into the name
        switch (ev.key.keysym.sym) {
        case SDLK_SPACE:
            boostKey_ = down;
            break;
        case SDLK_LEFT:
        case SDLK_a:
            gameKey(GameKey::Left, down, source);
            break;
        case SDLK_RIGHT:
        case SDLK_d:
            gameKey(GameKey::Right, down, source);
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            gameKey(GameKey::Start, down, source);
            break;
        case SDLK_ESCAPE:
            gameKey(GameKey::Back, down, source);
            break;
        default:
            break;
        }
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        padEvent(ev);
        break;
    default:
        break;
    }
    reportBoost();
}

void SdlPlatform::gameKey(GameKey k, bool down, int source) {
    // A game key is down while any of its keys or buttons is (Left and A both turn left).
    auto heldBy = [&] {
        int n = 0;
        for (const auto& [src, key] : heldSources_) n += key == k;
        return n;
    };
    if (down) {
        if (!heldSources_.emplace(source, k).second) return;
        if (heldBy() == 1 && onGameKey) onGameKey(k, true);
    } else {
        auto it = heldSources_.find(source);
        if (it == heldSources_.end() || it->second != k) return; // an up whose down we never saw
        heldSources_.erase(it);
        if (heldBy() == 0 && onGameKey) onGameKey(k, false);
    }
}

// ---- game controllers ---------------------------------------------------------------------------

void SdlPlatform::openPad(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* gc = SDL_GameControllerOpen(deviceIndex);
    if (!gc) return;
    const int id = int(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc)));
    if (id < 0 || pads_.count(id)) { // one we have open already (opening again added a reference)
        SDL_GameControllerClose(gc);
        return;
    }
    pads_[id].controller = gc;
}

void SdlPlatform::padEvent(const SDL_Event& ev) {
    if (ev.type == SDL_CONTROLLERDEVICEADDED) {
        openPad(ev.cdevice.which); // a device index here; an instance id in the other events
        return;
    }
    const int id = ev.type == SDL_CONTROLLERDEVICEREMOVED ? ev.cdevice.which
                   : ev.type == SDL_CONTROLLERAXISMOTION  ? ev.caxis.which
                                                          : ev.cbutton.which;
    auto it = pads_.find(id);
    if (it == pads_.end()) return;
    Pad& pad = it->second;
    if (ev.type == SDL_CONTROLLERDEVICEREMOVED) {
        // Pulled out: what it held is let go, as a lifted finger.
        SDL_GameControllerClose(static_cast<SDL_GameController*>(pad.controller));
        pads_.erase(it);
        if (stickPad_ == id) {
            stickPad_ = -1;
            if (onStick) onStick(0, 0);
        }
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) { // buttons held as it went
            auto held = heldSources_.find(padSource(id, b));
            if (held != heldSources_.end()) gameKey(held->second, false, held->first);
        }
    } else if (!active_) {
        return; // a paused game takes no input
    } else if (ev.type == SDL_CONTROLLERAXISMOTION) {
        auto* gc = static_cast<SDL_GameController*>(pad.controller);
        const int axis = ev.caxis.axis;
        if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY) {
            const double x = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0;
            const double y = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0;
            stickPad_ = id;
            if (onStick) onStick(x, y);
        } else if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
            // Either trigger pressed past a third (let go below a sixth, so a resting finger does
            // not flicker it).
            const int l = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            const int r = SDL_GameControllerGetAxis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            const int most = std::max(l, r);
            pad.trigger = pad.trigger ? most > 32767 / 6 : most > 32767 / 3;
        }
    } else {
        const bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
        const int source = padSource(id, ev.cbutton.button);
        switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
            pad.south = down;
            break;
        case SDL_CONTROLLER_BUTTON_START:
            gameKey(GameKey::Start, down, source);
            break;
        case SDL_CONTROLLER_BUTTON_B:
            gameKey(GameKey::Back, down, source);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            gameKey(GameKey::Left, down, source);
            break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            gameKey(GameKey::Right, down, source);
            break;
        default:
            break;
        }
    }
    boostPad_ = false;
    for (const auto& [pid, p] : pads_) boostPad_ = boostPad_ || p.south || p.trigger;
}

// ---- frames -------------------------------------------------------------------------------------

void SdlPlatform::prepareFrame() {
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
}

void SdlPlatform::renderScene() {
    prepareFrame();
    const Viewport vp{scene_.viewportX, scene_.viewportY, scene_.viewportWidth, scene_.viewportHeight};
    renderer_->render(*frame_, vp, stage_.stageWidth, stage_.stageHeight);
}

bool SdlPlatform::runFrame() {
    [[maybe_unused]] const bool starting = !scene_.rootDelivered; // this frame delivers the root to the game
    frameRan_ = scene_.tick();
    if (!frameRan_) return false;
    ++framesRun_;
    // A context that lost our objects (a GPU reset, a context made anew under us) is replaced
    // and every texture goes back from its bitmap; until that works the frame is not drawn.
    if (!renderer_->contextAlive()) {
        ++contextLosses_;
        if (!recreateContext()) return true;
    }
    prepareFrame();
    const Viewport vp{scene_.viewportX, scene_.viewportY, scene_.viewportWidth, scene_.viewportHeight};
    const FrameTarget target{vp, stage_.stageWidth, stage_.stageHeight, renderer_->clearColor,
                             renderer_->generation()};
    // A frame that would show the picture already on the screen is not drawn (nor swapped).
    const bool draw = shown_.changed(*frame_, target) || redrawWanted_;
    if (draw) {
        renderer_->render(*frame_, vp, stage_.stageWidth, stage_.stageHeight);
        ++framesDrawn_;
    }
#if defined(__GLIBC__)
    // The start-up's pictures were drawn on worker threads and copied onto the sheets, and the
    // sheets packed: give the pages their freed memory sat on back to the system, in the frame
    // after the first (which does not wait for it).
    if (trimPending_ && !starting && scene_.rootDelivered) {
        trimPending_ = false;
        malloc_trim(0);
    }
#endif
    return draw;
}

void SdlPlatform::present() {
    SDL_GL_SwapWindow(window_);
}

bool SdlPlatform::loopOnce() {
    if (options_.paceFrames && scene_.running) paceFrame();
    // Dialog answers and finished helper programs, also while paused (a dialog takes the focus).
    services_->poll();
    if (!pollEvents()) return false;
    nameField_.originX = scene_.viewportX;
    nameField_.originY = scene_.viewportY;
    nameField_.sync(window_);
    if (runFrame()) {
        present();
        redrawWanted_ = false;
    } else if (frameRan_) {
        // Nothing new to show: the screen keeps the last picture. No swap waited for the
        // display, so the next frame comes a whole display frame after this one.
        if (vsync_) pacer_.holdNext(displayFrameMs_);
    } else {
        // Paused: no frames. The picture stays as the last frame left it, drawn again where the
        // window lost it; then sleep until something happens.
        if (redrawWanted_ && scene_.rootDelivered && renderer_->contextAlive()) {
            renderScene();
            present();
            shown_.forget(); // the frame after the pause draws whatever it shows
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

bool SdlPlatform::writePng(const std::string& path, std::string* why) {
    renderScene();
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    if (!captureRgba(rgba, w, h)) {
        if (why) *why = "the frame could not be read back";
        return false;
    }
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // the screen is opaque
    return writePngRgba(path, w, h, rgba, why);
}

namespace {

// The dialog in a window of its own, drawn with the game's canvas and font. The exit code is the
// index of the button clicked (Return: the first), 255 when closed or Escape.
int ownDialogWindow(const std::string& title, const std::string& message,
                    const std::vector<std::string>& labels) {
    std::unique_ptr<CanvasFactory> canvases = makeCairoCanvasFactory();
    const std::string dir = findAssetDir();
    TextFormat text;
    text.fontFile = dir + "/LiberationSans-Regular.ttf";
    text.size = 15;
    text.argb = 0xFF111111;
    text.wrap = true;
    text.boxWidth = 380;
    TextFormat heading = text;
    heading.fontFile = dir + "/DejaVuSans-Bold.ttf";
    heading.size = 17;
    TextFormat label = text;
    label.fontFile = heading.fontFile;
    label.size = 14;
    label.argb = 0xFFFFFFFF;
    label.wrap = false;
    label.boxWidth = 0;
    const double th = canvases->measureText(title, heading).height,
                 mh = canvases->measureText(message, text).height;
    const int w = 420, h = int(std::ceil(20 + th + 10 + mh + 20 + 40 + 16));
    // The buttons, right-aligned in a row: {x, y, w, h}.
    std::vector<Rect> rects(labels.size());
    double right = w - 20;
    for (size_t i = labels.size(); i-- > 0;) {
        const double bw = std::max(80.0, canvases->measureText(labels[i], label).width + 28);
        rects[i] = {right - bw, double(h) - 16 - 40, bw, 40};
        right -= bw + 10;
    }
    std::unique_ptr<Canvas> c = canvases->makeCanvas(w, h, 0xFFFAFAFA);
    c->drawText(title, heading, 20, 20);
    c->drawText(message, text, 20, 20 + th + 10);
    for (size_t i = 0; i < labels.size(); ++i) {
        const Rect& r = rects[i];
        c->fillRoundRect(r, 8, Paint::solid(0xFF2A9D63));
        TextFormat centred = label;
        centred.align = TextFormat::Align::Center;
        centred.boxWidth = r.width;
        const double lh = canvases->measureText(labels[i], label).height;
        c->drawText(labels[i], centred, r.x, r.y + (r.height - lh) / 2);
    }
    Bitmap picture = c->toBitmap();
    SDL_Window* win =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    if (!win) return 255;
    pinLoadedLibraries(); // the X extensions a window loads
    SDL_Surface* from =
        SDL_CreateRGBSurfaceWithFormatFrom(picture.pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
    auto show = [&] {
        SDL_Surface* to = SDL_GetWindowSurface(win);
        if (!to || !from) return;
        SDL_BlitSurface(from, nullptr, to, nullptr);
        SDL_UpdateWindowSurface(win);
    };
    show();
    int answer = 255;
    for (bool open = true; open;) {
        SDL_Event ev;
        if (!SDL_WaitEvent(&ev)) break;
        switch (ev.type) {
        case SDL_QUIT:
            open = false;
            break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
                open = false;
            else
                show(); // exposed, moved, resized: paint again
            break;
        case SDL_KEYDOWN:
            if (ev.key.keysym.sym == SDLK_RETURN || ev.key.keysym.sym == SDLK_KP_ENTER)
                answer = 0, open = false;
            else if (ev.key.keysym.sym == SDLK_ESCAPE)
                open = false;
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button != SDL_BUTTON_LEFT) break;
            for (size_t i = 0; i < rects.size(); ++i) {
                const Rect& r = rects[i];
                if (ev.button.x >= r.x && ev.button.x < r.x + r.width && ev.button.y >= r.y &&
                    ev.button.y < r.y + r.height) {
                    answer = int(i);
                    open = false;
                }
            }
            break;
        default:
            break;
        }
    }
    if (from) SDL_FreeSurface(from);
    SDL_DestroyWindow(win);
    return answer;
}

} // namespace

int runAlertDialogHelper(int argc, const char* const* argv) {
    // argv: program, flag, title, message, buttons.
    if (argc < 5 || argc > 4 + 8) return 255;
    // Without a display there is no dialog to show.
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (!(x && *x) && !(wl && *wl)) return 255;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 255;
    pinLoadedLibraries();
    // Always the game's own window, drawn with its own fonts: the same dialog on every machine,
    // whatever fonts the X server has (the system's message box shows only where it finds its
    // core fonts, and lays its buttons out otherwise). This process does nothing else, so the
    // window may block it until it is answered.
    const int pressed = ownDialogWindow(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    // No SDL_Quit: the process ends here, and the system libraries stay loaded until it has (so
    // the leak checker of a test build can tell whose allocations they kept).
    if (pressed < 0 || pressed >= argc - 4) return 255;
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
